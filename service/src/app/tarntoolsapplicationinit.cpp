// The initialisation of the product's name spaces on the controller: the current
// provider's settings backup or defaults, the migration of an older provider with its
// settings carried over, the settings imports, and the log record of the system.
#include <QFile>
#include <QStringList>

#include "commandexecutor.h"
#include "constants/deploystates.h"
#include "constants/restconstants.h"
#include "global.h"
#include "logger.h"
#include "risadapter.h"
#include "risinterface.h"
#include "sametext.h"
#include "serviceexecutorsource.h"
#include "support/fixedhostpath.h"
#include "tarntoolsapplication.h"
#include "tarntoolsns.h"
#include "tarntoolssettingsns.h"

namespace {

const QString kSystemInventory = QStringLiteral("SystemInventory");
constexpr quill::FixedHostPath kBackup("/opt/quill/vital/backup_cfg.dat");
constexpr quill::FixedHostPath kSelfUpdateBackup("/opt/quill/tmp/backup_cfg_selfupdate.dat");
constexpr quill::FixedHostPath kOldProviderBackup("/opt/quill/tmp/backup_cfg.dat");
// The names the settings-backup exporter places: the first in /opt/quill/tmp, the
// second as /opt/quill/vital/backup_cfg.dat.
const QString kSelfUpdateBackupName = QStringLiteral("backup_cfg_selfupdate.dat");
const QString kBackupName = QStringLiteral("backup_cfg.dat");
constexpr int kAuditService = 7;
// A cell is padded to 99 characters and closed with a bar, which makes it as wide as the rule of
// 100 dashes. Longer text is not cut.
constexpr int kDetailsWidth = 100;

QString Real(const quill::FixedHostPath& path) { return QString::fromStdString(path.path()); }

// A null value leaves parameter_value out altogether, which is how importeverything is passed as a
// bare switch; an empty but non-null value would still be written.
HSharedPtr Parameter(const QString& name, const QString& value) {
  HSharedPtr record(new CHIntent(QStringLiteral("parameter")));
  record->setString(QStringLiteral("parameter_name"), name);
  if (!value.isNull()) record->setString(QStringLiteral("parameter_value"), value);
  return record;
}

// One cell of the details box: padded to the box's inner width and closed.
QString Cell(const QString& text) { return text.leftJustified(kDetailsWidth - 1, QLatin1Char(' ')) + "|"; }

}  // namespace

