// The queued-update pass's ApplyUpdate items: download, checks, the product's own
// update, the component's configuration file, the installation and its result; and
// the two ApplyUpdate items a pass finds already in progress.
#include "applyupdateitem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextStream>

#include "constants/restconstants.h"
#include "constants/updateresults.h"
#include "constants/version.h"
#include "esxclirunner.h"
#include "global.h"
#include "install.h"
#include "logger.h"
#include "miraupdatetask.h"
#include "queueditem.h"
#include "resultcodes.h"
#include "risinterface.h"
#include "stagingdirectory.h"
#include "support/fixedhostpath.h"
#include "taskqueueport.h"

namespace {

using namespace queuedpass;

const QString kBuildLog = QStringLiteral("quillbuildversion.log");
constexpr int kResultLogBytes = 2048;
// A configuration file is small text; anything larger is not one.
constexpr int kLargestConfigurationBytes = 1024 * 1024;

// The three dotted parts of a version, as numbers (a part that is not a number is 0).
QList<qint64> VersionParts(const QString& version, int count) {
  const QStringList parts = version.split('.');
  QList<qint64> numbers;
  for (int i = 0; i < count; ++i) {
    bool ok = false;
    const qint64 value = i < parts.size() ? parts.at(i).toLongLong(&ok, 10) : 0;
    numbers.append(ok ? value : 0);
  }
  return numbers;
}

void Audit(const QString& text, int value, const QString& name, bool isEvent) {
  if (g_pLogger) g_pLogger->writeAuditRecord(text, value, name, isEvent, 3, 3);
}

// Component configuration files have a directory of their own: the product's own
// settings beside it (the no-signature-check allow file among them) stay out of reach.
constexpr quill::FixedHostPath kConfigurationDirectory("/opt/quill/config/components");

QString ConfigurationRoot() { return QString::fromStdString(kConfigurationDirectory.path()); }

bool Inside(const QString& path, const QString& root) {
  return !root.isEmpty() && root != QLatin1String("/") && (path == root || path.startsWith(root + '/'));
}

// The cleaned absolute path lies in one of the allowed directories.
bool IsUnder(const QString& path, const QString& stagingDirectory) {
  if (!QDir::isAbsolutePath(path)) return false;
  return Inside(path, QDir::cleanPath(ConfigurationRoot())) ||
         Inside(path, QDir::cleanPath(stagingDirectory));
}

// The same for the deepest existing directory on the way, every link resolved: no link
// may lead out before anything is created.
bool IsUnderCanonically(const QString& directory, const QString& stagingDirectory) {
  QString existing = directory;
  while (!QFileInfo::exists(existing) && existing != QDir::cleanPath(existing + QStringLiteral("/..")))
    existing = QDir::cleanPath(existing + QStringLiteral("/.."));
  const QString real = QFileInfo(existing).canonicalFilePath();
  const QString configurationRoot = QFileInfo(ConfigurationRoot()).canonicalFilePath();
  const QString stagingRoot = QFileInfo(stagingDirectory).canonicalFilePath();
  if (real.isEmpty()) return false;
  // A root not made yet is reached only by a way without links.
  auto within = [&](const QString& root, const QString& plainRoot) {
    if (!root.isEmpty()) return Inside(real, root);
    return Inside(directory, QDir::cleanPath(plainRoot)) && real == QDir::cleanPath(existing);
  };
  return within(configurationRoot, ConfigurationRoot()) || within(stagingRoot, stagingDirectory);
}

// An item this agent took and could not carry out.
CItemOutcome Failed(const QString& messageId) {
  CItemOutcome outcome;
  outcome.body = CQueuedItem::failedBody(messageId);
  outcome.result = ResultCode::kComponentFailed;
  outcome.failure = true;
  return outcome;
}

// An install the stop of the service cut short: what it did to the host is not known, so
// no result is reported. The item stays taken, as after a killed service, for the next
// pass's recovery to decide, and says why.
CItemOutcome CutByStop(const QString& fileName) {
  CItemOutcome outcome;
  outcome.stopped = true;
  outcome.body = CQueuedItem::body(
      QStringLiteral("InProgress"),
      kMarker + QStringLiteral("\nThe installation of %1 was cut by the stop of the service; its outcome is "
                               "not known")
                    .arg(fileName),
      QString());
  return outcome;
}

}  // namespace

