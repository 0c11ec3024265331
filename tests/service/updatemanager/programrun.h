// One run of the installed quill program in a test's host root: the program (or the one
// whose clock runs faster) installed as /opt/quill/bin/quill and run with its arguments,
// KESTREL set or not; its exit status and standard output.
#pragma once

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <string>

#include "installedprogram.h"
#include "testhostroot.h"

namespace quilltest {

struct ProgramOutcome {
  int status = -1;
  std::string output;
};

inline ProgramOutcome RunInstalledProgram(const TestHostRoot& root, const char* program,
                                          const QStringList& arguments, int scale = 0, bool kestrel = false) {
  QFile::remove(QString::fromStdString(root.path("/opt/quill/bin/quill")));
  if (InstallProgram(root, program, QUILL_DATA_DIR, QUILL_TEST_MULTIARCH_LIBDIR).empty()) return {};
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("KESTREL");
  if (kestrel) env.insert("KESTREL", "1");
  if (scale > 0) env.insert("QUILL_CLOCK_SCALE", QString::number(scale));
  process.setProcessEnvironment(env);
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.start(QString::fromStdString(root.path("/opt/quill/bin/quill")), arguments);
  process.closeWriteChannel();
  ProgramOutcome o;
  if (!process.waitForStarted(30000) || !process.waitForFinished(90000)) return o;
  o.output = process.readAllStandardOutput().toStdString();
  o.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  return o;
}

}  // namespace quilltest
