// The executor factory: which executor answers which command id, the steps each one
// receives, and how the process's mode flags reach them.
#include "commandexecutorfactory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <memory>
#include <stdexcept>

#include "addcertificatecommandexecutor.h"
#include "clearmiracredscommandexecutor.h"
#include "clearstagingdirectorycommandexecutor.h"
#include "configurecommandexecutor.h"
#include "constants/verifyconstants.h"
#include "deletecertificatecommandexecutor.h"
#include "deregistercommandexecutor.h"
#include "exportconfigcommandexecutor.h"
#include "global.h"
#include "helpcommandexecutor.h"
#include "highsecurityofflinedeploycommandexecutor.h"
#include "importconfigcommandexecutor.h"
#include "importconfigfromsheafcommandexecutor.h"
#include "importkeyscommandexecutor.h"
#include "installcommandexecutor.h"
#include "installfinishcommandexecutor.h"
#include "isselfupdatecommandexecutor.h"
#include "logger.h"
#include "miraqueuedupdateexecutor.h"
#include "rebootcommandexecutor.h"
#include "recovercommandexecutor.h"
#include "registercommandexecutor.h"
#include "registerprovidercommandexecutor.h"
#include "resultcodes.h"
#include "risinterface.h"
#include "sametext.h"
#include "schedulecommandexecutor.h"
#include "securityutilitylinux.h"
#include "setcommandexecutor.h"
#include "stagecommandexecutor.h"
#include "startcommandexecutor.h"
#include "statuscommandexecutor.h"
#include "stopcommandexecutor.h"
#include "support/fixedhostpath.h"
#include "tarntoolsapplicationoperations.h"
#include "tarntoolslinuxservicemanager.h"
#include "vellumstatuscommandexecutor.h"
#include "verifycommandexecutor.h"
#include "versioncommandexecutor.h"

namespace {

// The text of the std::runtime_error that createExecutor throws for a command id outside its
// switch.
const char kUnsupported[] = "Failed to initialize command execution object; unsupported command";
// buildSetChain passes this name and createSettingsBackupExecutor compares against it. Both have
// to use the same constant, or the settings backup would land in the temporary directory.
const char kBackupFileName[] = "backup_cfg.dat";
// Used whole as the export path, with no file name appended. Its last part repeats kBackupFileName
// by hand, so a renamed backup file has to be changed in both places.
constexpr quill::FixedHostPath kVitalBackupPath("/opt/quill/vital/backup_cfg.dat");

// A null record reads as an empty name, so the helpers below can pass list entries on without
// checking them. The success flag is not looked at.
QString ParameterName(const HSharedPtr& parameter) {
  bool ok = false;
  return parameter ? parameter->getString(QStringLiteral("parameter_name"), ok) : QString();
}

bool Named(const HSharedPtr& parameter, const char* name) { return SameText(ParameterName(parameter), name); }

// For flags that count only in first place. With the records x, force, kActivate does not see the
// force, while kVerify, which asks AnyNamed, does. The empty check has to come first because
// first() needs a non-empty list.
bool FirstNamed(const QList<HSharedPtr>& parameters, const char* name) {
  return !parameters.isEmpty() && Named(parameters.first(), name);
}

// For flags that count at any position; an empty list gives false.
bool AnyNamed(const QList<HSharedPtr>& parameters, const char* name) {
  for (const HSharedPtr& parameter : parameters)
    if (Named(parameter, name)) return true;
  return false;
}

// The trimmed value of a first parameter named "quillreturncode", else the default.
QString ReturnCodeText(const QList<HSharedPtr>& parameters, const QString& fallback) {
  // The caller chooses what a missing code looks like: kDeployFinish passes "1", kMiraQueuedUpdate
  // a null string.
  if (!FirstNamed(parameters, "quillreturncode")) return fallback;
  bool ok = false;
  // Once the record is there the fallback is out of play: a value of blanks trims to an empty
  // text, not to "1".
  return parameters.first()->getString(QStringLiteral("parameter_value"), ok).trimmed();
}

// Qt derives the program's path from the application object. Without one, an empty path goes to
// the registration and set steps.
QString ProgramPath() {
  return QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
}

}  // namespace