QString CApplyUpdateItem::lastResultLog(const QString& text) {
  QByteArray bytes = text.toUtf8();
  int start = qMax(0, bytes.size() - kResultLogBytes);
  // Never begin inside a character: skip its continuation bytes.
  while (start < bytes.size() && (static_cast<unsigned char>(bytes.at(start)) & 0xC0) == 0x80) ++start;
  bytes = bytes.mid(start);
  const int zero = bytes.indexOf('\0');
  if (zero >= 0) bytes.truncate(zero);
  return QString::fromUtf8(bytes);
}

CItemOutcome CApplyUpdateItem::deployComponent(const HSharedPtr& item, qint64 timeLimitMs) {
  CItemOutcome outcome;
  bool ok = false;
  const HSharedPtr component = item ? item->getHIntent(QStringLiteral("component"), ok) : HSharedPtr();
  if (!ok || !component) {
    LogError(QStringLiteral("%1 entry is NULL").arg(QStringLiteral("component")));
    return Failed(QStringLiteral("UpdateBadParameter"));
  }
  LogInfo(QStringLiteral("Component Content  : %1").arg(CMIRAUpdateTask::textForLog(component)));
  if (!CQueuedItem::isUpdatableByAgent(component)) {
    LogInfo(QStringLiteral("Component state is set to %1, Component not to be updated by Agent")
                .arg(QStringLiteral("Exception")));
    return Failed(QStringLiteral("UpdateBadParameter"));
  }

  const QString fileName = Text(component, QStringLiteral("filename"));
  const QString parameters = Text(component, QStringLiteral("executionparameters"));
  m_pass.showInfo(QStringLiteral("Downloading component %1 to staging directory").arg(fileName), 7);
  const QString target = m_pass.stagingDirectory + QLatin1Char('/') + fileName;
  int downloaded = m_pass.tasks.downloadComponent(fileName, target);
  // The file runs only when it is the one the repository describes.
  if (downloaded == 0 && m_pass.tasks.verifyDownloadedComponent(component, target) != 0) {
    QFile::remove(target);
    m_pass.showError(
        QStringLiteral("The downloaded component %1 does not match the repository's record").arg(fileName));
    return Failed(QStringLiteral("UpdateInvalidFile"));
  }
  if (downloaded != 0) {
    m_pass.showError(QStringLiteral("Downloading component %1 to staging directory failed").arg(fileName));
    LogInfo(QStringLiteral("Component state is set to %1, Component download failed")
                .arg(QStringLiteral("Exception")));
    if (CStagingDirectory::isPlainFileName(fileName) && QFileInfo::exists(target) && !QFile::remove(target))
      LogInfo(QStringLiteral("Failed to delete partially downloaded file %1").arg(target));
    return Failed(QStringLiteral("UpdateRepositoryUnavailable"));
  }
  m_pass.showInfo(QStringLiteral("Downloading component %1 to staging directory successful").arg(fileName));

  if (!fileName.contains(QLatin1String(".zip"))) {
    m_pass.showError(QStringLiteral("The component is not a VMWARE component : %1").arg(fileName));
    Audit(QStringLiteral("%1 does not apply to VMWARE").arg(fileName), 0, QString(), false);
    return Failed(QStringLiteral("UpdateInvalidOS"));
  }

  QStringList words;
  if (!parameters.isEmpty()) {
    LogInfo(QStringLiteral("Execution Parameters is [%1]").arg(parameters));
    words = parameters.split(' ');
  } else {
    LogInfo(QStringLiteral("Execution Parameters is empty"));
  }

  const bool ownProduct = Text(component, QStringLiteral("name"))
                              .simplified()
                              .contains(QLatin1String("Quill"), Qt::CaseInsensitive);
  bool extracted = false;
  QString bundleName;
  QString bundleLocation;
  if (ownProduct) {
    LogInfo(QStringLiteral("Self Update is detected"));
    const QString available = Text(component, QStringLiteral("version")).simplified();
    // The product compares with itself as installed, not with a fixed version.
    const QString installed = QStringLiteral(QUILL_VERSION);
    LogInfo(QStringLiteral("Available version is %1 and Installed version is %2.").arg(available, installed));
    // Unpacked once: the build is read from the bundle that is then installed.
    m_pass.installer.setTimeLimit(timeLimitMs);
    extracted = m_pass.installer.extractComponent(m_pass.stagingDirectory, fileName, words, bundleName,
                                                  bundleLocation);
    if (m_pass.installer.cutByStop()) {
      m_pass.installer.discardExtracted();
      return CutByStop(fileName);
    }
    bool queryFailed = false;
    const bool newer = isNewerVersion(available, installed, bundleLocation, bundleName, &queryFailed);
    if (queryFailed || !newer) m_pass.installer.discardExtracted();
    if (queryFailed) {
      // Without the bundle's build the update cannot be judged: a failure, not an
      // update that was not needed.
      m_pass.showError(
          QStringLiteral("The build of component %1 could not be read; it is not installed").arg(fileName));
      return Failed(QStringLiteral("UpdateFailed"));
    }
    if (!newer) {
      const QString text =
          QStringLiteral("Component (%1) is already up to date. skipping the update").arg(fileName);
      outcome.body = CQueuedItem::body(QStringLiteral("Complete"), text, QStringLiteral("AlreadyUpToDate"));
      LogInfo(QStringLiteral("Component state to be set to %1").arg(QStringLiteral("Complete")));
      LogInfo(QStringLiteral("Component results set to %1").arg(QStringLiteral("AlreadyUpToDate")));
      m_pass.showInfo(text);
      Audit(text, 101, QStringLiteral("Application Log"), true);
      return outcome;
    }
    m_pass.names.setBool(NS_ROOT, QStringLiteral("IsSelfUpdate"), true);
  }

  const QString configuration = Text(component, QStringLiteral("configuration"));
  if (configuration.isEmpty()) {
    LogInfo(QStringLiteral("Component configuration is empty"));
  } else {
    QByteArray decoded = QByteArray::fromBase64(configuration.toUtf8());
    const int zero = decoded.indexOf('\0');
    if (zero >= 0) decoded.truncate(zero);
    const HSharedPtr record = CHIntent::fromJson(QString::fromUtf8(decoded));
    if (!record) {
      LogError(QStringLiteral("Component configuration data can not be converted to JSON data"));
    } else if (Text(record, QStringLiteral("Type")).compare(QLatin1String("File"), Qt::CaseInsensitive) !=
               0) {
      LogError(QStringLiteral("Only file variable type is supported for component configuration"));
    } else if (!writeComponentConfiguration(record)) {
      LogError(QStringLiteral("Component Configuration file generation failed."));
    }
  }

  m_pass.showInfo(
      QStringLiteral("Deploying component (%1) with parameters (%2)").arg(fileName, words.join(' ')), 7);
  QString log;
  QString resultId;
  int result = 0;
  if (ownProduct) {
    result = m_pass.installer.deployExtracted(m_pass.stagingDirectory, fileName,
                                              extracted ? bundleName : QString(), bundleLocation, words, log,
                                              resultId);
  } else {
    m_pass.installer.setTimeLimit(timeLimitMs);
    result = m_pass.installer.deployComponentFile(m_pass.stagingDirectory, fileName, words, log, resultId);
  }
  if (m_pass.installer.cutByStop()) {
    if (CInstall::writeComponentLog(fileName, log) == 1)
      LogWarn(QStringLiteral("Writing component log failed for component %1").arg(fileName));
    // Not finished by a hand-over either: the product that runs was not replaced.
    if (ownProduct) m_pass.names.setBool(NS_ROOT, QStringLiteral("IsSelfUpdate"), false);
    return CutByStop(fileName);
  }
  // A component that could not be installed (no bundle found in it, esxcli not started)
  // still names its failure, and keeps the marker where the installer wrote no log.
  if (result == ResultCode::kComponentFailed && resultId.isEmpty()) resultId = RESULT_UPDATE_FAILED;
  const QString state = CQueuedItem::taskStateForResult(result);
  outcome.body = CQueuedItem::body(state, log.isEmpty() ? kMarker : lastResultLog(log), resultId);
  outcome.result = result;
  LogInfo(QStringLiteral("Component state to be set to %1").arg(state));
  LogInfo(QStringLiteral("Component results set to %1").arg(resultId));
  if (CInstall::writeComponentLog(fileName, log) == 1)
    LogWarn(QStringLiteral("Writing component log failed for component %1").arg(fileName));
  // An installation that ran and failed is a failure of the pass too.
  outcome.failure = result == ResultCode::kComponentFailed || CQueuedItem::isFailedMessageId(resultId);
  outcome.rebootRequired = resultId.contains(QLatin1String("SystemResetRequired"), Qt::CaseInsensitive);
  m_pass.showInfo(QStringLiteral("Component (%1) deployment completed with (%2)").arg(fileName, resultId), 7);
  if (ownProduct && (result == ResultCode::kComponentFailed || CQueuedItem::isFailedMessageId(resultId))) {
    LogInfo(
        QStringLiteral("Setting isselfupdate flag to false as QUILL component went into exception state"));
    m_pass.names.setBool(NS_ROOT, QStringLiteral("IsSelfUpdate"), false);
  }
  return outcome;
}

