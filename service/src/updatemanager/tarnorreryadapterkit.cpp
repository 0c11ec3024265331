// The adapter's tool-kit and bundle checks: the tool's version and the security state it
// must meet, the naming generation, the kit's completeness, the bundle description and
// version, the tool's database journals and its install-details file.
#include <QDir>
#include <QFileInfo>

#include "constants/updatemanagertoolconstants.h"
#include "messagecode.h"
#include "risadapter.h"
#include "tarnorreryadapter.h"
#include "tarnorreryadapterprivate.h"

using namespace orreryadapter;

namespace {

constexpr int kVersionRunTimeoutMs = 300000;
// The first tool version that carries the controller credentials and runs in the
// controller's higher security states.
constexpr double kCredentialsVersion = 8.1;

double VersionNumber(const QString& version) {
  bool ok = false;
  const double number = version.toDouble(&ok);
  return ok ? number : 0.0;
}

}  // namespace

int CTarnOrreryAdapter::getToolVersion() {
  // Ask the tool itself.
  QByteArray output;
  if (!CGlobal::runProcessForOutput(x64Directory(), programPath(), {umtool::ORRERY_OPT_VERSION}, output,
                                    kVersionRunTimeoutMs))
    return static_cast<int>(m_debrandedTool ? MessageCode::kORRERYExecutionError
                                            : MessageCode::kTARNORRERYExecutionError);

  // The version follows the tool's long name.
  const QString text = QString::fromUtf8(output).trimmed();
  const int at = text.indexOf(umtool::ORRERY_PRODUCT_NAME, 0, Qt::CaseInsensitive);
  const QString version = (at >= 0 ? text.mid(at + umtool::ORRERY_PRODUCT_NAME.size())
                                   : text.mid(umtool::ORRERY_PRODUCT_NAME.size()))
                              .trimmed();
  LogInfo(QStringLiteral("Orrery version : %1").arg(version));

  // Keep major.minor; assigned, so that a second call cannot grow it into "8.18.1".
  const QStringList parts = version.split(QLatin1Char('.'));
  bool majorOk = false;
  bool minorOk = false;
  const int major = parts.value(0).toInt(&majorOk);
  int minor = 0;
  if (parts.size() >= 2) {
    m_toolVersion = parts.at(0) + QLatin1Char('.') + parts.at(1);
    minor = parts.at(1).toInt(&minorOk);
  }
  const bool usable = majorOk && (major > 7 || (major == 7 && minorOk && minor >= 4));
  if (!usable) return static_cast<int>(MessageCode::kTARNORRERYVersionMismatch);
  return isToolVersionAllowedForSecurityState()
             ? 0
             : static_cast<int>(MessageCode::kORRERYVersionMismatchInHighSecurityMode);
}

bool CTarnOrreryAdapter::isToolVersionAllowedForSecurityState() {
  QString state;
  if (!m_risAdapter || m_risAdapter->getMiraSecurityState(state) != 0) return true;
  if (state.compare(QLatin1String("Production"), Qt::CaseInsensitive) == 0) return true;
  return VersionNumber(m_toolVersion) >= kCredentialsVersion;
}

bool CTarnOrreryAdapter::isDebrandedToolStaged(const QString& directory) {
  QStringList versions;
  return CGlobal::readOrreryVersion(directory, versions) ==
         static_cast<int>(MessageCode::kORRERYDebrandedVersion);
}

bool CTarnOrreryAdapter::compareTARNORRERYFiles() {
  LogInfo(QStringLiteral("In CTarnOrreryAdapter::compareTARNORRERYFiles():%1\n").arg(logTimeText()));
  // The kit's files may lie at the top, in x64 or in x64/rest.
  const QString x64 = x64Directory();
  QStringList present;
  for (const QString& directory : {m_stagingDirectory, x64, QDir(x64).filePath(umtool::ORRERY_REST_DIR)})
    present << QDir(directory).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  for (const QString& name : m_toolKitFiles) {
    LogInfo(QStringLiteral("Orrery Files : %1\n").arg(name));
    if (!present.contains(name, Qt::CaseInsensitive)) return true;
  }
  return false;
}

bool CTarnOrreryAdapter::findBundleXmlPath(const QString& directory, QString& path) {
  const QStringList found = QDir(directory).entryList(
      {umtool::ORRERY_BUNDLE_XML_PATTERN}, QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Unsorted);
  if (found.isEmpty()) return false;
  path = QDir(directory).absoluteFilePath(found.first());
  return true;
}

bool CTarnOrreryAdapter::findBundleXml(const QString& directory) {
  QString path;
  if (findBundleXmlPath(directory, path)) return false;
  LogError(QStringLiteral("Bundle XML file is not found in this ISO; ISO is not a valid Sheaf"));
  return true;
}

int CTarnOrreryAdapter::getBundleVersion(QString& version) {
  QString path;
  if (!findBundleXmlPath(m_sourcePath, path)) {
    LogError(QStringLiteral("Bundle XML file is not found in this ISO; ISO is not a valid Sheaf"));
    return 1;
  }
  const HSharedPtr document = CHIntent::fromXmlFile(path);
  if (!document) {
    LogError(QStringLiteral("Failed to read the contents of file %1").arg(path));
    return 1;
  }
  bool ok = false;
  const HSharedPtr element = document->getHIntent(QStringLiteral("version"), ok);
  if (!ok || !element) {
    LogInfo(QStringLiteral("version field is empty in xml file %1").arg(path));
    return 1;
  }
  bool found = false;
  QString text = element->getString(QStringLiteral("value__attr"), found);
  const QString revision = element->getString(QStringLiteral("revision__attr"), found);
  if (!revision.isEmpty()) text += QLatin1Char(' ') + revision;
  version = text;
  LogInfo(QStringLiteral("Bundle XML file is : %1 and Sheaf version is : %2").arg(path, version), kBlackbox);
  return 0;
}

bool CTarnOrreryAdapter::getToolDatabaseDirectory(QString& directory) {
  directory = ToolDatabaseDirectory();
  return true;
}

bool CTarnOrreryAdapter::removeToolDbJournals(const QString& directory) {
  // The answer is the outcome of the last step taken, as callers have always read it.
  bool result = false;
  const QDir dir(directory);
  for (const QString& name : dir.entryList({umtool::ORRERY_DB_WAL_PATTERN, umtool::ORRERY_DB_SHM_PATTERN},
                                           QDir::Files | QDir::Hidden))
    result = QFile::remove(dir.filePath(name));
  for (const QString& name :
       dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks))
    result = removeToolDbJournals(dir.filePath(name));
  return result;
}

QString CTarnOrreryAdapter::toolLogDirectory(bool debranded) {
  return debranded ? CGlobal::hostPath(QStringLiteral("/var/log/orrery/localhost"))
                   : CGlobal::hostPath(QStringLiteral("/var/tarn/log/localhost"));
}

QString CTarnOrreryAdapter::installDetailsFilePath(bool debranded) {
  return QDir(toolLogDirectory(debranded)).absolutePath() + QLatin1Char('/') +
         (debranded ? umtool::ORRERY_INSTALL_DETAILS : umtool::ORRERY_INSTALL_DETAILS_LEGACY);
}

bool CTarnOrreryAdapter::removeInstallDetailsFile(bool debranded) {
  return !CGlobal::removeFile(installDetailsFilePath(debranded));
}
