// The import from a bundle image: the self-update gate, the attach and detach around
// the read, the configuration package's settings file, and the options a bundle may set.
#include "importconfigfromsheafcommandexecutor.h"

#include <QDir>
#include <QFileInfo>

#include "command.h"
#include "constants/deploystates.h"
#include "constants/restconstants.h"
#include "importconfigcommandexecutor.h"
#include "isomounter.h"
#include "logger.h"
#include "resultcodes.h"
#include "risinterface.h"
#include "securityutility.h"

namespace {

const QString kMediaType = QStringLiteral("DVD");
const char kConfigurationPackage[] = "tarnquill-1.0.1-*.linux.x86_64_conf";
const char kSettingsFile[] = "quill_cfg.dat";

// The image's settings are not checked against anything the product trusts, so they may
// carry only the administrator's options: no internal ones (a self-update list would
// open every one of them) and no staging directory, which the product later empties.
bool MayComeFromBundle(int optionId) {
  if (optionId == CCommand::kStagingDirectory || optionId == CCommand::kDirectDeploy) return false;
  return !CCommand::acceptInternalOption(optionId, QString(), true, true);
}

// The image is the only source: a link on it that leads out (to the host's own files) is
// taken for nothing there.
bool OnImage(const QString& path, const QString& mountPoint) {
  const QString image = QFileInfo(mountPoint).canonicalFilePath();
  const QString real = QFileInfo(path).canonicalFilePath();
  return !image.isEmpty() && !real.isEmpty() && (real == image || real.startsWith(image + QLatin1Char('/')));
}

}  // namespace

CImportConfigFromSHEAFCommandExecutor::CImportConfigFromSHEAFCommandExecutor(
    bool runByService, bool silent, CRISAdapter* risAdapter, CRISInterface* risInterface,
    const QList<HSharedPtr>& parameters, const QSharedPointer<CCommandExecutor>& setStep,
    const QSharedPointer<CSecurityUtility>& security)
    : CCommandExecutor(runByService, silent, risInterface),
      m_ris(risInterface),
      m_adapter(risAdapter),
      m_parameters(parameters),
      m_setExecutor(setStep),
      m_security(security) {
  CCommand::buildParameterTable(m_userOptions, m_internalOptions);
}

CImportConfigFromSHEAFCommandExecutor::~CImportConfigFromSHEAFCommandExecutor() = default;

bool CImportConfigFromSHEAFCommandExecutor::isCommandAllowed() {
  const QString state = m_ris->getString(NS_SETTINGS, QStringLiteral("RequestStatus"));
  const bool selfUpdate = m_ris->getBool(NS_ROOT, QStringLiteral("IsSelfUpdate"));
  if (selfUpdate && IsDeployState(state, DeployState::kInstalling)) return true;
  displayMessage(
      QStringLiteral("Current deploy status is %1. ImportConfig command is not allowed").arg(state), true,
      true, 0, 0);
  return false;
}

int CImportConfigFromSHEAFCommandExecutor::execute() {
  if (!isCommandAllowed()) return 1;
  displayMessage(QStringLiteral("Importing configuration settings"), true, true, 0, 0);
  const QString image = m_ris->getString(NS_SETTINGS, QStringLiteral("UriBaseline"));

  CIsoMounter mounter(m_adapter);
  QStringList mountPoints;
  const int mounted = mounter.mountImage(image, mountPoints, kMediaType);
  if (mounted != 0) {
    LogError(mounted == ResultCode::kVirtualMediaBusy
                 ? QStringLiteral("Unable to mount SHEAF because Mira virtual media is busy")
                 : QStringLiteral("Unable to mount SHEAF"));
    return mounted;
  }

  // From here on every path detaches the image again.
  const QString fileName = findSettingsFile(mountPoints);
  int result = 1;
  if (!fileName.isEmpty() && QFileInfo::exists(fileName) && !isCoveredBySignedLists(fileName)) {
    LogError(QStringLiteral(
                 "The settings file %1 of the bundle is not covered by its signed lists; it is not applied")
                 .arg(fileName));
  } else {
    result = CImportConfigCommandExecutor::applySettingsFile(
        *this, fileName,
        [this, &fileName](QList<HSharedPtr>& records) { return parseConfigFile(fileName, records); },
        *m_setExecutor);
  }

  LogInfo(QStringLiteral("Dismounting ISO\n"));
  if (mounter.unmountImage(kMediaType) != 0) LogInfo(QStringLiteral("Dismounting ISO failed\n"));
  return result;
}

bool CImportConfigFromSHEAFCommandExecutor::isCoveredBySignedLists(const QString& fileName) const {
  // The bundle root is the packages folder the configuration package lies in.
  const QFileInfo file(fileName);
  const QDir package = file.dir();
  QDir root = package;
  if (m_security.isNull() || !root.cdUp()) return false;
  return m_security->verifyListedBundleFile(root.path(),
                                            package.dirName() + QLatin1Char('/') + file.fileName()) == 0;
}

QString CImportConfigFromSHEAFCommandExecutor::findSettingsFile(const QStringList& mountPoints) {
  QString packages;
  QString image;
  for (const QString& mountPoint : mountPoints) {
    for (const QString& candidate :
         {mountPoint + QStringLiteral("/packages"), mountPoint + QStringLiteral("/tarn/swpackages")}) {
      if (QFileInfo(candidate).isDir() && OnImage(candidate, mountPoint)) {
        packages = candidate;
        image = mountPoint;
        break;
      }
    }
    if (!packages.isEmpty()) break;
  }
  if (packages.isEmpty()) return QString();
  QDir folder(packages);
  folder.setNameFilters({QLatin1String(kConfigurationPackage)});
  // Without QDir::CaseSensitive the wildcard ignores letter case; folders in listing order.
  folder.setFilter(QDir::Dirs | QDir::NoDotAndDotDot);
  folder.setSorting(QDir::Unsorted);
  const QStringList matches = folder.entryList();
  if (matches.isEmpty()) return QString();
  const QString file =
      packages + QLatin1Char('/') + matches.first() + QLatin1Char('/') + QLatin1String(kSettingsFile);
  if (QFileInfo::exists(file) && !OnImage(file, image)) {
    LogWarn(QStringLiteral("Config file %1 leads out of the SHEAF; it is not read").arg(file));
    return QString();
  }
  return file;
}

bool CImportConfigFromSHEAFCommandExecutor::parseConfigFile(const QString& fileName,
                                                            QList<HSharedPtr>& records) {
  // The value check's refusals reach the console whatever the silent flag says.
  if (!CImportConfigCommandExecutor::readSettingsFile(fileName, m_userOptions, m_internalOptions, false,
                                                      records))
    return false;
  QList<HSharedPtr> allowed;
  for (const HSharedPtr& record : records) {
    bool ok = false;
    const int id = int(record->getLongLong(QStringLiteral("parameter_index"), ok));
    if (MayComeFromBundle(id)) {
      allowed.append(record);
      continue;
    }
    LogWarn(QStringLiteral("Setting %1 of the bundle image is ignored: a bundle image may not set it")
                .arg(record->getString(QStringLiteral("parameter_name"), ok)));
  }
  records = allowed;
  return true;
}
