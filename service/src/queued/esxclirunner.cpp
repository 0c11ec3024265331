// The queued updates' esxcli calls: one launcher, one place for their time-outs, and a
// software change that a stopping service does not wait for without end.
#include "esxclirunner.h"

#include <signal.h>

#include "global.h"
#include "logger.h"
#include "stoprequest.h"

namespace {

const QString kEsxcli = QStringLiteral("esxcli");
// A bundle's read may be slow on a busy host, but it changes nothing: ten minutes.
constexpr int kQueryTimeoutMs = 600000;
constexpr int kRebootTimeoutMs = 120000;
constexpr int kSignalExitBase = 128;
// After a stop request a running esxcli still gets this long to end by itself, so that
// an install near its end is not broken off; a hung one is ended well within the stop
// command's wait.
constexpr qint64 kStopGraceMs = 30000;

}  // namespace

int CEsxcliRunner::timeoutMs(Call call) {
  switch (call) {
    case Call::kQuery:
      return kQueryTimeoutMs;
    case Call::kReboot:
      return kRebootTimeoutMs;
    case Call::kSoftwareChange:
      break;
  }
  // A software change is never cut short by a clock: esxcli may take long on a slow host.
  return -1;
}

QString CEsxcliRunner::commandText(const QStringList& arguments) {
  return kEsxcli + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
}

int CEsxcliRunner::runToFile(Call call, const QStringList& arguments, const QString& outputFile, bool append,
                             const std::function<bool()>& endNow) {
  const int limitMs = timeoutMs(call);
  const qint64 until = limitMs < 0 ? 0 : CGlobal::monotonicMilliseconds() + limitMs;
  bool stopped = false;
  qint64 stopSeenAt = -1;
  // A hung esxcli must not keep the service from stopping.
  auto endRun = [&]() {
    if (endNow && endNow()) return true;
    if (until != 0 && CGlobal::monotonicMilliseconds() >= until) {
      QUILL_LOG(CLogger::Error, QStringLiteral("Timeout occurred = %1 \n").arg(limitMs), 0);
      return true;
    }
    if (!CStopRequest::isSet()) return false;
    const qint64 now = CGlobal::monotonicMilliseconds();
    if (stopSeenAt < 0) stopSeenAt = now;
    if (now - stopSeenAt < kStopGraceMs) return false;
    QUILL_LOG(CLogger::Info, QStringLiteral("Stop requested; esxcli ended before it finished"), 0);
    stopped = true;
    return true;
  };
  const int status = CGlobal::runProcessToFile(QString(), kEsxcli, arguments, outputFile, append, endRun);
  return stopped ? kSignalExitBase + SIGTERM : status;
}

bool CEsxcliRunner::runCaptured(Call call, const QString& workingDirectory, const QStringList& arguments,
                                QByteArray& output, QByteArray& error, qint32& exitCode) {
  return CGlobal::runProcess(workingDirectory, kEsxcli, arguments, output, error, exitCode, timeoutMs(call));
}
