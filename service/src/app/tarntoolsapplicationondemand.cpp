// The on-demand role: one command line parsed into one command, its controller
// credentials taken out, its gates passed (recovery file, preparation of the product's
// settings, update mode), its executor made by the factory and run.
#include <QFile>
#include <QStringList>

#include "commandexecutor.h"
#include "commandexecutorfactory.h"
#include "commandlineparser.h"
#include "global.h"
#include "logger.h"
#include "resultcodes.h"
#include "sametext.h"
#include "support/fixedhostpath.h"
#include "tarntoolsapplication.h"

namespace {

// Left by the installer when an initialisation was interrupted.
constexpr quill::FixedHostPath kRecoveryFile("/usr/local/quill/quill_recovery.dat");
const char kInitialisationPending[] = "Quill initialization is in progress, please retry the command later.";
const char kNotSupported[] = "Command not supported";

void Tell(const QString& text) {
  LogInfo(text);
  CGlobal::printToConsole(text, true);
}

bool HoldsWord(const QStringList& arguments, const char* word) {
  for (const QString& argument : arguments)
    if (CCommand::sameWord(argument, QLatin1String(word))) return true;
  return false;
}

bool OneOf(CommandId id, std::initializer_list<CommandId> ids) {
  for (CommandId candidate : ids)
    if (candidate == id) return true;
  return false;
}

bool IsUpdateCommand(CommandId id) {
  return OneOf(id, {CommandId::kStage, CommandId::kDeploy, CommandId::kDeployReboot});
}

int ActOnUpdateMode(CRISInterface& ri, CommandId id, UpdateMode mode, bool& queuedMode);
int PassGates(CTARNTOOLSApplication& application, CommandId id, const QStringList& arguments,
              bool& queuedMode);
int RunSteps(CTARNTOOLSApplication& application, const QStringList& processArguments);

}  // namespace

int CTARNTOOLSApplication::runOnDemandCommand() {
  // Each command starts without the controller error of an earlier one.
  lastMiraErrorMessageId.clear();
  LogInfo(QStringLiteral("Executing OnDemand mode command"));
  const int result = RunSteps(*this, argumentList());
  if (g_pLogger) g_pLogger->flushBlackbox();
  return result;
}