bool CApplyUpdateItem::isNewerVersion(const QString& available, const QString& installed,
                                      const QString& location, const QString& fileName,
                                      bool* buildQueryFailed) {
  const QList<qint64> theirs = VersionParts(available, 3);
  const QList<qint64> ours = VersionParts(installed, 4);
  for (int i = 0; i < 3; ++i)
    if (theirs.at(i) != ours.at(i)) return theirs.at(i) > ours.at(i);
  return isNewerBuild(location, fileName, static_cast<int>(ours.at(3)), buildQueryFailed);
}

bool CApplyUpdateItem::isNewerBuild(const QString& location, const QString& fileName, int installedBuild,
                                    bool* queryFailed) {
  if (queryFailed) *queryFailed = true;
  LogInfo(QStringLiteral("component name and component path are %1, %2").arg(fileName, location));
  const QString logPath = m_pass.stagingDirectory + QLatin1Char('/') + kBuildLog;
  QFile::remove(logPath);
  const QStringList arguments{QStringLiteral("software"), QStringLiteral("sources"),
                              QStringLiteral("vib"),      QStringLiteral("get"),
                              QStringLiteral("-d"),       location + QLatin1Char('/') + fileName,
                              QStringLiteral("-n"),       QStringLiteral("quill")};
  const QString commandText = CEsxcliRunner::commandText(arguments);
  LogInfo(QStringLiteral("Executing the command (%1)").arg(commandText));
  QByteArray output;
  QByteArray error;
  qint32 exitCode = 0;
  const bool ran = CEsxcliRunner::runCaptured(CEsxcliRunner::Call::kQuery, m_pass.stagingDirectory, arguments,
                                              output, error, exitCode);
  QSaveFile file(logPath);
  if (file.open(QIODevice::WriteOnly)) {
    file.write(output);
    file.write(error);
    (void)file.commit();
  }
  if (!ran || exitCode != 0) {
    LogError(QStringLiteral("Failed to execute the command is : [%1]").arg(commandText));
    return false;
  }
  QString text;
  if (!CGlobal::readTextFile(text, logPath)) return false;
  const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("Version: *(.+)")).match(text);
  if (!match.hasMatch()) {
    LogError(QStringLiteral("Could not find version field in the command output"));
    return false;
  }
  if (queryFailed) *queryFailed = false;
  const QStringList pieces = match.captured(1).split('\n').first().split('-');
  bool ok = false;
  const int available = pieces.size() > 1 ? pieces.at(1).trimmed().toInt(&ok, 10) : 0;
  LogInfo(QStringLiteral("Available build number is %1 and current build number is %2")
              .arg(available)
              .arg(installedBuild));
  return available > installedBuild;
}

