// The adapter's readers of what the tool leaves on the host beyond one run: the error
// code of its newest execution-details report, the removal of old reports, and the log
// collector whose archives are renamed and kept.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "constants/updatemanagertoolconstants.h"
#include "tarnorreryadapter.h"
#include "tarnorreryadapterprivate.h"

using namespace orreryadapter;

namespace {

constexpr int kGatherTimeoutMs = 300000;

const QRegularExpression& ArchiveName() {
  static const QRegularExpression re(umtool::ORRERY_ARCHIVE_NAME_PATTERN,
                                     QRegularExpression::MultilineOption);
  return re;
}

// Moves the kept tar.gz archives into the logs directory and keeps only the newest there.
void MoveToLogs(const QString& workDirectory, const QString& prefix) {
  const QString logs = KeptLogsDirectory();
  QDir().mkpath(logs);
  bool moved = true;
  const QStringList archives =
      QDir(workDirectory)
          .entryList({prefix + umtool::ORRERY_MOVED_ARCHIVE_SUFFIX}, QDir::Files | QDir::NoDotAndDotDot);
  for (const QString& name : archives) {
    const QString source = QDir(workDirectory).filePath(name);
    const QString target = QDir(logs).filePath(name);
    QFile::remove(target);
    if (QFile::copy(source, target))
      QFile::remove(source);
    else
      moved = false;
  }
  if (!moved)
    LogError(QStringLiteral("Gatherlogs copy failed\n"));
  else
    LogInfo(QStringLiteral("Gatherlogs copied to %1 directory successfully\n").arg(logs));
  QStringList kept = QDir(logs).entryList(
      {umtool::ORRERY_KEPT_ZIP_PATTERN, umtool::ORRERY_KEPT_TARGZ_PATTERN}, QDir::Files, QDir::Time);
  while (kept.size() > umtool::ORRERY_KEPT_ARCHIVES) QFile::remove(QDir(logs).filePath(kept.takeLast()));
}

// The execution-details reports, newest first, without the ignored names.
QStringList ExecutionDetailsNewestFirst(const QStringList& ignoredFiles) {
  QStringList names = QDir(ExecutionDetailsDirectory())
                          .entryList({umtool::ORRERY_EXECUTION_DETAILS_PATTERN}, QDir::Files, QDir::Time);
  for (const QString& ignored : ignoredFiles) names.removeAll(ignored);
  return names;
}

}  // namespace

QString CTarnOrreryAdapter::readExecutionError() { return readExecutionError(QStringList()); }

QString CTarnOrreryAdapter::readExecutionError(const QStringList& ignoredFiles) {
  const QStringList names = ExecutionDetailsNewestFirst(ignoredFiles);
  if (names.isEmpty()) return QString();
  const QString path = QDir(ExecutionDetailsDirectory()).absoluteFilePath(names.first());
  if (!QFileInfo::exists(path)) {
    LogInfo(QStringLiteral("ORRERY_Execution_Details xml file does not exists.\n"));
    return QString();
  }
  LogInfo(QStringLiteral("ORRERY_Execution_Details xml %1 exists.\n").arg(path));
  const HSharedPtr report = CHIntent::fromXmlFile(path);
  if (!report) {
    LogWarn(
        QStringLiteral("Error in reading the file or the file  %1 is not xml formatted file.\n").arg(path));
    return QString();
  }

  // A failure before the tool reached the hosts.
  bool ok = false;
  if (report->getBool(QStringLiteral("startuperror"), ok)) {
    const HSharedPtr error = RecordAt(report, QStringLiteral("errorreport"));
    if (!error) {
      LogInfo(QStringLiteral("<errorreport> element does not exist in file %1").arg(path));
      return QString();
    }
    return TextAt(error, QStringLiteral("errorcode"));
  }

  // The first local node that recorded an error gives it: later ones follow from it.
  const HSharedPtr nodes = RecordAt(report, QStringLiteral("noderesults"));
  if (!nodes) {
    LogInfo(QStringLiteral("<noderesults> element does not exist in file %1").arg(path));
    return QString();
  }
  for (const HSharedPtr& node : RecordsAt(nodes, QStringLiteral("node"))) {
    if (TextAt(node, QStringLiteral("name")).compare(umtool::ORRERY_LOCAL_NODE, Qt::CaseInsensitive) != 0)
      continue;
    const HSharedPtr error = RecordAt(node, QStringLiteral("error"));
    if (!error) {
      LogInfo(QStringLiteral("<error> element does not exist in file %1 for localhost node.").arg(path));
      continue;
    }
    return TextAt(error, QStringLiteral("code"));
  }
  return QString();
}