// Returns 0 only when a backup was imported. The value 1 also covers the cases where nothing was
// due or only defaults were written, so a caller cannot read it as a failure by itself; the
// on-demand gate ignores the result.
int CTARNTOOLSApplication::initialiseService(bool runByService) {
  const QString type = m_interface.getRootResourceType();
  // An unread type must stop here: an empty text matches neither spelling below and would fall
  // through to the migration, which removes the provider.
  if (type.isEmpty()) {
    LogInfo(QStringLiteral("Could not read provider type from Mira"));
    return 1;
  }

  if (type.contains(QLatin1String("2.5.6")) || type.contains(QLatin1String("2_5_6"))) {
    // The registered provider is this version's.
    const QString operationMode = m_interface.getString(NS_SETTINGS, QStringLiteral("OperationMode"));
    // Offline marks settings that still need initialising. With any other mode, or on kestrel, the
    // registered provider is left untouched.
    if (m_kestrel || !SameText(operationMode, "Offline")) return 1;
    if (QFile::exists(Real(kBackup))) {
      LogInfo(QStringLiteral("Importing settings from backup"));
      m_interface.setString(NS_SETTINGS, QStringLiteral("RequestStatus"),
                            DeployStateName(DeployState::kIdle));
      const int imported =
          importSettingsFromBackup(runByService, &m_interface, &m_adapter, m_kestrel, Real(kBackup), false);
      // A failed import leaves this write out, so a later call that still reads Offline tries the
      // import again.
      if (imported == 0)
        m_interface.setString(NS_SETTINGS, QStringLiteral("OperationMode"), QStringLiteral("Online"));
      return imported;
    }
    CTarnToolsNS root;
    // Both default pages must be written before the mode goes Online. If either write fails the
    // method returns first, and the next call that reads Offline starts over.
    if (m_adapter.putDefaultRootNameSpace(root) != 0) {
      LogError(QStringLiteral("Failed to initiate TarnToolsNS"));
      return 1;
    }
    CTarnToolsSettingsNS settings;
    if (m_adapter.putDefaultSettings(settings) != 0) {
      LogError(QStringLiteral("Failed to initiate TarnToolsSettingsNS"));
      return 1;
    }
    // The default page says Offline as well: left so, every later pass would write the
    // defaults again over the administrator's Mode and interval. Online ends that here,
    // as a successful backup import does.
    m_interface.setString(NS_SETTINGS, QStringLiteral("OperationMode"), QStringLiteral("Online"));
    return 1;
  }

  // An older provider: carry its settings over to a fresh registration.
  const bool selfUpdate = m_interface.hasProperty(NS_ROOT, QStringLiteral("IsSelfUpdate")) &&
                          m_interface.getBool(NS_ROOT, QStringLiteral("IsSelfUpdate"));
  LogInfo(QStringLiteral("Self Update flag on RIS is %1").arg(selfUpdate ? 1 : 0));
  const QString serviceVersion = m_interface.hasProperty(NS_ROOT, QStringLiteral("ServiceVersion"))
                                     ? m_interface.getString(NS_ROOT, QStringLiteral("ServiceVersion"))
                                     : QString();
  // The backup the import below takes when there is no self-update backup.
  const bool belowRelease25 = isVersionBelow25(serviceVersion);
  // For example, 2.4.0 takes the backup in /opt/quill/tmp when that file exists, while 2.5.1 takes
  // the one in /opt/quill/vital. A missing ServiceVersion is an empty text, which counts as below
  // 2.5.
  QString backup =
      belowRelease25 && QFile::exists(Real(kOldProviderBackup)) ? Real(kOldProviderBackup) : Real(kBackup);

  // Removing the provider removes its settings with it: make sure a backup of them exists
  // first, and keep the provider when none can be written.
  QString exportName;
  // A self update exports afresh even if an earlier file is there. Otherwise an export is made
  // only when neither of the files the import could use exists.
  if (selfUpdate)
    exportName = kSelfUpdateBackupName;
  else if (!QFile::exists(Real(kSelfUpdateBackup)) && !QFile::exists(backup))
    exportName = kBackupName;
  if (!exportName.isEmpty()) {
    // The exporter is given a bare name, so the full path it ends up at is worked out here for the
    // existence test.
    const QString written = selfUpdate ? Real(kSelfUpdateBackup) : Real(kBackup);
    if (CServiceExecutorSource::current().exportSettingsBackup(runByService, exportName, &m_interface) != 0 ||
        !QFile::exists(written)) {
      LogError(QStringLiteral("Unable to export the settings to %1 before the provider migration; the Quill "
                              "external provider is kept")
                   .arg(written));
      return 1;
    }
    if (!selfUpdate) backup = written;
  }

  LogInfo(QStringLiteral("Provider Migration: Removing Quill external provider"));
  // Up to this call each early return leaves the provider registered; after it the settings exist
  // only in the backup file.
  const int removed = m_adapter.deregisterProvider();
  if (removed != 0) {
    LogError(QStringLiteral("Failed to remove the Quill external Provider"));
    return removed;
  }
  LogInfo(QStringLiteral("Successfully removed Quill external Provider"));
  // Done before the import, so that it does not work with values read from the provider just
  // removed.
  for (const QString& key : {NS_ROOT, NS_SETTINGS, kSystemInventory}) m_interface.invalidateNameSpace(key);
  LogInfo(QStringLiteral("Importing settings from backup"));

  // The file decides here, not the selfUpdate flag: a self-update backup left from earlier is
  // preferred to the other one, which is why the export test above looks for it too.
  if (QFile::exists(Real(kSelfUpdateBackup))) {
    const int imported = importSettingsFromBackup(runByService, &m_interface, &m_adapter, m_kestrel,
                                                  Real(kSelfUpdateBackup), false);
    // Cleared after the import and whatever its result, so a value the import may have written
    // does not remain.
    m_interface.setBool(NS_ROOT, QStringLiteral("IsSelfUpdate"), false);
    return imported;
  }
  if (belowRelease25) LogInfo(QStringLiteral("Provider version is lower than 250"));
  return importSettingsFromBackup(runByService, &m_interface, &m_adapter, m_kestrel, backup, false);
}

