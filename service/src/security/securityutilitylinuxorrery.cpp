// The proof of the staged update-manager tool kit: the way its lists give, applied through
// the tool-kit proof policy at the stage and again before every later tool run.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "carriedfiles.h"
#include "constants/packagetoolconstants.h"
#include "constants/updatemanagertoolconstants.h"
#include "global.h"
#include "logger.h"
#include "messagecode.h"
#include "securityutilitylinux.h"
#include "toolkitproof.h"

namespace {

const QString kAggregateList = QStringLiteral("orrery_aggr_linux64.hash");
const QString kAggregateSignature = QStringLiteral("orrery_aggr_linux64.compsig");
const QString kHashOfHashes = QStringLiteral("orrery_linux64.hash");
const QString kHashOfHashesSignature = QStringLiteral("orrery_linux64.compsig");
// Where a bundle carries its signed lists, below its root.
const QString kBundleSignatureDir = QStringLiteral("assets/signature");
const QString kComputedHashOfHashes = QStringLiteral("quill-orrery.hash");

// Reads a signed list once and proves its signature over the bytes read, with a carried key
// read through a private copy (never a key that may have come with the bundle). The bytes
// proven are the bytes the caller parses. False, logged, when either fails.
bool ReadSignedList(const QString& listPath, const QString& signaturePath, const QString& keyName,
                    bool keyIsSubjectPublicKeyInfo, QByteArray& content) {
  QFile list(listPath);
  if (!list.open(QIODevice::ReadOnly)) {
    LogError(QStringLiteral("Unable to read the file %1").arg(QFileInfo(listPath).fileName()));
    return false;
  }
  content = list.readAll();
  const CCarriedFiles::PrivateCopy key(keyName, QStringLiteral("toolkey"));
  if (!key.isValid()) {
    LogError(QStringLiteral("The carried key %1 is not available; the update manager is not trusted")
                 .arg(keyName));
    return false;
  }
  return CGlobal::verifyHasSignatureOver(content, signaturePath, key.path(), keyIsSubjectPublicKeyInfo);
}

// A list of the staging directory, with the record copy of its carried key beside it.
bool ReadStagedSignedList(const QDir& staging, const QString& list, const QString& signature,
                          const QString& keyName, bool keyIsSubjectPublicKeyInfo, QByteArray& content) {
  CCarriedFiles::copyTo(keyName, staging.filePath(keyName));
  return ReadSignedList(staging.filePath(list), staging.filePath(signature), keyName,
                        keyIsSubjectPublicKeyInfo, content);
}

// One line of a checksum list in sha512sum's check form ("<128 hex digits>  <name>", or
// " *<name>" for the binary mode); false for any other line.
bool ParseChecksumLine(const QString& line, QString& checksum, QString& name) {
  static const QRegularExpression form(QStringLiteral("^([0-9A-Fa-f]{128}) [ *](.+)$"));
  const QRegularExpressionMatch match = form.match(line);
  if (!match.hasMatch()) return false;
  checksum = match.captured(1).toLower();
  name = match.captured(2);
  return true;
}

// Proves one staged kit file by the checksum a list gives it, with the log lines of the
// aggregate way. False when they differ.
bool ProvenByChecksum(CToolKitProof::KitFile& file, const QString& expected) {
  if (file.sha512.isEmpty() || expected.isEmpty() ||
      QString::fromLatin1(file.sha512).compare(expected, Qt::CaseInsensitive) != 0) {
    LogError(QStringLiteral("Verification failed for %1").arg(file.path));
    LogInfo(QStringLiteral("Command output=%1").arg(QString::fromLatin1(file.sha512)));
    LogInfo(QStringLiteral("Checksum available in agg hash=%1").arg(expected));
    return false;
  }
  LogInfo(QStringLiteral("Verification of %1 has succeeded").arg(file.path));
  file.proven = true;
  return true;
}

}  // namespace

int CSecurityUtilityLinux::verifyOrreryFiles(const QString& stagingDirectory) {
  return proveOrreryFiles(stagingDirectory, CToolKitProof::Time::kStage);
}

int CSecurityUtilityLinux::reverifyOrreryFiles(const QString& stagingDirectory) {
  return proveOrreryFiles(stagingDirectory, CToolKitProof::Time::kBeforeToolRun);
}

