// The queued-update pass's ApplyUpdate items: download, checks, the product's own
// update, the component's configuration file, the installation and its result; and
// the two ApplyUpdate items a pass finds already in progress.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextStream>

#include "constants/restconstants.h"
#include "constants/updateresults.h"
#include "constants/version.h"
#include "global.h"
#include "install.h"
#include "logger.h"
#include "miraqueuedupdateexecutor.h"
#include "miraqueuedupdateshared.h"
#include "miraupdatetask.h"
#include "resultcodes.h"
#include "risinterface.h"
#include "support/fixedhostpath.h"

namespace {

using namespace queuedpass;

// isNewerBuild writes the esxcli output to this file in the staging directory and reads the
// version back from it.
const QString kBuildLog = QStringLiteral("quillbuildversion.log");
// Counted in UTF-8 bytes, not characters, and taken from the end of the log by lastResultLog.
constexpr int kResultLogBytes = 2048;
// Ten minutes, the limit for the esxcli query in isNewerBuild.
constexpr int kBuildQueryTimeoutMs = 600000;
// A configuration file is small text; anything larger is not one.
constexpr int kLargestConfigurationBytes = 1024 * 1024;

// The three dotted parts of a version, as numbers (a part that is not a number is 0).
QList<qint64> VersionParts(const QString& version, int count) {
  const QStringList parts = version.split('.');
  QList<qint64> numbers;
  for (int i = 0; i < count; ++i) {
    bool ok = false;
    // Missing parts leave ok false and count as 0, and parts beyond count are ignored. With count
    // 3, "7.1" gives 7, 1, 0 and "2.x.5" gives 2, 0, 5.
    const qint64 value = i < parts.size() ? parts.at(i).toLongLong(&ok, 10) : 0;
    numbers.append(ok ? value : 0);
  }
  return numbers;
}

// Without a logger the record is dropped silently.
void Audit(const QString& text, int value, const QString& name, bool isEvent) {
  if (g_pLogger) g_pLogger->writeAuditRecord(text, value, name, isEvent, 3, 3);
}

// Component configuration files have a directory of their own: the product's own
// settings beside it (the no-signature-check allow file among them) stay out of reach.
constexpr quill::FixedHostPath kConfigurationDirectory("/opt/quill/config/components");

QString ConfigurationRoot() { return QString::fromStdString(kConfigurationDirectory.path()); }

// A plain text comparison. The added slash keeps sibling names apart: root "/tmp/stage" takes
// "/tmp/stage/a" but not "/tmp/stage2/a". An empty root or "/" takes nothing, as it would
// otherwise admit every absolute path.
bool Inside(const QString& path, const QString& root) {
  return !root.isEmpty() && root != QLatin1String("/") && (path == root || path.startsWith(root + '/'));
}

// The cleaned absolute path lies in one of the allowed directories.
bool IsUnder(const QString& path, const QString& stagingDirectory) {
  // Relative paths are refused because Inside compares text only. For the same reason the caller
  // has to clean the path first: a ".." left in it would not be resolved here.
  if (!QDir::isAbsolutePath(path)) return false;
  return Inside(path, QDir::cleanPath(ConfigurationRoot())) ||
         Inside(path, QDir::cleanPath(stagingDirectory));
}

// The same for the deepest existing directory on the way, every link resolved: no link
// may lead out before anything is created.
bool IsUnderCanonically(const QString& directory, const QString& stagingDirectory) {
  // Climbs one level at a time until something exists, at the latest where another step up changes
  // nothing. For /a/b/c with only /a present it ends at /a.
  QString existing = directory;
  while (!QFileInfo::exists(existing) && existing != QDir::cleanPath(existing + QStringLiteral("/..")))
    existing = QDir::cleanPath(existing + QStringLiteral("/.."));
  // canonicalFilePath is empty for a path that does not exist. For the directory that means
  // refusal; for a root it selects the stricter comparison below.
  const QString real = QFileInfo(existing).canonicalFilePath();
  const QString configurationRoot = QFileInfo(ConfigurationRoot()).canonicalFilePath();
  const QString stagingRoot = QFileInfo(stagingDirectory).canonicalFilePath();
  if (real.isEmpty()) return false;
  // A root not made yet is reached only by a way without links.
  auto within = [&](const QString& root, const QString& plainRoot) {
    // Both sides are resolved here, so a link inside the root that points elsewhere no longer
    // matches.
    if (!root.isEmpty()) return Inside(real, root);
    // If /opt/quill exists without its config folder, a target below /opt/quill/config/components
    // is compared as text, and /opt/quill must in addition be its own canonical path.
    return Inside(directory, QDir::cleanPath(plainRoot)) && real == QDir::cleanPath(existing);
  };
  return within(configurationRoot, ConfigurationRoot()) || within(stagingRoot, stagingDirectory);
}

}  // namespace

