// The update-manager adapter: the tool kit's naming test and its log collector.
#include "tarnorreryadapter.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include "constants/orreryconstants.h"
#include "global.h"
#include "logger.h"
#include "messagecode.h"

namespace {

constexpr int kGatherTimeoutMs = 300000;
constexpr int kKeptArchives = 6;

// The collector names its archive on its output in one of these forms.
const QRegularExpression& ArchiveName() {
  static const QRegularExpression re(QStringLiteral(
      "(TARNORRERY_Logs_.+zip|TARNORRERY_Logs_.+tar.gz|ORRERY_QUILL_Logs_.+zip|ORRERY_QUILL_Logs_.+tar.gz)"));
  return re;
}

QString LogsDirectory() { return CGlobal::hostPath(QStringLiteral("/opt/quill/tmp/logs")); }

// Moves the kept tar.gz archives into the logs directory and keeps only the newest there.
void MoveToLogs(const QString& workDirectory, const QString& prefix) {
  const QString logs = LogsDirectory();
  QDir().mkpath(logs);
  bool moved = true;
  const QStringList archives = QDir(workDirectory)
                                   .entryList({prefix + QStringLiteral("_*ORRERY_QUILL_Logs_*.tar.gz")},
                                              QDir::Files | QDir::NoDotAndDotDot);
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
      {QStringLiteral("*_*ORRERY_QUILL_Logs_*.zip"), QStringLiteral("*_*ORRERY_QUILL_Logs_*.tar.gz")},
      QDir::Files, QDir::Time);
  while (kept.size() > kKeptArchives) QFile::remove(QDir(logs).filePath(kept.takeLast()));
}

}  // namespace

bool CTarnOrreryAdapter::isDebrandedToolStaged(const QString& directory) {
  QStringList versions;
  return CGlobal::readOrreryVersion(directory, versions) ==
         static_cast<int>(MessageCode::kORRERYDebrandedVersion);
}

bool CTarnOrreryAdapter::gatherlogs(const QString& prefix, bool useGivenDirectory, bool moveToLogs,
                                    const QString& directory, QString& archivePath, bool quillLogs,
                                    bool debugLogDirectory) {
  // Pick the script: the directory's when asked for and present, else the program's own.
  const QString givenDirectory = QDir(directory).absolutePath();
  const QString programDirectory = CGlobal::applicationDirectory().absolutePath();
  const QString givenScript = QDir(givenDirectory).filePath(ORRERY_GATHER_LOGS_SCRIPT);
  const QString programScript = QDir(programDirectory).filePath(ORRERY_GATHER_LOGS_SCRIPT);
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
    QString base = QFileInfo(CGlobal::hostPath(QStringLiteral("/opt/quill/tmp"))).canonicalFilePath();
    if (base.isEmpty()) {
      LogInfo(QStringLiteral("TEMP path is empty passing %1 as debuglogdir to gatherlog").arg(directory));
      base = directory;
    }
    const QString debugLogs = base + QStringLiteral("/orrery");
    LogInfo(QStringLiteral("Path for orrery debug log directory: %1").arg(debugLogs));
    arguments << QStringLiteral("--debuglogdir") << debugLogs;
  }
  if (quillLogs) arguments << QStringLiteral("-quilllogs");
  LogInfo(QStringLiteral("In gatherlogs(); programName=%1 argList=%2")
              .arg(script, arguments.join(QLatin1Char(' '))));

  QByteArray output, error;
  qint32 exitCode = 0;
  if (!CGlobal::runProcess(workDirectory, script, arguments, output, error, exitCode, kGatherTimeoutMs)) {
    LogWarn(QStringLiteral("Error while running gatherlogs process"));
    return false;
  }

  const QRegularExpressionMatch match = ArchiveName().match(QString::fromUtf8(output));
  if (!match.hasMatch()) {
    LogWarn(QStringLiteral("Error while locating logs file \n"));
    return false;
  }
  const QString newName = prefix + QLatin1Char('_') + match.captured(1);
  QDir work(workDirectory);
  work.remove(newName);
  work.rename(match.captured(1), newName);
  archivePath = work.absolutePath() + QLatin1Char('/') + newName;
  LogInfo(QStringLiteral("Logs file name: %1").arg(archivePath));

  if (moveToLogs) MoveToLogs(workDirectory, prefix);
  return true;
}
