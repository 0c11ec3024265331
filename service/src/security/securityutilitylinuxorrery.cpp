// The proof of the staged update-manager tool kit before it is run.
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include "carriedfiles.h"
#include "constants/packagetoolconstants.h"
#include "constants/updatemanagertoolconstants.h"
#include "global.h"
#include "logger.h"
#include "messagecode.h"
#include "securityutilitylinux.h"

namespace {

const QString kAggregateList = QStringLiteral("orrery_aggr_linux64.hash");
const QString kAggregateSignature = QStringLiteral("orrery_aggr_linux64.compsig");
const QString kHashOfHashes = QStringLiteral("orrery_linux64.hash");
const QString kHashOfHashesSignature = QStringLiteral("orrery_linux64.compsig");
// Where a bundle carries its signed lists, below its root.
const QString kBundleSignatureDir = QStringLiteral("assets/signature");
const QString kComputedHashOfHashes = QStringLiteral("quill-orrery.hash");
// sha512sum of one tool file.
constexpr int kChecksumTimeoutMs = 30000;

// The files found under x64/ of the staging directory, relative to it, in name order.
QStringList StagedX64Files(const QString& stagingDirectory) {
  QStringList found;
  QDirIterator it(QDir(stagingDirectory).filePath(umtool::ORRERY_X64_DIR),
                  QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) found.append(QDir(stagingDirectory).relativeFilePath(it.next()));
  found.sort();
  return found;
}

// The tool files that must be proven: the seven named ones, and every file under x64/
// besides (a file the tool loads or runs that no list names is not trusted).
QStringList StagedToolFiles(const QString& stagingDirectory, bool newNaming) {
  QStringList files = umtool::provenToolFiles(newNaming);
  for (const QString& name : StagedX64Files(stagingDirectory))
    if (!files.contains(name)) files.append(name);
  return files;
}

// Proves the signature of a list of the staging directory with a carried key. The key is
// read from the carried store through a private copy, never from a file that may have come
// with the bundle; the staging copy is for the record only.
bool SignedByCarriedKey(const QDir& staging, const QString& list, const QString& signature,
                        const QString& keyName, bool keyIsSubjectPublicKeyInfo) {
  CCarriedFiles::copyTo(keyName, staging.filePath(keyName));
  const CCarriedFiles::PrivateCopy key(keyName, QStringLiteral("toolkey"));
  if (!key.isValid()) {
    LogError(QStringLiteral("The carried key %1 is not available; the update manager is not trusted")
                 .arg(keyName));
    return false;
  }
  return CGlobal::verifyHasSignature(staging.filePath(list), staging.filePath(signature), key.path(),
                                     keyIsSubjectPublicKeyInfo);
}

}  // namespace

int CSecurityUtilityLinux::verifyOrreryFiles(const QString& stagingDirectory) {
  if (QFile::exists(QDir(stagingDirectory).filePath(kAggregateList)))
    return verifyOrreryAggregateHash(stagingDirectory);
  if (QFile::exists(QDir(stagingDirectory).filePath(kHashOfHashes)))
    return verifyOrreryHashOfHashes(stagingDirectory);
  const QStringList buildFiles =
      QDir(stagingDirectory)
          .entryList({QStringLiteral("*orrery*_b*.txt")}, QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden,
                     QDir::Name | QDir::IgnoreCase);
  m_stagingDirectory = stagingDirectory;
  const QStringList versions = readOrreryBuildVersions(buildFiles);
  if (versions.isEmpty()) {
    LogError(QStringLiteral(
                 "The TarnOrrery version cannot be determined at stagingDirectory=[%1]. Staging will fail.")
                 .arg(stagingDirectory));
    return 1;
  }
  return verifyOrreryVersions(versions);
}

QStringList CSecurityUtilityLinux::readOrreryBuildVersions(const QStringList& fileNames) {
  QStringList versions;
  for (const QString& name : fileNames) {
    const QStringList pieces = name.section(QLatin1Char('_'), 0, 0).split(QStringLiteral("orrery"));
    if (pieces.size() >= 2) versions.append(pieces.at(1));
  }
  return versions;
}

int CSecurityUtilityLinux::verifyOrreryVersions(const QStringList& versions) {
  for (const QString& version : versions)
    if (verifyOrreryVersionChecksum(version) == 0) {
      LogInfo(
          QStringLiteral("The verification of Orrery Files for version=[%1] has succeeded.").arg(version));
      return 0;
    }
  return 1;
}

