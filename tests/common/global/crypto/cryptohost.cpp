// Test root set-up for the cryptography tests, and a small process runner.
#include "cryptohost.h"

#include <unistd.h>

#include <QProcess>
#include <QStringList>

namespace quilltest {

// Prepares a test root so that libcrypto can be found inside it, and runs outside programs with a
// time limit, handing back exit code and output.
std::string MultiarchLibDir() { return QUILL_TEST_MULTIARCH_LIBDIR; }

void ProvideCryptoHost(const TestHostRoot& root) {
  const std::string libDir = root.path(MultiarchLibDir());
  // The directory must exist before the link can be made in it.
  MakeDirs(libDir);
  ::symlink((MultiarchLibDir() + "/libcrypto.so.3").c_str(), (libDir + "/libcrypto.so.3").c_str());
}

int RunProgram(const std::string& program, const std::vector<std::string>& args, std::string* output,
               const std::string& input) {
  QStringList arguments;
  for (const std::string& arg : args) arguments << QString::fromStdString(arg);
  QProcess process;
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.start(QString::fromStdString(program), arguments);
  if (!process.waitForStarted(30000)) return -1;
  if (!input.empty()) process.write(input.data(), static_cast<qint64>(input.size()));
  // Closing the channel gives a program that reads its input to the end an end of file; otherwise
  // it would wait until the time limit.
  process.closeWriteChannel();
  if (!process.waitForFinished(280000)) {
    process.kill();
    process.waitForFinished();
    return -1;
  }
  if (output != nullptr) *output = process.readAllStandardOutput().toStdString();
  // A crash has no usable exit code and counts as -1.
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

}  // namespace quilltest
