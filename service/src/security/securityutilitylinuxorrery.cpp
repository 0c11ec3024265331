// The proof of the staged update-manager tool kit before it is run.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include "carriedfiles.h"
#include "constants/packagetoolconstants.h"
#include "constants/updatemanagertoolconstants.h"
#include "global.h"
#include "logger.h"
#include "securityutilitylinux.h"

namespace {

const QString kAggregateList = QStringLiteral("orrery_aggr_linux64.hash");
const QString kAggregateSignature = QStringLiteral("orrery_aggr_linux64.compsig");
// sha512sum of one tool file.
constexpr int kChecksumTimeoutMs = 30000;

// The tool files that must be proven: the seven named ones, and every file under x64/
// besides (a file the tool loads or runs that no list names is not trusted).
QStringList StagedToolFiles(const QString& stagingDirectory, bool newNaming) {
  QStringList files = umtool::provenToolFiles(newNaming);
  const QString x64 = QDir(stagingDirectory).filePath(umtool::ORRERY_X64_DIR);
  QStringList found;
  QDirIterator it(x64, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) found.append(QDir(stagingDirectory).relativeFilePath(it.next()));
  found.sort();
  for (const QString& name : found)
    if (!files.contains(name)) files.append(name);
  return files;
}

}  // namespace

int CSecurityUtilityLinux::verifyOrreryFiles(const QString& stagingDirectory) {
  if (QFile::exists(QDir(stagingDirectory).filePath(kAggregateList)))
    return verifyOrreryAggregateHash(stagingDirectory);
  LogError(QStringLiteral("The proof of the staged update manager in %1 without its aggregate list is not "
                          "available in this build; it is not trusted")
               .arg(stagingDirectory));
  return 1;
}

QString CSecurityUtilityLinux::findHashInList(const QString& listText, const QString& fileName) {
  if (listText.isEmpty() || fileName.isEmpty()) return QString();
  const QStringList lines = listText.split(QLatin1Char('\n'));
  for (QString line : lines) {
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    const int blank = line.indexOf(QLatin1Char(' '));
    if (blank <= 0) continue;
    // sha512sum writes "<checksum>  <name>" (text mode) or "<checksum> *<name>" (binary)
    QString name = line.mid(blank + 1);
    if (name.startsWith(QLatin1Char(' ')) || name.startsWith(QLatin1Char('*'))) name.remove(0, 1);
    if (name == fileName) return line.left(blank);
  }
  return QString();
}

int CSecurityUtilityLinux::verifyOrreryAggregateHash(const QString& stagingDirectory) {
  const QDir staging(stagingDirectory);
  // The staging copy is for the record only: the check reads the key from the carried
  // store, never a file that may have come with the bundle.
  CCarriedFiles::copyTo(CARRIED_NEW_TOOL_KEY, staging.filePath(CARRIED_NEW_TOOL_KEY));
  QTemporaryDir scratch(CGlobal::tempDirectory().filePath(QStringLiteral("toolkey.XXXXXX")));
  const QString key = scratch.filePath(CARRIED_NEW_TOOL_KEY);
  if (!scratch.isValid() || !CCarriedFiles::copyTo(CARRIED_NEW_TOOL_KEY, key)) {
    LogError(QStringLiteral("The carried key %1 is not available; the update manager is not trusted")
                 .arg(CARRIED_NEW_TOOL_KEY));
    return 1;
  }
  if (!CGlobal::verifyHasSignature(staging.filePath(kAggregateList), staging.filePath(kAggregateSignature),
                                   key, true))
    return 1;

  QString list;
  if (!CGlobal::readTextFile(list, staging.filePath(kAggregateList))) {
    LogError(QStringLiteral("Unable to read the file %1").arg(kAggregateList));
    return 1;
  }
  const QStringList files = StagedToolFiles(stagingDirectory, true);
  for (const QString& file : files) {
    QByteArray output, error;
    qint32 exitCode = 0;
    // The name goes in as one argument; the staging directory is the child's own working
    // directory, never the process's.
    if (!CGlobal::runProcess(stagingDirectory, QStringLiteral("sha512sum"), {file}, output, error, exitCode,
                             kChecksumTimeoutMs) ||
        exitCode != 0 || output.trimmed().isEmpty()) {
      LogError(QStringLiteral("Unable to generate sha512sum hash for %1").arg(file));
      return 1;
    }
    const QString computed = QString::fromLatin1(output.trimmed()).section(QLatin1Char(' '), 0, 0);
    const QString expected = findHashInList(list, file);
    if (computed.isEmpty() || expected.isEmpty() || computed.compare(expected, Qt::CaseInsensitive) != 0) {
      LogError(QStringLiteral("Verification failed for %1").arg(file));
      LogInfo(QStringLiteral("Command output=%1").arg(computed));
      LogInfo(QStringLiteral("Checksum available in agg hash=%1").arg(expected));
      return 1;
    }
    LogInfo(QStringLiteral("Verification of %1 has succeeded").arg(file));
  }
  return 0;
}
