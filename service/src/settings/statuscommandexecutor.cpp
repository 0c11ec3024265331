// The status command: the report, or the console's offline request in the server-settings view.
#include "statuscommandexecutor.h"

#include "constants/deploystates.h"
#include "global.h"
#include "isomounter.h"
#include "logger.h"
#include "report.h"
#include "risadapter.h"
#include "risinterface.h"
#include "sametext.h"

namespace {

// Every line of both views goes to standard output, whoever runs the command.
void PrintKeyValue(const QString& label, const QString& value) {
  CGlobal::printToConsole(CReport::keyValueText(label, value), true);
}

}  // namespace

// The server-settings view calls through both the interface and the adapter without a null check,
// so they must be valid whenever execute runs with serverSettingsRequested set.
CStatusCommandExecutor::CStatusCommandExecutor(bool runByService, bool silent, CRISInterface* risInterface,
                                               CRISAdapter* risAdapter, bool kestrelMode,
                                               bool serverSettingsRequested)
    : CCommandExecutor(runByService, silent, risInterface),
      m_statusrisinterface(risInterface),
      m_risadapter(risAdapter),
      m_kestrelmode(kestrelMode),
      m_serversettingsrequested(serverSettingsRequested) {}

CStatusCommandExecutor::~CStatusCommandExecutor() = default;

// Permission does not depend on the security state; execute reads that state itself and picks the
// view from it.
bool CStatusCommandExecutor::isCommandAllowed() { return true; }

// The ordinary report and the high-security view end with 0. Just the Production view can return
// 1, when it finds nothing pending.
int CStatusCommandExecutor::execute() {
  if (!m_serversettingsrequested) {
    CReport report(m_statusrisinterface, m_risadapter, QString(), false);
    report.generate(m_kestrelmode);
    return 0;
  }
  // A security state that cannot be read counts as Production.
  QString state = QStringLiteral("Production");
  m_risadapter->getMiraSecurityState(state);
  if (SameText(state, "Production")) return printServerSettingsStatus();
  printHighSecurityStatus();
  return 0;
}

void CStatusCommandExecutor::printHighSecurityStatus() {
  QString mountPoint;
  // Here the deploy state comes from the USB search for installset.json, not from the stored
  // settings: an empty mount point gives Uninitialized, any other gives Pending.
  CIsoMounter::listUsbMountPoints(mountPoint, {QStringLiteral("installset.json")});
  const QString deploy = mountPoint.isEmpty() ? QStringLiteral("Uninitialized") : QStringLiteral("Pending");
  PrintKeyValue(QStringLiteral("Task Status"), QStringLiteral("Bios:NA; LocalStorage:NA; Deploy:") + deploy);
  PrintKeyValue(QStringLiteral("Mira Security Mode"), QStringLiteral("High Security"));
}

int CStatusCommandExecutor::printServerSettingsStatus() {
  const COperatingSystemSettingsNS settings = m_statusrisinterface->getServerSettings();
  bool ok = false;
  const HSharedPtr installState = settings.getHIntent(QStringLiteral("InstallState"), ok);
  // Without an InstallState the view prints none of its lines and still returns 0, so a 0 alone
  // does not prove that something is pending.
  if (!ok || !installState) {
    QUILL_LOG(CLogger::Info, QStringLiteral("Unable to read InstallState from tarnserversettings namespace"),
              0);
    return 0;
  }
  QString state = installState->getString(QStringLiteral("State"), ok);
  QString baseline = settings.getString(QStringLiteral("BaselineUri"), ok);
  // The left operand runs first and sets ok, so a failed read counts as No.
  const bool force = settings.getBool(QStringLiteral("ForceInstall"), ok) && ok;
  QString url = settings.getString(QStringLiteral("ApplianceUri"), ok);
  const QString type = settings.getString(QStringLiteral("InstallType"), ok);

  // Neither address is shown with the credentials it may carry.
  CGlobal::maskUriCredentials(url);
  PrintKeyValue(QStringLiteral("Update Manager URL"), url);
  PrintKeyValue(QStringLiteral("Deploy Type"), type);

  QString bios, storage;
  CReport::readTaskStates(
      m_statusrisinterface->getHelmTaskSettings().getHIntentList(QStringLiteral("TaskSettings"), ok), bios,
      storage);
  // This must precede both the Task Status line and the closing check, which share state. With
  // Installing on Wave 10, the line shows Deploy:Pending and the result is 0; elsewhere it shows
  // Deploy:Installing, and the result is 1 unless bios or storage is Pending.
  if (m_risadapter->isWave10() &&
      (IsDeployState(state, DeployState::kStaged) || IsDeployState(state, DeployState::kInstalling)))
    state = DeployStateName(DeployState::kPending);
  const QString taskStatus = CReport::taskStatePrefix(bios, storage) + QStringLiteral("Deploy:%1").arg(state);

  CGlobal::maskUriCredentials(baseline);
  PrintKeyValue(QStringLiteral("Task Status"), taskStatus);
  PrintKeyValue(QStringLiteral("Baseline URI"), baseline);
  PrintKeyValue(QStringLiteral("Force Deploy"), force ? QStringLiteral("Yes") : QStringLiteral("No"));
  PrintKeyValue(QStringLiteral("Mira Security Mode"), QStringLiteral("Production"));

  // One Pending among the three is enough for 0: a storage of Pending passes whatever the deploy
  // state is. The view has already been printed by now, so a result of 1 still comes with the full
  // output.
  if (!IsDeployState(state, DeployState::kPending) && !SameText(storage, "Pending") &&
      !SameText(bios, "Pending")) {
    QUILL_LOG(CLogger::Error,
              QStringLiteral("Cannot proceed offline update wit Deploy: %1, LocalStorage: %2, Bios: %3")
                  .arg(state, storage, bios),
              0);
    return 1;
  }
  return 0;
}