// The steps of one request that manage the service; they share one service manager.
struct CCommandExecutorFactory::ServiceSteps {
  // Made before the steps, since each of their constructors takes it.
  std::shared_ptr<CTarnToolsLinuxServiceManager> manager;
  // Null after stopSteps, as is the registration; the deregistration is null there too unless it
  // was asked for. A builder may use only the fields that the function it called has filled.
  QSharedPointer<CStartCommandExecutor> start;
  QSharedPointer<CStopCommandExecutor> stop;
  QSharedPointer<CRegisterCommandExecutor> registration;
  QSharedPointer<CDeregisterCommandExecutor> deregistration;
};

// The interface has to be non-null by the time a command such as kStatus or kDeploy is created,
// because createExecutor calls it directly. The silent flag is a default: the import from a bundle
// and the settings backup are built silent whatever it says.
CCommandExecutorFactory::CCommandExecutorFactory(CRISAdapter* risAdapter, CRISInterface* risInterface,
                                                 bool runByService, bool kestrelMode, bool silent,
                                                 bool queuedMode)
    : m_risadapter(risAdapter),
      m_risinterface(risInterface),
      m_runbyservice(runByService),
      m_kestrelmode(kestrelMode),
      m_silent(silent),
      m_queuedmode(queuedMode) {}

CCommandExecutorFactory::~CCommandExecutorFactory() = default;