int CTarnOrreryAdapter::removeExecutionDetailsFiles() {
  int result = 0;
  const QDir directory(ExecutionDetailsDirectory());
  for (const QString& name : directory.entryList({umtool::ORRERY_EXECUTION_DETAILS_PATTERN}, QDir::Files)) {
    const QString path = directory.absoluteFilePath(name);
    if (QFileInfo::exists(path) && !CGlobal::removeFile(path)) result = 1;
  }
  return result;
}

bool CTarnOrreryAdapter::gatherlogs(const QString& prefix, bool useGivenDirectory, bool moveToLogs,
                                    const QString& directory, QString& archivePath, bool quillLogs,
                                    bool debugLogDirectory) {
  // Pick the script: the directory's when asked for and present, else the program's own.
  const QString givenDirectory = QDir(directory).absolutePath();
  const QString programDirectory = CGlobal::applicationDirectory().absolutePath();
  const QString givenScript = QDir(givenDirectory).filePath(umtool::ORRERY_GATHERLOGS_SCRIPT);
  const QString programScript = QDir(programDirectory).filePath(umtool::ORRERY_GATHERLOGS_SCRIPT);
  const bool givenExists = QFileInfo::exists(givenScript);
  const bool programExists = QFileInfo::exists(programScript);
  LogInfo(QStringLiteral("file exists %1\n").arg(givenExists ? 1 : 0));
  LogInfo(QStringLiteral("app file exists %1").arg(programExists ? 1 : 0));
  QString script, workDirectory;
  if (givenExists && useGivenDirectory) {
    script = givenScript;
    workDirectory = givenDirectory;
  } else if (programExists) {
    script = programScript;
    workDirectory = programDirectory;
  } else {
    LogWarn(QStringLiteral("Unable to collect logs ; gatherlogs file doesn't exist \n"));
    return false;
  }

  QStringList arguments;
  if (debugLogDirectory) {
    if (QFileInfo(ProductTempDirectory()).canonicalFilePath().isEmpty())
      LogInfo(QStringLiteral("TEMP path is empty passing %1 as debuglogdir to gatherlog").arg(directory));
    const QString debugLogs =
        CTarnOrreryAdapter::debugLogDirectory(directory) + QLatin1Char('/') + umtool::ORRERY_DEBUG_LOG_SUBDIR;
    LogInfo(QStringLiteral("Path for orrery debug log directory: %1").arg(debugLogs));
    arguments << umtool::ORRERY_OPT_DEBUGLOGDIR << debugLogs;
  }
  if (quillLogs) arguments << umtool::ORRERY_OPT_QUILLLOGS;
  LogInfo(QStringLiteral("In gatherlogs(); programName=%1 argList=%2")
              .arg(script, arguments.join(QLatin1Char(' '))));

  QByteArray output, error;
  qint32 exitCode = 0;
  if (!CGlobal::runProcess(workDirectory, script, arguments, output, error, exitCode, kGatherTimeoutMs)) {
    LogWarn(QStringLiteral("Error while running gatherlogs process"));
    return false;
  }

  // The archive must be a plain file of the work directory: the output cannot point
  // the rename anywhere else.
  const QRegularExpressionMatch match = ArchiveName().match(QString::fromUtf8(output));
  QDir work(workDirectory);
  const QFileInfo archive(match.hasMatch() ? work.filePath(match.captured(1)) : QString());
  if (!match.hasMatch() || !archive.isFile() || archive.isSymLink()) {
    LogWarn(QStringLiteral("Error while locating logs file \n"));
    return false;
  }
  const QString newName = prefix + QLatin1Char('_') + match.captured(1);
  work.remove(newName);
  work.rename(match.captured(1), newName);
  archivePath = work.absolutePath() + QLatin1Char('/') + newName;
  LogInfo(QStringLiteral("Logs file name: %1").arg(archivePath));

  if (moveToLogs) MoveToLogs(workDirectory, prefix);
  return true;
}
