// CGlobal's static members.
#include "global.h"

#include "support/hostroot.h"

QString CGlobal::hostPath(const QString& fixedPath) {
  return QString::fromStdString(quill::HostPath(fixedPath.toStdString()));
}

// ---- process-wide state, console output, clock, temporary paths ----

// ---- logger set-up and audit record support ----

// ---- message ids ----

// ---- child processes and shell commands ----

// ---- files and directory trees ----

// ---- host facts, devices and mounts ----

// ---- OpenSSL loading, AES and text encodings ----

// ---- signature verification ----

// ---- versions, console input and start-up services ----