QString CMIRAQueuedUpdateExecutor::lastResultLog(const QString& text) {
  QByteArray bytes = text.toUtf8();
  // A log of 3000 bytes starts at 952, a log of 100 bytes at 0.
  int start = qMax(0, bytes.size() - kResultLogBytes);
  // Never begin inside a character: skip its continuation bytes.
  while (start < bytes.size() && (static_cast<unsigned char>(bytes.at(start)) & 0xC0) == 0x80) ++start;
  bytes = bytes.mid(start);
  const int zero = bytes.indexOf('\0');
  // The cut comes after the tail was chosen, so a zero byte earlier in the log has no effect,
  // while one inside the tail drops everything after it.
  if (zero >= 0) bytes.truncate(zero);
  return QString::fromUtf8(bytes);
}

// Carries out one component in order: download, verify, self-update check, configuration file,
// installation. Refusals before the installation set a failed result and return kComponentFailed.
// An own-product component that is already current returns 0 without installing; otherwise the
// installer's result is returned.
int CMIRAQueuedUpdateExecutor::deployComponent(const HSharedPtr& item) {
  bool ok = false;
  // A missing item leaves ok false, so it ends in the same refusal as an item without a component.
  const HSharedPtr component = item ? item->getHIntent(QStringLiteral("component"), ok) : HSharedPtr();
  if (!ok || !component) {
    LogError(QStringLiteral("%1 entry is NULL").arg(QStringLiteral("component")));
    setFailedResult(QStringLiteral("UpdateBadParameter"));
    return ResultCode::kComponentFailed;
  }
  LogInfo(QStringLiteral("Component Content  : %1").arg(CMIRAUpdateTask::textForLog(component)));
  if (!isUpdatableByAgent(component)) {
    LogInfo(QStringLiteral("Component state is set to %1, Component not to be updated by Agent")
                .arg(QStringLiteral("Exception")));
    setFailedResult(QStringLiteral("UpdateBadParameter"));
    return ResultCode::kComponentFailed;
  }

  const QString fileName = Text(component, QStringLiteral("filename"));
  const QString parameters = Text(component, QStringLiteral("executionparameters"));
  showInfo(QStringLiteral("Downloading component %1 to staging directory").arg(fileName), 7);
  const QString target = m_stagingDirectory + QLatin1Char('/') + fileName;
  // 0 means the file arrived. A failed download and a file that fails verification are kept apart
  // below, as UpdateRepositoryUnavailable and UpdateInvalidFile.
  int downloaded = m_taskClient->downloadComponent(fileName, target);
  // The file runs only when it is the one the repository describes.
  if (downloaded == 0 && m_taskClient->verifyDownloadedComponent(component, target) != 0) {
    QFile::remove(target);
    showError(
        QStringLiteral("The downloaded component %1 does not match the repository's record").arg(fileName));
    setFailedResult(QStringLiteral("UpdateInvalidFile"));
    return ResultCode::kComponentFailed;
  }
  if (downloaded != 0) {
    showError(QStringLiteral("Downloading component %1 to staging directory failed").arg(fileName));
    LogInfo(QStringLiteral("Component state is set to %1, Component download failed")
                .arg(QStringLiteral("Exception")));
    // target is built from the file name, so a name with path parts could make this delete
    // something outside the staging directory. Hence the name is checked before the file is
    // touched.
    if (CMIRAUpdateTask::isPlainFileName(fileName) && QFileInfo::exists(target) && !QFile::remove(target))
      LogInfo(QStringLiteral("Failed to delete partially downloaded file %1").arg(target));
    setFailedResult(QStringLiteral("UpdateRepositoryUnavailable"));
    return ResultCode::kComponentFailed;
  }
  showInfo(QStringLiteral("Downloading component %1 to staging directory successful").arg(fileName));

  if (!fileName.contains(QLatin1String(".zip"))) {
    showError(QStringLiteral("The component is not a VMWARE component : %1").arg(fileName));
    m_cumulativeFailure = true;
    Audit(QStringLiteral("%1 does not apply to VMWARE").arg(fileName), 0, QString(), false);
    setFailedResult(QStringLiteral("UpdateInvalidOS"));
    return ResultCode::kComponentFailed;
  }

  // The name decides whether this is a self-update, which brings the version check, sets
  // IsSelfUpdate and makes a failed installation clear it again.
  const bool ownProduct = Text(component, QStringLiteral("name"))
                              .simplified()
                              .contains(QLatin1String("Quill"), Qt::CaseInsensitive);
  if (ownProduct) {
    LogInfo(QStringLiteral("Self Update is detected"));
    const QString available = Text(component, QStringLiteral("version")).simplified();
    // The product compares with itself as installed, not with a fixed version.
    const QString installed = QStringLiteral(QUILL_VERSION);
    LogInfo(QStringLiteral("Available version is %1 and Installed version is %2.").arg(available, installed));
    // Must start as false: isNewerVersion writes it only when the first three version parts are
    // equal and the build has to be read from the bundle.
    bool queryFailed = false;
    const bool newer = isNewerVersion(available, installed, m_stagingDirectory, fileName, &queryFailed);
    if (queryFailed) {
      // Without the bundle's build the update cannot be judged: a failure, not an
      // update that was not needed.
      showError(
          QStringLiteral("The build of component %1 could not be read; it is not installed").arg(fileName));
      setFailedResult(QStringLiteral("UpdateFailed"));
      return ResultCode::kComponentFailed;
    }
    if (!newer) {
      const QString text =
          QStringLiteral("Component (%1) is already up to date. skipping the update").arg(fileName);
      // Being up to date counts as success, so the item is completed with its own result id and
      // IsSelfUpdate is left alone.
      setBody(QStringLiteral("Complete"), text, QStringLiteral("AlreadyUpToDate"));
      LogInfo(QStringLiteral("Component state to be set to %1").arg(QStringLiteral("Complete")));
      LogInfo(QStringLiteral("Component results set to %1").arg(QStringLiteral("AlreadyUpToDate")));
      showInfo(text);
      Audit(text, 101, QStringLiteral("Application Log"), true);
      return 0;
    }
    // Set before the installer starts. A failed installation clears it at the end of this method;
    // otherwise it stays set until finishSelfUpdateItem clears it.
    m_interface->setBool(NS_ROOT, QStringLiteral("IsSelfUpdate"), true);
  }

  QStringList words;
  if (!parameters.isEmpty()) {
    LogInfo(QStringLiteral("Execution Parameters is [%1]").arg(parameters));
    // A plain split at single spaces: two spaces in a row give an empty word, and quotes do not
    // hold words together.
    words = parameters.split(' ');
  } else {
    LogInfo(QStringLiteral("Execution Parameters is empty"));
  }

  const QString configuration = Text(component, QStringLiteral("configuration"));
  // The configuration is optional, and trouble with it is only logged: the component is installed
  // even when its file could not be decoded or written.
  if (configuration.isEmpty()) {
    LogInfo(QStringLiteral("Component configuration is empty"));
  } else {
    // The field holds Base64 of a JSON record. Bytes from the first zero on are dropped before
    // parsing, so a terminator sent along does not reach the JSON parser.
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

  showInfo(QStringLiteral("Deploying component (%1) with parameters (%2)").arg(fileName, words.join(' ')), 7);
  QString log;
  QString resultId;
  // The limit belongs to the item, while the installer object is shared by the whole pass, so it
  // is set anew before each installation.
  m_installer->setTimeLimit(m_itemTimeoutMs);
  const int result = m_installer->deployComponentFile(m_stagingDirectory, fileName, words, log, resultId);
  // A component that could not be installed (no bundle found in it, esxcli not started)
  // still names its failure, and keeps the marker where the installer wrote no log.
  if (result == ResultCode::kComponentFailed && resultId.isEmpty()) resultId = RESULT_UPDATE_FAILED;
  const QString state = taskStateForResult(result);
  // With an empty log the body keeps kMarker, the text recoverInterruptedItem looks for at the
  // start of resultlog. A real log is cut to its tail here, while the component log below gets all
  // of it.
  setBody(state, log.isEmpty() ? kMarker : lastResultLog(log), resultId);
  LogInfo(QStringLiteral("Component state to be set to %1").arg(state));
  LogInfo(QStringLiteral("Component results set to %1").arg(resultId));
  if (CInstall::writeComponentLog(fileName, log) == 1)
    LogWarn(QStringLiteral("Writing component log failed for component %1").arg(fileName));
  // An installation that ran and failed is a failure of the pass too.
  if (result == ResultCode::kComponentFailed || isFailedMessageId(resultId)) m_cumulativeFailure = true;
  // The flag is only ever raised here, so one component that needs a reset is enough and later
  // ones do not take it back.
  if (!m_cumulativeReboot && resultId.contains(QLatin1String("SystemResetRequired"), Qt::CaseInsensitive))
    m_cumulativeReboot = true;
  showInfo(QStringLiteral("Component (%1) deployment completed with (%2)").arg(fileName, resultId), 7);
  // Both the result code and the message id are asked, as in the failure check above, because
  // either can report the failure alone.
  if (ownProduct && (result == ResultCode::kComponentFailed || isFailedMessageId(resultId))) {
    LogInfo(
        QStringLiteral("Setting isselfupdate flag to false as QUILL component went into exception state"));
    m_interface->setBool(NS_ROOT, QStringLiteral("IsSelfUpdate"), false);
  }
  return result;
}

bool CMIRAQueuedUpdateExecutor::isNewerVersion(const QString& available, const QString& installed,
                                               const QString& location, const QString& fileName,
                                               bool* buildQueryFailed) {
  const QList<qint64> theirs = VersionParts(available, 3);
  // One part more than the other side: the fourth is the installed build, needed only for a tie.
  const QList<qint64> ours = VersionParts(installed, 4);
  for (int i = 0; i < 3; ++i)
    if (theirs.at(i) != ours.at(i)) return theirs.at(i) > ours.at(i);
  return isNewerBuild(location, fileName, static_cast<int>(ours.at(3)), buildQueryFailed);
}

bool CMIRAQueuedUpdateExecutor::isNewerBuild(const QString& location, const QString& fileName,
                                             int installedBuild, bool* queryFailed) {
  // Assumes failure from the start, so every early return below reports it without further code.
  // It is cleared once a version line has been found.
  if (queryFailed) *queryFailed = true;
  // Working copies for extractBundle; the command below uses them as they stand after that call.
  // Its result is not looked at, so the esxcli query decides whether the bundle could be read.
  QString name = fileName;
  QString path = location;
  // The folders present before unpacking. Comparing with this list afterwards lets the cleanup
  // remove just the new ones; hidden folders are listed too, so that they are neither missed nor
  // wrongly removed.
  const QStringList before = QDir(location).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
  (void)m_installer->extractBundle(name, path);
  LogInfo(QStringLiteral("component name and component path are %1, %2").arg(name, path));
  // The installer unpacks the component again, into the same folder: what this look
  // inside made goes once the build is read.
  struct Unpacked {
    QString location;
    QStringList before;
    // Being a destructor, this runs on every return below, the failed ones included.
    ~Unpacked() {
      for (const QString& entry : QDir(location).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
        if (!before.contains(entry)) (void)CGlobal::removeDirectoryTree(QDir(location).filePath(entry));
    }
  } unpacked{location, before};
  const QString logPath = m_stagingDirectory + QLatin1Char('/') + kBuildLog;
  // Without this, a log left by an earlier query could be read as the answer to this one if the
  // new file could not be written.
  QFile::remove(logPath);
  const QStringList arguments{QStringLiteral("software"), QStringLiteral("sources"),
                              QStringLiteral("vib"),      QStringLiteral("get"),
                              QStringLiteral("-d"),       path + QLatin1Char('/') + name,
                              QStringLiteral("-n"),       QStringLiteral("quill")};
  // For the log only. The process receives the separate arguments, so a space in the path does not
  // split it.
  const QString commandText = QStringLiteral("esxcli ") + arguments.join(' ');
  LogInfo(QStringLiteral("Executing the command (%1)").arg(commandText));
  QByteArray output;
  QByteArray error;
  qint32 exitCode = 0;
  const bool ran = CGlobal::runProcess(m_stagingDirectory, QStringLiteral("esxcli"), arguments, output, error,
                                       exitCode, kBuildQueryTimeoutMs);
  // Written before the exit code is judged, so the output of a failed query can still be read in
  // the staging directory.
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
  // The dot does not match a line break, so the capture ends with the line.
  const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("Version: *(.+)")).match(text);
  if (!match.hasMatch()) {
    LogError(QStringLiteral("Could not find version field in the command output"));
    return false;
  }
  if (queryFailed) *queryFailed = false;
  const QStringList pieces = match.captured(1).split('\n').first().split('-');
  bool ok = false;
  // The build is the piece after the first hyphen: "2.9.5-130" gives 130, which is newer than an
  // installed build 120. A missing or non-numeric piece counts as 0.
  const int available = pieces.size() > 1 ? pieces.at(1).trimmed().toInt(&ok, 10) : 0;
  LogInfo(QStringLiteral("Available build number is %1 and current build number is %2")
              .arg(available)
              .arg(installedBuild));
  return available > installedBuild;
}

// Checks the path first as text, then with links resolved, creates the directory if needed, checks
// again and only then writes. A false result leaves the target file as it was.
bool CMIRAQueuedUpdateExecutor::writeComponentConfiguration(const HSharedPtr& configuration) {
  if (!configuration) return false;
  const QString fileName = Text(configuration, QStringLiteral("FileName"));
  const QString content = Text(configuration, QStringLiteral("Content"));
  // The controller names the file: only inside the product's configuration directory
  // or the staging directory, through no link, and no larger than a configuration file.
  const QString path =
      QDir::isAbsolutePath(fileName) ? CGlobal::hostPath(QDir::cleanPath(fileName)) : fileName;
  // A relative file name is refused here too, since IsUnder takes absolute paths only. The size is
  // measured in UTF-8 because the file is written so; exactly 1048576 bytes still pass.
  if (!IsUnder(path, m_stagingDirectory) || content.toUtf8().size() > kLargestConfigurationBytes) {
    LogError(QStringLiteral("Component configuration file %1 is not in an allowed directory or too large")
                 .arg(fileName));
    return false;
  }
  const QString directory = QFileInfo(path).absolutePath();
  // Has to come before createPath, which could otherwise make directories on the far side of a
  // link. The directory is tested, not the file, because the file need not exist yet.
  if (!IsUnderCanonically(directory, m_stagingDirectory)) {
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
  if (!IsUnderCanonically(directory, m_stagingDirectory) || QFileInfo(path).isSymLink()) {
    LogError(QStringLiteral("Component configuration file %1 is not in an allowed directory or too large")
                 .arg(fileName));
    return false;
  }
  // QSaveFile writes to a temporary file and replaces the target on commit, so a write that fails
  // halfway does not leave a truncated configuration.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
    LogError(QStringLiteral("Unable to open component configuration file for edit %1.").arg(fileName));
    return false;
  }
  QTextStream stream(&file);
  // Without a codec the stream would use the locale's encoding, and the content could differ from
  // the bytes measured above.
  stream.setCodec("UTF-8");
  stream << content;
  // The stream has its own buffer; text still in it at commit would be missing from the file.
  stream.flush();
  if (!file.commit()) {
    LogError(QStringLiteral("Unable to open component configuration file for edit %1.").arg(fileName));
    return false;
  }
  return true;
}

// Closes the self-update that deployComponent began, using the return code handed to the executor.
// It returns 0 whatever that code was; the outcome is carried by the body.
int CMIRAQueuedUpdateExecutor::finishSelfUpdateItem(const HSharedPtr& item) {
  m_body->clear();
  bool ok = false;
  const int handedOver = m_returnCodeText.trimmed().toInt(&ok, 10);
  // Text that is empty or not a number counts as code 0.
  const int code = ok ? handedOver : 0;
  const QString log = CInstall::readComponentLog();
  // A failed self-update is reported as the failure it is.
  setBody(taskStateForResult(code), lastResultLog(log),
          code == ResultCode::kComponentFailed ? QStringLiteral("UpdateFailed") : QStringLiteral("Success"));
  // Takes back the flag deployComponent set, now that the result is in the body.
  m_interface->setBool(NS_ROOT, QStringLiteral("IsSelfUpdate"), false);
  m_interface->setInt(NS_ROOT, QStringLiteral("TARNORRERYPID"), 0);
  const QString fileName = Text(item, QStringLiteral("Filename"));
  if (CInstall::writeComponentLog(fileName, log) == 1)
    LogWarn(QStringLiteral("Writing compont log failed for component %1").arg(fileName));
  try {
    // Replaces the value given to the constructor with the current setting. getBool may throw, and
    // then the assignment does not take place.
    m_rebootAllowed = m_interface->getBool(NS_SETTINGS, QStringLiteral("RebootAllowed"));
  } catch (const std::exception& error) {
    // Without the setting the reboot choice the pass was made with stays.
    LogWarn(QStringLiteral("RebootAllowed could not be read: %1").arg(QString::fromUtf8(error.what())));
  }
  return 0;
}

// Judges an item by the log stored with it. If that still begins with kMarker, no installer log
// replaced it, and the item is recorded as failed with an empty log.
int CMIRAQueuedUpdateExecutor::recoverInterruptedItem(const HSharedPtr& item) {
  m_body->clear();
  if (Text(item, QStringLiteral("resultlog")).trimmed().startsWith(kMarker, Qt::CaseInsensitive)) {
    setBody(QStringLiteral("Exception"), QString(), QStringLiteral("UpdateFailed"));
    return ResultCode::kComponentFailed;
  }
  // Reached when the stored log does not begin with the marker: the body has been cleared and no
  // result is set.
  return 1;
}