// Builds the executor for one command id together with the steps it needs, and runs none of them.
// Creation still has effects: kDeploy, kDeployReboot and kSchedule may write the TARNQUILL Verify
// setting here, before the executor is started. The result is true whenever the call returns; an
// unknown id is reported by an exception instead.
bool CCommandExecutorFactory::createExecutor(CommandId commandId, const QList<HSharedPtr>& parameters,
                                             QSharedPointer<CCommandExecutor>& executor, bool installer) {
  // Looked up for every id, though only the status and configure executors receive it.
  const bool serverSettings = AnyNamed(parameters, "serversettings");
  const bool rs = m_runbyservice;
  const bool silent = m_silent;
  CRISAdapter* const adapter = m_risadapter;
  CRISInterface* const ri = m_risinterface;
  // Kept apart from the caller's pointer until the switch is done, so a throw leaves that pointer
  // as it was.
  QSharedPointer<CCommandExecutor> made;
  switch (commandId) {
    case CommandId::kHelp:
      made.reset(new CHelpCommandExecutor(rs, silent, ri));
      break;
    case CommandId::kStatus:
      if (ri->isVellumMode())
        made.reset(new CVellumStatusCommandExecutor(rs, silent, ri, m_kestrelmode, serverSettings, adapter));
      else
        made.reset(new CStatusCommandExecutor(rs, silent, ri, adapter, m_kestrelmode, serverSettings));
      break;
    case CommandId::kStage: {
      QSharedPointer<CSecurityUtility> utility(new CSecurityUtilityLinux);
      // The clearing of the staging directory goes in as a step (first argument true); the
      // kClearStaging command builds the same executor with false there.
      made.reset(new CStageCommandExecutor(rs, silent, adapter, ri, clearStagingStep(true, m_queuedmode),
                                           utility, m_kestrelmode, m_queuedmode));
      break;
    }
    case CommandId::kDeploy: {
      // Both have to start as false, because readDeployFlags only ever sets them to true.
      bool noAutoVerify = false;
      bool offlineHighSecurity = false;
      readDeployFlags(parameters, noAutoVerify, offlineHighSecurity);
      // Decided before the setting is written and before the queued mode is looked at. With
      // offlinehighsecurity present, a noautoverify beside it changes nothing and Verify keeps its
      // old value.
      if (offlineHighSecurity) {
        made.reset(new CHighSecurityOfflineDeployCommandExecutor(rs, silent, ri, m_kestrelmode));
        break;
      }
      // Written on every ordinary deploy, so an earlier noautoverify does not carry over: a deploy
      // without that flag puts AUTO_VERIFY back. If the write fails, only the log line is missing
      // and the executor is built all the same.
      const QString verify = noAutoVerify ? verifyvalue::NO_AUTO_VERIFY : verifyvalue::AUTO_VERIFY;
      if (ri->setString(QStringLiteral("TARNQUILL"), QStringLiteral("Verify"), verify) ==
          ResultCode::kSuccess)
        LogInfo(QStringLiteral("successfully set verify field to %1\n").arg(verify));
      if (m_queuedmode)
        made = buildMiraQueuedDeployExecutor();
      else
        made = buildDeployExecutor();
      break;
    }
    case CommandId::kDeployReboot:
      // Both branches below pass false for the kestrel mode, unlike kDeploy, which passes the
      // factory's own flag. The direct branch also builds its reboot step without confirmation.
      writeDeployRebootVerifySetting(parameters);
      if (m_queuedmode)
        made = buildQueuedExecutor(true, false, QString());
      else
        made = buildInstallChain(false, true, false);
      break;
    case CommandId::kSet:
      made = buildSetChain(parameters, false, silent);
      break;
    case CommandId::kImportConfig: {
      // The set executor is built as a step of the import: it gets the same parameters, and its
      // last argument (forImport) is true.
      const QSharedPointer<CSetCommandExecutor> set = buildSetChain(parameters, true, silent);
      made.reset(new CImportConfigCommandExecutor(rs, silent, ri, parameters, set,
                                                  AnyNamed(parameters, "importeverything"), m_kestrelmode));
      break;
    }
    case CommandId::kExportConfig:
      made.reset(new CExportConfigCommandExecutor(rs, silent, false, ri, parameters, false));
      break;
    case CommandId::kDeregister: {
      // No deregistration step is asked for, since the executor made next is the deregistration
      // itself. It differs from the one used as a step in its last two arguments, and this is the
      // only case that reads installer.
      const ServiceSteps steps = stopSteps(silent, false);
      made.reset(new CDeregisterCommandExecutor(rs, silent, steps.manager, steps.stop, adapter, ri, true,
                                                installer));
      break;
    }
    case CommandId::kClearStaging:
      made.reset(new CClearStagingDirectoryCommandExecutor(rs, silent, ri, false, false));
      break;
    case CommandId::kActivate:
      // The fourth argument is the one the install chain fills with confirmReboot. A first record
      // named force turns it to false; without one it is true.
      made.reset(new CRebootCommandExecutor(rs, silent, ri, !FirstNamed(parameters, "force"), m_queuedmode));
      break;
    case CommandId::kVersion:
      made.reset(new CVersionCommandExecutor(rs, silent, ri, FirstNamed(parameters, "short")));
      break;
    // Either way a missing return code becomes "1".
    case CommandId::kDeployFinish:
      // In the queued mode the queued pass finishes what the product's own update left.
      if (m_queuedmode)
        made = buildQueuedExecutor(false, false, ReturnCodeText(parameters, QStringLiteral("1")));
      else
        made = buildDeployFinishChain(ReturnCodeText(parameters, QStringLiteral("1")), true);
      break;
    case CommandId::kRecover:
      // The recovery gets a whole deploy-finish chain as a step, with the fixed return code "1".
      // The false marks it as not being the command itself, and reaches both the chain's verify
      // step and its finish executor.
      made.reset(new CRecoverCommandExecutor(
          rs, silent, ri, adapter, buildDeployFinishChain(QStringLiteral("1"), false), m_kestrelmode));
      break;
    case CommandId::kSchedule: {
      // The test for an empty list comes first, so a schedule with any parameter leaves Verify
      // untouched.
      if (parameters.isEmpty() && ri->setString(QStringLiteral("TARNQUILL"), QStringLiteral("Verify"),
                                                verifyvalue::AUTO_VERIFY) == ResultCode::kSuccess)
        LogInfo(QStringLiteral("successfully set verify field to autoverify\n"));
      // Filled by buildInstallChain with the very stage executor that the install step was given,
      // so the schedule and its install step work with one stage object instead of two.
      QSharedPointer<CStageCommandExecutor> stage;
      const QSharedPointer<CInstallCommandExecutor> install =
          buildInstallChain(m_kestrelmode, false, true, stage);
      made.reset(new CScheduleCommandExecutor(rs, silent, ri, stage, install, m_kestrelmode));
      break;
    }
    case CommandId::kVerify: {
      // The verify executor takes the deregistration and the manager from one ServiceSteps, so
      // both act through the same service manager.
      const ServiceSteps steps = stopSteps(silent, true);
      made.reset(new CVerifyCommandExecutor(rs, silent, ri, adapter, steps.deregistration, steps.manager,
                                            false, AnyNamed(parameters, "force"),
                                            QSharedPointer<CSecurityUtility>(new CSecurityUtilityLinux)));
      break;
    }
    case CommandId::kIsSelfUpdate:
      made.reset(new CIsSelfUpdateCommandExecutor(rs, silent, ri));
      break;
    case CommandId::kConfigure:
      made.reset(
          new CConfigureCommandExecutor(rs, silent, parameters, ri, adapter, m_kestrelmode, serverSettings));
      break;
    case CommandId::kImportKeys: {
      QSharedPointer<CSecurityUtilityLinux> utility(new CSecurityUtilityLinux);
      made.reset(new CImportKeysCommandExecutor(rs, silent, ri, utility, parameters));
      break;
    }
    case CommandId::kImportConfigFromSheaf: {
      // The import from a bundle runs without a word on the console, every step included.
      const QSharedPointer<CSetCommandExecutor> set = buildSetChain(parameters, true, true);
      made.reset(new CImportConfigFromSHEAFCommandExecutor(
          rs, true, adapter, ri, parameters, set,
          QSharedPointer<CSecurityUtility>(new CSecurityUtilityLinux)));
      break;
    }
    case CommandId::kMiraQueuedUpdate:
      // Here a missing return code stays a null string, so the executor can tell it from a given
      // one; kDeployFinish would pass "1".
      made = buildQueuedExecutor(false, false, ReturnCodeText(parameters, QString()));
      break;
    case CommandId::kClearMiraCreds:
      made.reset(new CClearMIRACredsCommandExecutor(rs, silent, ri, adapter));
      break;
    case CommandId::kAddCertificate:
      made.reset(new CAddCertificateCommandExecutor(rs, silent, ri, adapter, parameters));
      break;
    case CommandId::kClearCertificate:
      made.reset(new CDeleteCertificateCommandExecutor(rs, silent, ri, adapter));
      break;
    default:
      // The return value cannot report this case, so callers have to be ready for
      // std::runtime_error.
      throw std::runtime_error(kUnsupported);
  }
  executor = made;
  return true;
}

