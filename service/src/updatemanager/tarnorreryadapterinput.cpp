// The adapter's input file: the TPM option, the KEY=VALUE text of a run and its
// encrypted hand-over (the file holds only ciphertext; the key goes to the tool's
// standard input).
#include <QDir>
#include <QFileInfo>

#include "constants/restconstants.h"
#include "constants/updatemanagertoolconstants.h"
#include "cryptointerfacelinux.h"
#include "risadapter.h"
#include "risinterface.h"
#include "tarnorreryadapter.h"
#include "tarnorreryadapterprivate.h"

using namespace orreryadapter;

namespace {

constexpr int kHandOverKeySize = 16;
constexpr int kSessionKey = 0;

// A value with a line break or NUL would end its line and start lines of its own.
bool CanCarry(const QString& key, const QString& value) {
  if (!value.contains(QLatin1Char('\n')) && !value.contains(QLatin1Char('\r')) && !value.contains(QChar(0)))
    return true;
  LogError(QStringLiteral(
               "The update manager's input file cannot carry %1: it holds a line break or NUL character")
               .arg(key));
  return false;
}

}  // namespace

QString CTarnOrreryAdapter::debugLogDirectory(const QString& stagingDirectory) {
  const QString canonical = QFileInfo(ProductTempDirectory()).canonicalFilePath();
  return canonical.isEmpty() ? stagingDirectory : canonical;
}

void CTarnOrreryAdapter::addTpmBypass(QStringList& arguments, QString& inputText) {
  CRISAdapter* adapter = m_risAdapter ? m_risAdapter : m_risInterface->adapter();
  if (!adapter || adapter->isTpmAbsent() != 0) return;
  LogInfo(QStringLiteral("TPMModule is Enabled and Present, hence passing tpmbypass flag"));
  LogInfo(QStringLiteral("Orrery version %1 ").arg(m_toolVersion), kBlackbox);
  const umtool::TpmBypass bypass = umtool::tpmBypass(m_toolVersion, true);
  if (!bypass.option.isEmpty()) {
    arguments << bypass.option;
  } else {
    LogInfo(QStringLiteral("Added TPMBYPASS=YES in the inputfile"));
    inputText += bypass.inputFileLine + QLatin1Char('\n');
  }
}

QString CTarnOrreryAdapter::prepareInputFileContents(const QString& mode) {
  LogInfo(QStringLiteral("In CTarnOrreryAdapter::prepareInputFileContents():%1\n").arg(logTimeText()));
  const QString lf = QStringLiteral("\n");
  QString text;

  // The newer kits log into a directory of ours.
  if (m_debrandedTool) {
    const QString canonical = QFileInfo(ProductTempDirectory()).canonicalFilePath();
    LogInfo(QStringLiteral("Path for orrery debug log directory: %1").arg(canonical));
    if (canonical.isEmpty())
      LogInfo(QStringLiteral("TEMP path is empty passing %1 as debuglogdir").arg(m_stagingDirectory));
    const QString directory = debugLogDirectory(m_stagingDirectory);
    if (!CanCarry(QStringLiteral("DEBUGLOGDIR"), directory)) return QString();
    text += umtool::ORRERY_IN_DEBUGLOGDIR + directory + lf;
  }

  // The source, and the dry-run lines of stage and verify.
  if (!CanCarry(QStringLiteral("SOURCEPATH"), m_sourcePath)) return QString();
  text += umtool::ORRERY_IN_SILENT + lf + umtool::ORRERY_IN_SOURCEPATH + m_sourcePath;
  const bool directDeploy = m_risInterface->getBool(NS_SETTINGS, QStringLiteral("DirectDeploy"));
  if (mode != umtool::ORRERY_MODE_DEPLOY) {
    if (!CanCarry(QStringLiteral("REPORTDIR"), m_stagingDirectory)) return QString();
    text += lf + umtool::ORRERY_IN_DRYRUN + lf + umtool::ORRERY_IN_COMBINED_REPORT;
    if (m_debrandedTool) text += lf + umtool::ORRERY_IN_SKIP_PREREQS;
    text +=
        lf + umtool::ORRERY_IN_OMIT_FAILED_DEPENDENCY + lf + umtool::ORRERY_IN_REPORTDIR + m_stagingDirectory;
  } else if (directDeploy) {
    text += lf + umtool::ORRERY_IN_OMIT_FAILED_DEPENDENCY;
  }

  // The installation options; verify writes only a one-kind restriction.
  const HSharedPtr options = m_risInterface->getObject(NS_SETTINGS, QStringLiteral("InstallationOptions"));
  bool ok = false;
  const bool software = options && options->getBool(QStringLiteral("SoftwareOnly"), ok);
  const bool firmware = options && options->getBool(QStringLiteral("FirmwareOnly"), ok);
  const bool rewrite = options && options->getBool(QStringLiteral("Rewrite"), ok);
  const bool downgrade = options && options->getBool(QStringLiteral("Downgrade"), ok);
  if (mode == umtool::ORRERY_MODE_STAGE || mode == umtool::ORRERY_MODE_DEPLOY) {
    if (software && firmware)
      text += lf + umtool::ORRERY_IN_FORCEALL;
    else if (firmware)
      text += lf + umtool::ORRERY_IN_ROMONLY;
    else if (software)
      text += lf + umtool::ORRERY_IN_SOFTWAREONLY;
    if (rewrite) text += lf + umtool::ORRERY_IN_REWRITE;
    if (downgrade) text += lf + umtool::ORRERY_IN_DOWNGRADE;
  } else if (mode == umtool::ORRERY_MODE_VERIFY && software != firmware) {
    text += lf + (software ? umtool::ORRERY_IN_SOFTWAREONLY : umtool::ORRERY_IN_ROMONLY);
  }
  // Logged before the credentials are added: the log never holds them.
  LogInfo(QStringLiteral("Orrery input file content is %1").arg(text));

  // Newer tools log in to the controller themselves.
  QString userName, password;
  if (m_risAdapter) m_risAdapter->getMiraCredentials(userName, password);
  const QString block = umtool::targetsBlock(m_toolVersion, userName, password);
  if (!block.isEmpty()) {
    if (!CanCarry(umtool::ORRERY_IN_MIRA_USERNAME, userName) ||
        !CanCarry(umtool::ORRERY_IN_MIRA_PASSWORD, password))
      return QString();
    text += block;
    LogInfo(QStringLiteral(
        "Additional information required by Orrery to run in Mira High Security Mode is added"));
  }
  return text;
}

int CTarnOrreryAdapter::encryptInputFile(const QString& inputText, const QString& filePath, QString& key) {
  // The crypto object and its key material live only for this call.
  CCryptoInterfaceLinux crypto(kHandOverKeySize);
  int result = crypto.generateKey(kSessionKey);
  if (result != 0) return result;
  QString encrypted;
  result = crypto.encryptData(inputText, encrypted);
  if (result != 0) {
    LogError(QStringLiteral("Failed to encrypt Orrery input file"));
    return result;
  }
  if (!CGlobal::writeFile(encrypted, filePath)) {
    LogError(QStringLiteral("Failed to create the encrypted Orrery input file"));
    return 1;
  }
  result = crypto.exportKey(kSessionKey, key, false);
  if (result != 0) {
    LogError(QStringLiteral("Failed to export the key used to encrypt Orrery input file"));
    return result;
  }
  return 0;
}