int CSecurityUtilityLinux::proveOrreryFiles(const QString& stagingDirectory, CToolKitProof::Time time) {
  // The build-information file names the naming: it picks the seven tool files, and the
  // key of the hash of hashes.
  QStringList versions;
  const bool newer = CGlobal::readOrreryVersion(stagingDirectory, versions) ==
                     static_cast<int>(MessageCode::kORRERYDebrandedVersion);
  CToolKitProof kit(stagingDirectory, newer);
  const QDir staging(stagingDirectory);
  int proven = 1;
  QString listName;
  if (QFile::exists(staging.filePath(kAggregateList))) {
    listName = kAggregateList;
    proven = verifyOrreryAggregateHash(kit);
  } else if (QFile::exists(staging.filePath(kHashOfHashes))) {
    listName = kHashOfHashes;
    proven = verifyOrreryHashOfHashes(kit);
  } else {
    const QStringList buildFiles =
        staging.entryList({umtool::ORRERY_BUILD_FILE_PATTERN},
                          QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
    m_stagingDirectory = stagingDirectory;
    const QStringList buildVersions = readOrreryBuildVersions(buildFiles);
    if (buildVersions.isEmpty()) {
      LogError(QStringLiteral(
                   "The TarnOrrery version cannot be determined at stagingDirectory=[%1]. Staging will fail.")
                   .arg(stagingDirectory));
      return 1;
    }
    proven = verifyOrreryVersions(kit, buildVersions, listName);
  }
  if (proven != 0) return 1;
  return kit.settle(time, listName);
}

QStringList CSecurityUtilityLinux::readOrreryBuildVersions(const QStringList& fileNames) {
  QStringList versions;
  for (const QString& name : fileNames) {
    const QStringList pieces = name.section(QLatin1Char('_'), 0, 0).split(QStringLiteral("orrery"));
    if (pieces.size() >= 2) versions.append(pieces.at(1));
  }
  return versions;
}

int CSecurityUtilityLinux::verifyOrreryVersions(CToolKitProof& kit, const QStringList& versions,
                                                QString& listName) {
  for (const QString& version : versions)
    if (verifyOrreryVersionChecksum(kit, version) == 0) {
      LogInfo(
          QStringLiteral("The verification of Orrery Files for version=[%1] has succeeded.").arg(version));
      listName = CARRIED_TOOL_LIST_FORMAT.arg(version);
      return 0;
    }
  return 1;
}

int CSecurityUtilityLinux::verifyOrreryVersionChecksum(CToolKitProof& kit, const QString& version) {
  if (version.isEmpty()) {
    LogError(QStringLiteral("The version string is empty. verification will fail."));
    return 1;
  }
  const QDir staging(m_stagingDirectory);
  const QString listName = CARRIED_TOOL_LIST_FORMAT.arg(version);
  // The staging copy is for the record; the check reads the carried list itself, never a
  // list that may have come with the bundle.
  if (!CCarriedFiles::copyTo(listName, staging.filePath(listName)))
    LogError(QStringLiteral("The SHA512 file=[%1] could not be copied").arg(listName));
  QByteArray list;
  if (!CCarriedFiles::read(listName, list)) {
    LogError(QStringLiteral(
                 "The SHA512 file=[%1] could not be located in stagingDirectory=[%2]. verification will "
                 "fail.")
                 .arg(listName, staging.filePath(listName)));
    return 1;
  }

  // Every line must be well formed, and name a file that matches it: each of the seven
  // tool files must be named. A named file this bundle does not stage is passed over.
  QStringList output;
  QStringList named;
  bool failed = false;
  QVector<CToolKitProof::KitFile*> matched;
  for (QString line : QString::fromUtf8(list).split(QLatin1Char('\n'))) {
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    if (line.isEmpty()) continue;
    QString checksum, name;
    if (!ParseChecksumLine(line, checksum, name)) {
      output << QStringLiteral("improperly formatted line: %1").arg(line);
      failed = true;
      continue;
    }
    named << name;
    CToolKitProof::KitFile* file = kit.listed(name);
    if (file == nullptr) {
      if (kit.toolFiles().contains(name)) {
        output << QStringLiteral("%1: FAILED open or read").arg(name);
        failed = true;
      }
      continue;
    }
    const bool same = QString::fromLatin1(file->sha512) == checksum;
    output << QStringLiteral("%1: %2").arg(name, same ? QStringLiteral("OK") : QStringLiteral("FAILED"));
    failed = failed || !same;
    if (same) matched.append(file);
  }
  for (const QString& tool : kit.toolFiles())
    if (!named.contains(tool)) {
      output << QStringLiteral("%1: not named").arg(tool);
      failed = true;
    }
  if (!failed) {
    for (CToolKitProof::KitFile* file : matched) file->proven = true;
    LogInfo(QStringLiteral("The SHA512 verification of version=[%1] has succeeded. Running verified Orrery.")
                .arg(version));
    return 0;
  }
  LogError(QStringLiteral("The SHA512 verification of version=[%1] has failed. Orrery not verified.")
               .arg(version));
  LogError(QStringLiteral("The Output of the Orrery verification command is [%1].")
               .arg(output.join(QLatin1Char('\n'))));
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

int CSecurityUtilityLinux::verifyOrreryAggregateHash(CToolKitProof& kit) {
  const QDir staging(kit.stagingDirectory());
  QByteArray bytes;
  if (!ReadStagedSignedList(staging, kAggregateList, kAggregateSignature, CARRIED_NEW_TOOL_KEY, true, bytes))
    return 1;
  const QString list = QString::fromUtf8(bytes);
  // The seven tool files first, in their order, each with its line.
  for (const QString& tool : kit.toolFiles()) {
    CToolKitProof::KitFile* file = kit.listed(tool);
    if (file == nullptr || file->sha512.isEmpty()) {
      LogError(QStringLiteral("Unable to generate sha512sum hash for %1").arg(tool));
      return 1;
    }
    if (!ProvenByChecksum(*file, findHashInList(list, tool))) return 1;
  }
  // Any other kit file the list names must match its line.
  for (CToolKitProof::KitFile& file : kit.files()) {
    if (file.proven) continue;
    const QString expected = findHashInList(list, file.listedAs);
    if (!expected.isEmpty() && !ProvenByChecksum(file, expected)) return 1;
  }
  return 0;
}

int CSecurityUtilityLinux::verifyOrreryHashOfHashes(CToolKitProof& kit) {
  const QDir staging(kit.stagingDirectory());
  const bool newer = kit.newNaming();
  QByteArray theirs;
  if (!ReadStagedSignedList(staging, kHashOfHashes, kHashOfHashesSignature,
                            newer ? CARRIED_NEW_TOOL_KEY : CARRIED_OLD_TOOL_KEY, newer, theirs))
    return 1;

  // The checksum lines of the seven files as sha512sum prints them, hashed once more as it
  // hashes its standard input ("<checksum>  -").
  QByteArray lines;
  QVector<CToolKitProof::KitFile*> seven;
  for (const QString& tool : kit.toolFiles()) {
    CToolKitProof::KitFile* file = kit.listed(tool);
    if (file == nullptr || file->sha512.isEmpty()) {
      LogError(QStringLiteral("Unable to generate quill-orrery.hash"));
      return 1;
    }
    lines += file->sha512 + "  " + tool.toUtf8() + '\n';
    seven.append(file);
  }
  const QByteArray ours = QCryptographicHash::hash(lines, QCryptographicHash::Sha512).toHex() + "  -\n";
  // The computed line is written to the staging directory for the record and compared as it
  // was worked out, not read back.
  QFile computed(staging.filePath(kComputedHashOfHashes));
  if (!computed.open(QIODevice::WriteOnly | QIODevice::Truncate) || computed.write(ours) < 0 ||
      !computed.flush()) {
    LogError(QStringLiteral("Unable to generate quill-orrery.hash"));
    return 1;
  }
  computed.close();
  if (ours.trimmed() != theirs.trimmed()) {
    LogError(
        QStringLiteral("Hash strings of Orrery files in Sheaf did not match with the hash strings carried by "
                       "Quill"));
    return 1;
  }
  for (CToolKitProof::KitFile* file : seven) file->proven = true;
  LogInfo(QStringLiteral("Verification of orrery hash has succeeded"));
  return 0;
}

int CSecurityUtilityLinux::verifyListedBundleFile(const QString& bundleRoot, const QString& relativePath) {
  const QDir lists(QDir(bundleRoot).filePath(kBundleSignatureDir));
  if (!QFile::exists(lists.filePath(kAggregateList))) {
    LogError(QStringLiteral("The bundle at %1 carries no signed aggregate list").arg(bundleRoot));
    return 1;
  }
  // Nothing is written into the bundle.
  QByteArray list;
  if (!ReadSignedList(lists.filePath(kAggregateList), lists.filePath(kAggregateSignature),
                      CARRIED_NEW_TOOL_KEY, true, list))
    return 1;
  const QString expected = findHashInList(QString::fromUtf8(list), relativePath);
  const QByteArray actual = CGlobal::sha512OfFile(QDir(bundleRoot).filePath(relativePath));
  if (expected.isEmpty() || actual.isEmpty() ||
      expected.compare(QString::fromLatin1(actual), Qt::CaseInsensitive) != 0) {
    LogError(QStringLiteral("Verification failed for %1").arg(relativePath));
    return 1;
  }
  LogInfo(QStringLiteral("Verification of %1 has succeeded").arg(relativePath));
  return 0;
}