// Works from its arguments alone and reads no member. The export executor finds its target in a
// single FILENAME record made here, and is built silent whatever mode the caller runs in.
QSharedPointer<CExportConfigCommandExecutor> CCommandExecutorFactory::createSettingsBackupExecutor(
    bool runByService, bool backupExport, const QString& fileName, CRISInterface* risInterface,
    bool withSelfUpdate) {
  HSharedPtr parameter(new CHIntent(QStringLiteral("parameter")));
  parameter->setString(QStringLiteral("parameter_name"), QStringLiteral("FILENAME"));
  // The backup of the settings lives with the product's records; every other export goes
  // to the product's temporary directory.
  QString path;
  // The comparison is exact and case-sensitive: Backup_cfg.dat would go to the temporary
  // directory.
  if (fileName == QLatin1String(kBackupFileName)) {
    path = QString::fromStdString(kVitalBackupPath.path());
  } else {
    const QString temp = CGlobal::tempDirectory().path();
    // canonicalFilePath resolves symbolic links but returns an empty text for a path that does not
    // exist, hence the fallback. If /tmp/a links to /var/a, the export x.dat goes to /var/a/x.dat;
    // if /tmp/a is missing, the path stays /tmp/a/x.dat.
    const QString canonical = QFileInfo(temp).canonicalFilePath();
    path = (canonical.isEmpty() ? temp : canonical) + QLatin1Char('/') + fileName;
  }
  parameter->setString(QStringLiteral("parameter_value"), path);
  return QSharedPointer<CExportConfigCommandExecutor>(new CExportConfigCommandExecutor(
      runByService, true, backupExport, risInterface, QList<HSharedPtr>{parameter}, withSelfUpdate));
}