bool CApplyUpdateItem::writeComponentConfiguration(const HSharedPtr& configuration) {
  if (!configuration) return false;
  const QString fileName = Text(configuration, QStringLiteral("FileName"));
  const QString content = Text(configuration, QStringLiteral("Content"));
  // The controller names the file: only inside the product's configuration directory
  // or the staging directory, through no link, and no larger than a configuration file.
  const QString path =
      QDir::isAbsolutePath(fileName) ? CGlobal::hostPath(QDir::cleanPath(fileName)) : fileName;
  if (!IsUnder(path, m_pass.stagingDirectory) || content.toUtf8().size() > kLargestConfigurationBytes) {
    LogError(QStringLiteral("Component configuration file %1 is not in an allowed directory or too large")
                 .arg(fileName));
    return false;
  }
  const QString directory = QFileInfo(path).absolutePath();
  if (!IsUnderCanonically(directory, m_pass.stagingDirectory)) {
    LogError(QStringLiteral("Component configuration file %1 is not in an allowed directory or too large")
                 .arg(fileName));
    return false;
  }
  if (!QDir(directory).exists() && !CGlobal::createPath(QDir(directory), directory)) {
    LogError(QStringLiteral("Unable to create directory for generating component configuration files %1")
                 .arg(fileName));
    return false;
  }
  // Made now, the directory is checked again with every link resolved.
  if (!IsUnderCanonically(directory, m_pass.stagingDirectory) || QFileInfo(path).isSymLink()) {
    LogError(QStringLiteral("Component configuration file %1 is not in an allowed directory or too large")
                 .arg(fileName));
    return false;
  }
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
    LogError(QStringLiteral("Unable to open component configuration file for edit %1.").arg(fileName));
    return false;
  }
  QTextStream stream(&file);
  stream.setCodec("UTF-8");
  stream << content;
  stream.flush();
  if (!file.commit()) {
    LogError(QStringLiteral("Unable to open component configuration file for edit %1.").arg(fileName));
    return false;
  }
  return true;
}

