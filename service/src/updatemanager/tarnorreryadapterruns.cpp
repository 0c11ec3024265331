// The adapter's runs of the update-manager tool: the stage and verify dry runs and the
// deploy, each with its input file, its time-out and the progress watcher beside it.
#include <QDir>
#include <QFileInfo>
#include <memory>

#include "constants/restconstants.h"
#include "constants/updatemanagertoolconstants.h"
#include "messagecode.h"
#include "orrerygranularupdate.h"
#include "risadapter.h"
#include "risinterface.h"
#include "tarnorreryadapter.h"
#include "tarnorreryadapterprivate.h"

using namespace orreryadapter;

namespace {

constexpr int kInstallTimeoutMs = 21600000;
constexpr int kKestrelInstallTimeoutMs = 3600000;
constexpr int kVerifyTimeoutMs = 3600000;
// The pause after a run, before the watcher is joined.
constexpr int kWatcherPauseMs = 30000;
// The tool's output is logged at most this long per channel.
constexpr int kLoggedOutputBytes = 4096;
const QString kConsoleRequestor = QStringLiteral("TarnHelm");

bool ReadsReport(int result) {
  return result == OrreryResult::kSuccess || result == OrreryResult::kSuccessRebootRequired ||
         result == OrreryResult::kUpToDate;
}

// The tool's output as it may be logged: no line that carries a controller credential
// or the hand-over key, and no more than a fixed amount.
QString LoggableOutput(const QByteArray& raw, const QStringList& secrets) {
  const int end = raw.indexOf('\0');
  const QString text = QString::fromUtf8(end >= 0 ? raw.left(end) : raw);
  QStringList kept;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    bool secret = line.contains(QLatin1String("MIRA_"));
    for (const QString& s : secrets) secret = secret || (!s.isEmpty() && line.contains(s));
    if (!secret) kept << line;
  }
  const QString logged = kept.join(QLatin1Char('\n'));
  // Cut at a whole character once the UTF-8 form would pass the limit.
  int bytes = 0;
  for (int i = 0; i < logged.size(); ++i) {
    const bool pair = logged.at(i).isHighSurrogate() && i + 1 < logged.size();
    bytes += QStringView(logged).mid(i, pair ? 2 : 1).toUtf8().size();
    if (bytes > kLoggedOutputBytes) return logged.left(i) + QStringLiteral("...");
    if (pair) ++i;
  }
  return logged;
}

}  // namespace

int CTarnOrreryAdapter::runTARNORRERY(const QStringList& arguments, int timeoutMs,
                                      const QString& standardInput, const QString& rootValue,
                                      bool recordProcess) {
  LogInfo(QStringLiteral("In CTarnOrreryAdapter::runTARNORRERY():%1\n").arg(logTimeText()));
  const QString program = programPath();
  LogInfo(QStringLiteral("In runTARNORRERY(); programName=%1 argList=%2")
              .arg(program, arguments.join(QLatin1Char(' '))));

  // The reports of earlier runs: the watcher leaves them alone.
  m_preRunExecutionDetails =
      QDir(ExecutionDetailsDirectory()).entryList({umtool::ORRERY_EXECUTION_DETAILS_PATTERN}, QDir::Files);
  std::unique_ptr<COrreryGranularUpdate> watcher(
      new COrreryGranularUpdate(m_preRunExecutionDetails, m_risInterface));
  // The process is recorded before the watcher starts: the two threads never use the
  // controller objects at once.
  const auto started = [&](qint64 processId) {
    if (recordProcess) recordToolProcess(processId);
    watcher->start(QThread::InheritPriority);
  };

  QByteArray output, error;
  qint32 exitCode = 0;
  const bool ran = CGlobal::runOrrery(x64Directory(), program, arguments, standardInput.toLatin1(), output,
                                      error, exitCode, timeoutMs, rootValue, m_debrandedTool, started);
  const int result = ran ? validateCommandResponse(exitCode) : OrreryResult::kOther;

  // The watcher is stopped and joined on every path before the controller objects are
  // used again on this thread.
  watcher->stop();
  CGlobal::sleepMilliseconds(kWatcherPauseMs);
  watcher->wait();
  watcher.reset();

  QString userName, password;
  if (m_risAdapter) m_risAdapter->getMiraCredentials(userName, password);
  const QStringList secrets = {password, standardInput};
  LogInfo(QStringLiteral("output = [%1] error = [%2]")
              .arg(LoggableOutput(output, secrets), LoggableOutput(error, secrets)));
  return result;
}

void CTarnOrreryAdapter::recordToolProcess(qint64 processId) {
  if (m_risInterface->setInt(NS_ROOT, QStringLiteral("TARNORRERYPID"), static_cast<int>(processId)) == 0)
    LogInfo(QStringLiteral("The update manager's tool runs as process %1").arg(processId));
  else
    LogError(QStringLiteral("The update manager's tool runs as process %1, which could not be recorded")
                 .arg(processId));
}