// The deploy outside the queued mode: no reboot after the deploy, and a reboot step that asks for
// confirmation.
QSharedPointer<CInstallCommandExecutor> CCommandExecutorFactory::buildDeployExecutor() {
  return buildInstallChain(m_kestrelmode, false, true);
}

// The queued counterpart of buildDeployExecutor: no reboot after queueing, and a null return code
// because no update has run yet.
QSharedPointer<CMIRAQueuedUpdateExecutor> CCommandExecutorFactory::buildMiraQueuedDeployExecutor() {
  return buildQueuedExecutor(false, m_kestrelmode, QString());
}

// Accepts the flags at any position, skips records with other names and never resets an output to
// false, so the caller has to initialize both.
void CCommandExecutorFactory::readDeployFlags(const QList<HSharedPtr>& parameters, bool& noAutoVerify,
                                              bool& offlineHighSecurity) {
  for (const HSharedPtr& parameter : parameters) {
    if (Named(parameter, "noautoverify"))
      noAutoVerify = true;
    else if (Named(parameter, "offlinehighsecurity"))
      offlineHighSecurity = true;
  }
}

void CCommandExecutorFactory::writeDeployRebootVerifySetting(const QList<HSharedPtr>& parameters) {
  // Only the first record decides; any other first record leaves the setting as it is.
  QString value;
  QString logged;
  if (parameters.isEmpty()) {
    value = verifyvalue::AUTO_VERIFY;
    logged = QStringLiteral("successfully set verify field to autoverify");
  } else if (FirstNamed(parameters, "noautoverify")) {
    value = verifyvalue::NO_AUTO_VERIFY;
    logged = QStringLiteral("successfully set verify field to noautoverify");
  } else {
    // The records force, noautoverify end here: the second one is not considered, whereas kDeploy
    // would honour it.
    return;
  }
  // A failed write is not reported to the caller, which goes on to build its executor with the old
  // setting in place.
  if (m_risinterface->setString(QStringLiteral("TARNQUILL"), QStringLiteral("Verify"), value) !=
      ResultCode::kSuccess)
    return;
  LogInfo(m_queuedmode ? logged + QLatin1Char('\n') : logged);
}

// The builders in this factory pass true for asStep. The queued flag follows the chain being
// built, not always m_queuedmode: the install chain passes false, the queued executor true.
QSharedPointer<CClearStagingDirectoryCommandExecutor> CCommandExecutorFactory::clearStagingStep(
    bool asStep, bool queuedMode) {
  return QSharedPointer<CClearStagingDirectoryCommandExecutor>(new CClearStagingDirectoryCommandExecutor(
      m_runbyservice, m_silent, m_risinterface, asStep, queuedMode));
}

// The smaller set, for commands that never start or register the service.
CCommandExecutorFactory::ServiceSteps CCommandExecutorFactory::stopSteps(bool silent,
                                                                         bool withDeregistration) {
  ServiceSteps steps;
  steps.manager = std::make_shared<CTarnToolsLinuxServiceManager>(m_risinterface);
  // Built before the deregistration, whose constructor takes it.
  steps.stop.reset(
      new CStopCommandExecutor(m_runbyservice, silent, steps.manager, m_risadapter, m_risinterface));
  if (withDeregistration)
    steps.deregistration.reset(new CDeregisterCommandExecutor(
        m_runbyservice, silent, steps.manager, steps.stop, m_risadapter, m_risinterface, false, false));
  return steps;
}

