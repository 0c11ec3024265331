// CGlobal: the application's utility class of static host helpers that nearly every
// component calls (console, clock, processes, files, host facts, OpenSSL, versions).
#pragma once

#include <QString>

class CGlobal {
 public:
  // Never instantiated: every operation is a static member.
  virtual void notInstantiable() = 0;

  // The host-root seam for Qt callers: the real location of a fixed host path.
  static QString hostPath(const QString& fixedPath);

  // ---- process-wide state, console output, clock, temporary paths ----

  // ---- logger set-up and audit record support ----

  // ---- message ids ----

  // ---- child processes and shell commands ----

  // ---- files and directory trees ----

  // ---- host facts, devices and mounts ----

  // ---- OpenSSL loading, AES and text encodings ----

  // ---- signature verification ----

  // ---- versions, console input and start-up services ----
};