namespace {

int RunSteps(CTARNTOOLSApplication& application, const QStringList& processArguments) {
  CCommandLineParser parser;
  QStringList arguments = processArguments;
  if (!arguments.isEmpty()) arguments.removeFirst();
  bool installer = false;
  arguments = CCommandLineParser::removeSwitches(arguments, installer);

  if (!parser.parseCommandLine(arguments.join(QLatin1Char(' ')))) {
    Tell(CCommandLineParser::refusalText(arguments));
    return ResultCode::kFailure;
  }
  const HSharedPtr command = parser.getCommandRecord();
  if (!command) {
    Tell(QLatin1String(kNotSupported));
    return ResultCode::kFailure;
  }
  bool ok = false;
  const qlonglong index = command->getLongLong(QStringLiteral("command_index"), ok);
  if (!ok) {
    CGlobal::printToConsole(QLatin1String(kNotSupported), true);
    LogInfo(QStringLiteral("Failed to retrieve command index"));
    return ResultCode::kFailure;
  }
  const int number = static_cast<int>(index);
  const auto id = static_cast<CommandId>(number);
  LogInfo(QStringLiteral("Executing command %1").arg(number));

  HIntentList parameters;
  const HSharedPtr collection = command->getHIntent(QStringLiteral("parameters"), ok);
  if (ok && collection) parameters = collection->getHIntentList(QStringLiteral("parameter"), ok);
  if (id == CommandId::kDeploy || id == CommandId::kConfigure) CGlobal::setLogUploadRequested(true);

  application.handleMIRACredentials(id, command, parameters);

  bool queuedMode = false;
  const int gate = PassGates(application, id, arguments, queuedMode);
  if (gate != ResultCode::kSuccess) return gate;

  LogInfo(QStringLiteral("Recover Successful"));
  QSharedPointer<CCommandExecutor> executor;
  {
    CCommandExecutorFactory factory(application.adapter(), application.interface(), false,
                                    application.isKestrel(), false, queuedMode);
    factory.createExecutor(id, parameters, executor, installer);
  }
  LogInfo(QStringLiteral("Object creation successfull, executing the command %1").arg(number));
  const int result = executor->execute();
  // The logs go to the controller after a configure command only when it failed.
  if (id == CommandId::kConfigure && result == ResultCode::kSuccess) CGlobal::setLogUploadRequested(false);
  return result;
}

// 0 when the command goes on to its executor (queuedMode then tells whether it runs in the
// queued-update mode), else the result that refuses it.
int PassGates(CTARNTOOLSApplication& application, CommandId id, const QStringList& arguments,
              bool& queuedMode) {
  queuedMode = false;
  if (OneOf(id, {CommandId::kHelp, CommandId::kDeployFinish})) return ResultCode::kSuccess;
  // Commands of the offline high-security deploy and the console's server settings need
  // neither the recovery test nor the preparation.
  const bool bypass = HoldsWord(arguments, "offlinehighsecurity") || HoldsWord(arguments, "serversettings");
  const bool recoveryTested = !OneOf(id, {CommandId::kVersion, CommandId::kClearMiraCreds,
                                          CommandId::kAddCertificate, CommandId::kClearCertificate});
  if (recoveryTested && !bypass && QFile::exists(QString::fromStdString(kRecoveryFile.path()))) {
    Tell(QLatin1String(kInitialisationPending));
    return ResultCode::kFailure;
  }
  if (bypass ||
      OneOf(id, {CommandId::kRegister, CommandId::kDeregister, CommandId::kVersion,
                 CommandId::kClearMiraCreds, CommandId::kAddCertificate, CommandId::kClearCertificate}))
    return ResultCode::kSuccess;

  // Bring the product's settings on the controller into shape; each step reports its own
  // failures and the command decides for itself what it needs.
  CRISInterface& ri = *application.interface();
  CTARNTOOLSApplication::restoreInstallingSettingsBackup(false, &ri, application.adapter(),
                                                         application.isKestrel());
  application.initialiseService(false);
  ri.refreshNameSpaces(true, true, true, true);
  application.logSystemDetails();

  const UpdateMode mode = ri.detectUpdateMode();
  LogInfo(QStringLiteral("Mode of update is detected as %1.").arg(static_cast<int>(mode)));
  const int answer = ActOnUpdateMode(ri, id, mode, queuedMode);
  if (application.isKestrel()) ri.syncTaskSettingsFromHelm();
  return answer;
}

int ActOnUpdateMode(CRISInterface& ri, CommandId id, UpdateMode mode, bool& queuedMode) {
  switch (mode) {
    case UpdateMode::kTaskWaiting:
    case UpdateMode::kFinishedUnhandled:
    case UpdateMode::kTaskRunning: {
      ri.syncSettingsFromHelm(true);
      const QString requestor =
          ri.getString(QStringLiteral("TARNQUILL"), QStringLiteral("OperationRequestor"));
      if (mode == UpdateMode::kTaskWaiting && SameText(requestor, "OS Administrator"))
        ri.resetRequestSettings();
      queuedMode = true;
      return ResultCode::kSuccess;
    }
    case UpdateMode::kFinished:
      ri.syncSettingsFromHelm(true);
      queuedMode = true;
      return ResultCode::kSuccess;
    case UpdateMode::kQueueEmpty:
      if (IsUpdateCommand(id)) {
        Tell(QStringLiteral(
            "No action needed, firmware deployment request and Mira task queue both are empty."));
        return ResultCode::kRefusedInUpdateMode;
      }
      ri.syncSettingsFromHelm(true);
      queuedMode = true;
      return ResultCode::kSuccess;
    case UpdateMode::kLegacy:
      if (IsUpdateCommand(id)) {
        LogInfo(QStringLiteral("A legacy update is initiated on a VMWare system. Skipping the request"));
        CGlobal::printToConsole(QStringLiteral("Firmware update request is not supported"), true);
        return ResultCode::kRefusedInUpdateMode;
      }
      ri.syncSettingsFromHelm(false);
      return ResultCode::kSuccess;
    default:
      // The mode could not be determined: the command goes on outside the queued mode.
      return ResultCode::kSuccess;
  }
}

}  // namespace