CItemOutcome CApplyUpdateItem::finishSelfUpdateItem(const HSharedPtr& item) {
  CItemOutcome outcome;
  bool ok = false;
  const int handedOver = m_pass.returnCodeText.trimmed().toInt(&ok, 10);
  const int code = ok ? handedOver : 0;
  const QString log = CInstall::readComponentLog();
  // A failed self-update is reported as the failure it is.
  outcome.body = CQueuedItem::body(
      CQueuedItem::taskStateForResult(code), lastResultLog(log),
      code == ResultCode::kComponentFailed ? QStringLiteral("UpdateFailed") : QStringLiteral("Success"));
  m_pass.names.setBool(NS_ROOT, QStringLiteral("IsSelfUpdate"), false);
  m_pass.names.setInt(NS_ROOT, QStringLiteral("TARNORRERYPID"), 0);
  const QString fileName = Text(item, QStringLiteral("Filename"));
  if (CInstall::writeComponentLog(fileName, log) == 1)
    LogWarn(QStringLiteral("Writing compont log failed for component %1").arg(fileName));
  try {
    outcome.rebootAllowed = m_pass.names.getBool(NS_SETTINGS, QStringLiteral("RebootAllowed"));
  } catch (const std::exception& error) {
    // Without the setting the reboot choice the pass was made with stays.
    LogWarn(QStringLiteral("RebootAllowed could not be read: %1").arg(QString::fromUtf8(error.what())));
  }
  return outcome;
}

CItemOutcome CApplyUpdateItem::recoverInterruptedItem(const HSharedPtr& item) {
  CItemOutcome outcome;
  outcome.result = 1;
  if (Text(item, QStringLiteral("resultlog")).trimmed().startsWith(kMarker, Qt::CaseInsensitive)) {
    outcome.body = CQueuedItem::body(QStringLiteral("Exception"), QString(), QStringLiteral("UpdateFailed"));
    outcome.result = ResultCode::kComponentFailed;
  }
  return outcome;
}