// The order matters: the registration takes the start step and the deregistration takes the stop
// step, so building either one earlier would hand it a null pointer. startQueuedMode reaches only
// the start step, and installAlways and skipStart only the registration, while silent goes to all
// four.
CCommandExecutorFactory::ServiceSteps CCommandExecutorFactory::serviceSteps(bool startQueuedMode, bool silent,
                                                                            bool installAlways,
                                                                            bool skipStart) {
  ServiceSteps steps;
  steps.manager = std::make_shared<CTarnToolsLinuxServiceManager>(m_risinterface);
  steps.start.reset(new CStartCommandExecutor(m_runbyservice, silent, steps.manager, m_risadapter,
                                              m_risinterface, startQueuedMode));
  steps.stop.reset(
      new CStopCommandExecutor(m_runbyservice, silent, steps.manager, m_risadapter, m_risinterface));
  steps.registration.reset(new CRegisterCommandExecutor(m_runbyservice, silent, steps.manager, steps.start,
                                                        ProgramPath(), m_risadapter, m_risinterface,
                                                        installAlways, skipStart));
  steps.deregistration.reset(new CDeregisterCommandExecutor(m_runbyservice, silent, steps.manager, steps.stop,
                                                            m_risadapter, m_risinterface, false, false));
  return steps;
}

// For callers with no use of their own for the stage step; the install executor still receives it.
QSharedPointer<CInstallCommandExecutor> CCommandExecutorFactory::buildInstallChain(bool kestrel,
                                                                                   bool rebootAfterDeploy,
                                                                                   bool confirmReboot) {
  QSharedPointer<CStageCommandExecutor> stage;
  return buildInstallChain(kestrel, rebootAfterDeploy, confirmReboot, stage);
}

// Builds the direct install with all its steps. One security utility serves the stage, verify and
// install steps, and one service manager serves registration and verification. Whatever the
// caller's stage pointer held before is replaced.
QSharedPointer<CInstallCommandExecutor> CCommandExecutorFactory::buildInstallChain(
    bool kestrel, bool rebootAfterDeploy, bool confirmReboot, QSharedPointer<CStageCommandExecutor>& stage) {
  const QSharedPointer<CSecurityUtility> utility(new CSecurityUtilityLinux);
  stage.reset(new CStageCommandExecutor(m_runbyservice, m_silent, m_risadapter, m_risinterface,
                                        clearStagingStep(true, false), utility, kestrel, false));
  // Always built. Whether a reboot follows the deploy is told to the install executor by
  // rebootAfterDeploy, while confirmReboot concerns only this step.
  const QSharedPointer<CRebootCommandExecutor> reboot(
      new CRebootCommandExecutor(m_runbyservice, m_silent, m_risinterface, confirmReboot, false));
  // The two closing true values go to the registration step as installAlways and skipStart; the
  // set chain passes false for both.
  const ServiceSteps steps = serviceSteps(false, m_silent, true, true);
  const QSharedPointer<CVerifyCommandExecutor> verify(
      new CVerifyCommandExecutor(m_runbyservice, m_silent, m_risinterface, m_risadapter, steps.deregistration,
                                 steps.manager, true, false, utility));
  return QSharedPointer<CInstallCommandExecutor>(new CInstallCommandExecutor(
      m_runbyservice, m_silent, m_risinterface, m_risadapter, stage, reboot, steps.registration, verify,
      utility, rebootAfterDeploy, kestrel, &CTARNTOOLSApplicationOperations::instance()));
}