int CTarnOrreryAdapter::runMode(const QString& mode, const QString& inputFileName, bool withTpmOption,
                                int timeoutMs, const QString& rootValue, bool recordProcess) {
  QStringList arguments;
  QString text;
  if (withTpmOption) addTpmBypass(arguments, text);
  const QString contents = prepareInputFileContents(mode);
  // A value that would add lines of its own: the tool is not started.
  if (contents.isNull()) return OrreryResult::kOther;
  text += contents;
  const QString inputFile = QDir(m_stagingDirectory).absoluteFilePath(inputFileName);
  QString key;
  // A failed hand-over shows in the tool's own exit code.
  encryptInputFile(text, inputFile, key);
  text.fill(QLatin1Char(' '));
  buildToolArguments(arguments, inputFile, mode);
  const int result = runTARNORRERY(arguments, timeoutMs, key, rootValue, recordProcess);
  key.fill(QLatin1Char('0'));
  return result;
}

int CTarnOrreryAdapter::stage(HIntentList* needsInstall, bool* ownComponentFound, QString* ownComponentFile,
                              int timeoutMs) {
  LogInfo(QStringLiteral("In CTarnOrreryAdapter::stage():%1\n").arg(logTimeText()));
  int result =
      runMode(umtool::ORRERY_MODE_STAGE, umtool::ORRERY_STAGE_INPUT_FILE, true, timeoutMs, m_sourcePath);
  if (ReadsReport(result)) {
    HIntentList list;
    bool own = ownComponentFound ? *ownComponentFound : false;
    QString ownFile;
    bool nothingToInstall = false;
    if (readCombinedReport(list, own, ownFile, nothingToInstall, false) != 0)
      result = OrreryResult::kGeneralFailure;
    if (needsInstall) *needsInstall = list;
    if (ownComponentFound) *ownComponentFound = own;
    if (ownComponentFile) *ownComponentFile = ownFile;
  }
  LogInfo(QStringLiteral("Orrery return code while stage is : %1").arg(result), kBlackbox);
  return result;
}

int CTarnOrreryAdapter::install() {
  LogInfo(QStringLiteral("In CTarnOrreryAdapter::install():%1\n").arg(logTimeText()));
  CGlobal::removeFile(QDir(m_stagingDirectory).absoluteFilePath(umtool::ORRERY_DEPLOY_INPUT_FILE));
  const QString requestor = m_risInterface->getString(NS_ROOT, QStringLiteral("OperationRequestor"));
  const bool tpmBypass = m_risInterface->getBool(NS_SETTINGS, QStringLiteral("TpmByPassFlag"));
  const bool withTpm = tpmBypass || requestor.compare(kConsoleRequestor, Qt::CaseInsensitive) == 0;
  const int result = runMode(umtool::ORRERY_MODE_DEPLOY, umtool::ORRERY_DEPLOY_INPUT_FILE, withTpm,
                             m_kestrelMode ? kKestrelInstallTimeoutMs : kInstallTimeoutMs, QString(), true);
  LogInfo(QStringLiteral("Orrery completed return code : %1").arg(result), kBlackbox);
  return result;
}

int CTarnOrreryAdapter::verify(HIntentList* needsInstall) {
  LogInfo(QStringLiteral("In CTarnOrreryAdapter::verify():%1\n").arg(logTimeText()));
  if (!CGlobal::removeFile(QDir(m_stagingDirectory).absoluteFilePath(umtool::ORRERY_VERIFY_INPUT_FILE)))
    LogInfo(QStringLiteral(" Unable to remove inputfile "));

  // An earlier run's combined reports must not be read as this run's.
  const QDir staging(m_stagingDirectory);
  for (const QString& name : staging.entryList({umtool::ORRERY_ANY_COMBINED_REPORT_PATTERN},
                                               QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
    LogInfo(QStringLiteral(" combined report files : %1 ").arg(name));
    const QString path = staging.absoluteFilePath(name);
    if (name.contains(QLatin1String("xml"), Qt::CaseInsensitive) ||
        name.contains(QLatin1String("csv"), Qt::CaseInsensitive)) {
      LogInfo(QFile::remove(path) ? QStringLiteral("combinedreport file is removed")
                                  : QStringLiteral(" not able to remove combinedreport"));
    } else {
      LogInfo(CGlobal::removeDirectoryTree(path)
                  ? QStringLiteral("combinedreport folder is removed")
                  : QStringLiteral(" not able to remove combinedreport folder"));
    }
  }

  int result = runMode(umtool::ORRERY_MODE_VERIFY, umtool::ORRERY_VERIFY_INPUT_FILE, true, kVerifyTimeoutMs,
                       QString());
  HIntentList list;
  if (ReadsReport(result)) {
    bool own = false;
    QString ownFile;
    bool nothingToInstall = false;
    if (readCombinedReport(list, own, ownFile, nothingToInstall, true) != 0)
      result = OrreryResult::kGeneralFailure;
    else
      result = nothingToInstall ? 0 : static_cast<int>(MessageCode::kActivationFailed);
  }
  LogInfo(QStringLiteral("Orrery return code while verify is : %1").arg(result), kBlackbox);
  if (needsInstall) *needsInstall = list;
  return result;
}