// Hands the import command to an executor from the current source and returns its result, or 1
// when none is made. An exception from the factory passes through to the caller.
int CTARNTOOLSApplication::importSettingsFromBackup(bool runByService, CRISInterface* risInterface,
                                                    CRISAdapter* risAdapter, bool kestrel,
                                                    const QString& backupPath, bool importEverything) {
  QList<HSharedPtr> parameters{Parameter(QStringLiteral("FILENAME"), backupPath)};
  if (importEverything) parameters << Parameter(QStringLiteral("importeverything"), QString());
  // The braces fill Flags in declaration order: silent is true and queuedMode is false.
  const QSharedPointer<CCommandExecutor> executor = CServiceExecutorSource::current().createExecutor(
      risAdapter, risInterface, {runByService, kestrel, true, false}, CommandId::kImportConfig, parameters);
  int result = 1;
  if (!executor)
    LogInfo(QStringLiteral("Unable to create import command executor object"));
  else
    result = executor->execute();
  if (result != 0) LogInfo(QStringLiteral("Unable to import settings from backup"));
  return result;
}

// Imports the file left in the config directory, with everything in it, only when the root name
// space cannot be read. Returns 1 when no import was tried.
int CTARNTOOLSApplication::restoreInstallingSettingsBackup(bool runByService, CRISInterface* risInterface,
                                                           CRISAdapter* risAdapter, bool kestrel) {
  const QString path =
      CGlobal::applicationDirectory().absolutePath() + QStringLiteral("/../config/backup_cfg_installing.dat");
  if (!QFile::exists(path)) return 1;
  int result = 1;
  if (!risAdapter->isRootNameSpaceReadable())
    result = importSettingsFromBackup(runByService, risInterface, risAdapter, kestrel, path, true);
  // Removed whether the import succeeded, failed or was not needed, so the file is not applied
  // again on a later start.
  CGlobal::removeFile(path);
  return result;
}

bool CTARNTOOLSApplication::isVersionBelow25(const QString& version) const {
  const QStringList fields = version.split(QLatin1Char('.'));
  // A missing or non-numeric field counts as 0, so an empty version gives 0.0 and is reported as
  // below 2.5.
  const auto number = [&](int index) { return fields.size() > index ? fields.at(index).toInt() : 0; };
  const int major = number(0);
  const int minor = number(1);
  // The part after a dash is cut first, since toInt() would turn 3-17 into 0 instead of 3. This
  // field is only logged and does not affect the answer.
  const int submajor = fields.size() > 2 ? fields.at(2).section(QLatin1Char('-'), 0, 0).toInt() : 0;
  LogInfo(QStringLiteral("major = %1 minor=%2 submajor=%3 ").arg(major).arg(minor).arg(submajor));
  return major < 2 || (major == 2 && minor < 5);
}

void CTARNTOOLSApplication::logSystemDetails() {
  QString cells;
  int generation = 0;
  float version = 0;
  // The controller cells and the operating system cells are gathered independently, so a failed
  // firmware read still lets the system be logged.
  if (m_adapter.getMiraFirmwareVersion(generation, version) == 0) {
    cells += Cell(QStringLiteral("|          %1: Mira%2").arg(QStringLiteral("MIRA Type")).arg(generation));
    cells += Cell(QStringLiteral("|          %1: %2")
                      .arg(QStringLiteral("Firmware Version"), QString::number(version, 'f', 2)));
  }
  QString osName;
  QString osVersion;
  if (CGlobal::isVMwareESXi(osName, osVersion)) {
    cells += Cell(QStringLiteral("|          %1: %2").arg(QStringLiteral("OS Name"), osName));
    cells += Cell(QStringLiteral("|          %1: %2").arg(QStringLiteral("OS Version"), osVersion));
  }
  // With neither source available no empty box is written.
  if (cells.isEmpty()) return;
  const QString rule(kDetailsWidth, QLatin1Char('-'));
  QUILL_LOG(CLogger::Info, QStringLiteral("OS and Mira details:\n") + rule + "\n" + cells + rule,
            kAuditService);
}