int CSecurityUtilityLinux::verifyOrreryVersionChecksum(const QString& version) {
  if (version.isEmpty()) {
    LogError(QStringLiteral("The version string is empty. verification will fail."));
    return 1;
  }
  const QDir staging(m_stagingDirectory);
  const QString listName = CARRIED_TOOL_LIST_FORMAT.arg(version);
  // The staging copy is for the record; the check reads the carried list through a private
  // copy, never a list that may have come with the bundle.
  if (!CCarriedFiles::copyTo(listName, staging.filePath(listName)))
    LogError(QStringLiteral("The SHA512 file=[%1] could not be copied").arg(listName));
  const CCarriedFiles::PrivateCopy list(listName, QStringLiteral("toollist"));
  if (!list.isValid()) {
    LogError(QStringLiteral(
                 "The SHA512 file=[%1] could not be located in stagingDirectory=[%2]. verification will "
                 "fail.")
                 .arg(listName, staging.filePath(listName)));
    return 1;
  }
  QString listText;
  if (!CGlobal::readTextFile(listText, list.path())) return 1;
  // Every file under x64/ must be one the list names.
  for (const QString& file : StagedToolFiles(m_stagingDirectory, true))
    if (file.startsWith(umtool::ORRERY_X64_DIR + QLatin1Char('/')) &&
        findHashInList(listText, file).isEmpty()) {
      LogError(QStringLiteral("The SHA512 verification of version=[%1] has failed. Orrery not verified.")
                   .arg(version));
      LogError(QStringLiteral("The tool file %1 is not named in %2").arg(file, listName));
      return 1;
    }

  // --strict: a malformed line fails the check instead of being passed over.
  QByteArray output;
  qint32 exitCode = 0;
  const CGlobal::ProcessEnd end = CGlobal::runMergedProcess(
      m_stagingDirectory, QStringLiteral("sha512sum"),
      {QStringLiteral("--strict"), QStringLiteral("-c"), list.path()}, output, exitCode, kChecksumTimeoutMs);
  if (end == CGlobal::ProcessEnd::kFinished && exitCode == 0) {
    LogInfo(QStringLiteral("The SHA512 verification of version=[%1] has succeeded. Running verified Orrery.")
                .arg(version));
    return 0;
  }
  if (end != CGlobal::ProcessEnd::kFinished) {
    LogError(QStringLiteral(
                 "Reading of the SHA512SUM command output failed. verification failed for Orrery version "
                 "=[%1].")
                 .arg(version));
    return 1;
  }
  LogError(QStringLiteral("The SHA512 verification of version=[%1] has failed. Orrery not verified.")
               .arg(version));
  LogError(QStringLiteral("The Output of the Orrery verification command is [%1].")
               .arg(QString::fromLocal8Bit(output)));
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
  if (!SignedByCarriedKey(staging, kAggregateList, kAggregateSignature, CARRIED_NEW_TOOL_KEY, true)) return 1;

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

int CSecurityUtilityLinux::verifyOrreryHashOfHashes(const QString& stagingDirectory) {
  const QDir staging(stagingDirectory);
  QStringList versions;
  const bool newer = CGlobal::readOrreryVersion(stagingDirectory, versions) ==
                     static_cast<int>(MessageCode::kORRERYDebrandedVersion);
  if (!SignedByCarriedKey(staging, kHashOfHashes, kHashOfHashesSignature,
                          newer ? CARRIED_NEW_TOOL_KEY : CARRIED_OLD_TOOL_KEY, newer))
    return 1;

  // This list proves the seven tool files only: any other file under x64/ is refused.
  const QStringList proven = umtool::provenToolFiles(newer);
  for (const QString& file : StagedToolFiles(stagingDirectory, newer))
    if (!proven.contains(file)) {
      LogError(
          QStringLiteral("The tool file %1 is not covered by the signed hash list; the update manager is not "
                         "trusted")
              .arg(file));
      return 1;
    }

  // The checksum lines of the seven files, hashed once more as sha512sum hashes its
  // standard input ("<checksum>  -").
  QByteArray lines, error;
  qint32 exitCode = 0;
  const bool ran = CGlobal::runProcess(stagingDirectory, QStringLiteral("sha512sum"), proven, lines, error,
                                       exitCode, kChecksumTimeoutMs);
  // The computed line is written to the staging directory for the record and compared as
  // it was written, not read back.
  const QByteArray ours =
      QCryptographicHash::hash(lines + '\n', QCryptographicHash::Sha512).toHex() + "  -\n";
  QFile computed(staging.filePath(kComputedHashOfHashes));
  if (!ran || exitCode != 0 || !computed.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      computed.write(ours) < 0 || !computed.flush()) {
    LogError(QStringLiteral("Unable to generate quill-orrery.hash"));
    return 1;
  }
  computed.close();

  QString theirs;
  if (!CGlobal::readTextFile(theirs, staging.filePath(kHashOfHashes))) {
    LogError(QStringLiteral("Unable to read hash from %1").arg(kHashOfHashes));
    return 1;
  }
  if (QString::fromLatin1(ours).trimmed() == theirs.trimmed()) {
    LogInfo(QStringLiteral("Verification of orrery hash has succeeded"));
    return 0;
  }
  LogError(
      QStringLiteral("Hash strings of Orrery files in Sheaf did not match with the hash strings carried by "
                     "Quill"));
  return 1;
}

int CSecurityUtilityLinux::verifyListedBundleFile(const QString& bundleRoot, const QString& relativePath) {
  const QDir lists(QDir(bundleRoot).filePath(kBundleSignatureDir));
  if (!QFile::exists(lists.filePath(kAggregateList))) {
    LogError(QStringLiteral("The bundle at %1 carries no signed aggregate list").arg(bundleRoot));
    return 1;
  }
  // The carried key through a private copy; nothing is written into the bundle.
  const CCarriedFiles::PrivateCopy key(CARRIED_NEW_TOOL_KEY, QStringLiteral("toolkey"));
  if (!key.isValid() || !CGlobal::verifyHasSignature(lists.filePath(kAggregateList),
                                                     lists.filePath(kAggregateSignature), key.path(), true))
    return 1;
  QString list;
  if (!CGlobal::readTextFile(list, lists.filePath(kAggregateList))) {
    LogError(QStringLiteral("Unable to read the file %1").arg(kAggregateList));
    return 1;
  }
  const QString expected = findHashInList(list, relativePath);
  QFile file(QDir(bundleRoot).filePath(relativePath));
  QCryptographicHash hash(QCryptographicHash::Sha512);
  if (expected.isEmpty() || !file.open(QIODevice::ReadOnly) || !hash.addData(&file) ||
      expected.compare(QString::fromLatin1(hash.result().toHex()), Qt::CaseInsensitive) != 0) {
    LogError(QStringLiteral("Verification failed for %1").arg(relativePath));
    return 1;
  }
  LogInfo(QStringLiteral("Verification of %1 has succeeded").arg(relativePath));
  return 0;
}
