// The queued updates' esxcli calls: one launcher, one place for their time-outs, and a
// software change that a stopping service lets finish unless the stop is asked for again.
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
                             const std::function<bool()>& endNow, bool* cutByStop) {
  if (cutByStop) *cutByStop = false;
  if (CStopRequest::isRepeated()) {
    QUILL_LOG(CLogger::Info,
              QStringLiteral("The stop was asked for again; %1 is not started").arg(commandText(arguments)),
              0);
    if (cutByStop) *cutByStop = true;
    return kSignalExitBase + SIGTERM;
  }
  const int limitMs = timeoutMs(call);
  const qint64 until = limitMs < 0 ? 0 : CGlobal::monotonicMilliseconds() + limitMs;
  bool stopSeen = false;
  bool stopped = false;
  auto endRun = [&]() {
    if (endNow && endNow()) return true;
    if (until != 0 && CGlobal::monotonicMilliseconds() >= until) {
      QUILL_LOG(CLogger::Error, QStringLiteral("Timeout occurred = %1 \n").arg(limitMs), 0);
      return true;
    }
    if (!CStopRequest::isSet()) return false;
    // An install broken off leaves the host changed without its answer: the first stop
    // lets esxcli finish (the caller's limit still bounds it); only a second one ends it.
    if (!stopSeen) {
      stopSeen = true;
      QUILL_LOG(CLogger::Info,
                QStringLiteral("Stop requested while %1 runs: it is left to finish; a second stop request "
                               "ends it")
                    .arg(commandText(arguments)),
                0);
    }
    if (!CStopRequest::isRepeated()) return false;
    QUILL_LOG(CLogger::Info,
              QStringLiteral("The stop was asked for again; esxcli is ended before it answered"), 0);
    stopped = true;
    return true;
  };
  const int status = CGlobal::runProcessToFile(QString(), kEsxcli, arguments, outputFile, append, endRun);
  if (cutByStop) *cutByStop = stopped;
  return stopped ? kSignalExitBase + SIGTERM : status;
}

bool CEsxcliRunner::runCaptured(Call call, const QString& workingDirectory, const QStringList& arguments,
                                QByteArray& output, QByteArray& error, qint32& exitCode) {
  return CGlobal::runProcess(workingDirectory, kEsxcli, arguments, output, error, exitCode, timeoutMs(call));
}