// Needs no service, stage or verify steps, only the clearing of the staging directory and a
// reboot, both built with their queued flag on. The reboot step is made without confirmation even
// when rebootAfterQueue is false.
QSharedPointer<CMIRAQueuedUpdateExecutor> CCommandExecutorFactory::buildQueuedExecutor(
    bool rebootAfterQueue, bool kestrel, const QString& returnCodeText) {
  const QSharedPointer<CSecurityUtility> utility(new CSecurityUtilityLinux);
  const QSharedPointer<CClearStagingDirectoryCommandExecutor> clearStaging = clearStagingStep(true, true);
  const QSharedPointer<CRebootCommandExecutor> reboot(
      new CRebootCommandExecutor(m_runbyservice, m_silent, m_risinterface, false, true));
  return QSharedPointer<CMIRAQueuedUpdateExecutor>(
      new CMIRAQueuedUpdateExecutor(m_runbyservice, m_silent, m_risinterface, m_risadapter, clearStaging,
                                    reboot, utility, rebootAfterQueue, kestrel, returnCodeText));
}

// Builds a complete install step inside the finish executor. The two share the reboot,
// registration and verify objects, so a change to one of these steps affects both. The kestrel
// mode is false throughout, and forCommand separates the command itself (true) from its use within
// the recovery (false).
QSharedPointer<CInstallFinishCommandExecutor> CCommandExecutorFactory::buildDeployFinishChain(
    const QString& returnCodeText, bool forCommand) {
  const QSharedPointer<CRebootCommandExecutor> reboot(
      new CRebootCommandExecutor(m_runbyservice, m_silent, m_risinterface, false, false));
  const ServiceSteps steps = serviceSteps(false, m_silent, true, true);
  const QSharedPointer<CRegisterProviderCommandExecutor> registerProvider(
      new CRegisterProviderCommandExecutor(m_runbyservice, m_silent, m_risadapter, m_risinterface));
  const QSharedPointer<CSecurityUtility> utility(new CSecurityUtilityLinux);
  const QSharedPointer<CVerifyCommandExecutor> verify(
      new CVerifyCommandExecutor(m_runbyservice, m_silent, m_risinterface, m_risadapter, steps.deregistration,
                                 steps.manager, forCommand, false, utility));
  // Goes only into the install step below; the finish executor does not receive it directly.
  const QSharedPointer<CStageCommandExecutor> stage(
      new CStageCommandExecutor(m_runbyservice, m_silent, m_risadapter, m_risinterface,
                                clearStagingStep(true, false), utility, false, false));
  // Unlike a plain deploy, this inner install is built with rebootAfterDeploy set to true.
  const QSharedPointer<CInstallCommandExecutor> install(new CInstallCommandExecutor(
      m_runbyservice, m_silent, m_risinterface, m_risadapter, stage, reboot, steps.registration, verify,
      utility, true, false, &CTARNTOOLSApplicationOperations::instance()));
  return QSharedPointer<CInstallFinishCommandExecutor>(new CInstallFinishCommandExecutor(
      m_runbyservice, m_silent, m_risinterface, m_risadapter, reboot, steps.registration, verify,
      registerProvider, install, returnCodeText, forCommand, false, false,
      &CTARNTOOLSApplicationOperations::instance()));
}

// Takes silent as an argument instead of reading m_silent, because the import from a bundle needs
// the whole chain quiet even when the process is not.
QSharedPointer<CSetCommandExecutor> CCommandExecutorFactory::buildSetChain(
    const QList<HSharedPtr>& parameters, bool forImport, bool silent) {
  // The only chain that passes on the queued mode to the start step, and the only one whose
  // registration gets false for skipStart.
  const ServiceSteps steps = serviceSteps(m_queuedmode, silent, false, false);
  // The backup file name makes this exporter write to the fixed backup path and not to the
  // temporary directory.
  const QSharedPointer<CExportConfigCommandExecutor> exporter = createSettingsBackupExecutor(
      m_runbyservice, true, QLatin1String(kBackupFileName), m_risinterface, false);
  return QSharedPointer<CSetCommandExecutor>(
      new CSetCommandExecutor(m_runbyservice, silent, m_risinterface, parameters, steps.registration,
                              steps.deregistration, exporter, ProgramPath(), forImport));
}
