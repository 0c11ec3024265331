// The host's security utility, its key work: the maker keys brought into the host's rpm
// key ring, the record of imported keys, and the import of an administrator's keys and
// key archives.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <vector>

#include "carriedfiles.h"
#include "constants/packagetoolconstants.h"
#include "global.h"
#include "logger.h"
#include "openpgpkey.h"
#include "securityutilitylinux.h"
#include "support/fixedhostpath.h"

namespace {

constexpr quill::FixedHostPath kImportedKeysFile("/opt/quill/.GPGimportkeys");
// Beside the imported-keys file, whose format the import-keys command and stored files
// rely on: "<installed key name> <long id>" a line.
constexpr quill::FixedHostPath kImportedKeyIdsFile("/opt/quill/.GPGimportkeyids");
constexpr int kToolTimeoutMs = 300000;
const QString kLookupCommand = RPM_PROGRAM + QLatin1Char(' ') + RPM_OPT_QUERY_ALL;

QString ImportedKeysPath() { return QString::fromStdString(kImportedKeysFile.path()); }
QString ImportedKeyIdsPath() { return QString::fromStdString(kImportedKeyIdsFile.path()); }

// The key file read by the product itself; false, with the reason logged, when it is not a
// readable version 4 public key.
bool ReadKeyFile(const QString& path, COpenPgpKey& key) {
  QFile file(path);
  QString reason;
  if (!file.open(QIODevice::ReadOnly))
    reason = QStringLiteral("it cannot be read");
  else if (COpenPgpKey::read(file.readAll(), key, reason))
    return true;
  LogError(QStringLiteral("The key file [%1] is refused: %2.").arg(path, reason));
  return false;
}

// A key file to import: its name and the directory that holds it.
struct KeyFile {
  QString name;
  QString directory;
};

std::vector<KeyFile> KeyFilesIn(const QString& directory, QDir::Filters extra = QDir::Filters()) {
  QDir dir(directory);
  dir.setNameFilters({QStringLiteral("*.pub"), QStringLiteral("*.PUB")});
  dir.setFilter(QDir::Files | QDir::NoDotAndDotDot | extra);
  dir.setSorting(QDir::Name | QDir::IgnoreCase);
  std::vector<KeyFile> files;
  for (const QString& name : dir.entryList()) files.push_back({name, directory});
  return files;
}

// The rpm key id of a key file: its name without ".pub", in lower case.
QString KeyIdOf(const QString& keyFile) {
  QString id = keyFile;
  id.remove(QStringLiteral(".pub"));
  return id.toLower();
}

// Lists the archive first: it is extracted only when every member is a plain file or a
// directory under a relative name without a ".." part. Links and absolute or climbing
// names could make the extraction write outside its directory; the host's tar may not
// refuse them itself.
bool ArchiveIsSafe(const QString& archivePath) {
  QByteArray names, verbose, error;
  qint32 namesExit = 1;
  qint32 verboseExit = 1;
  if (!CGlobal::runProcess(QString(), TAR_PROGRAM, {QStringLiteral("-tf"), archivePath}, names, error,
                           namesExit, kToolTimeoutMs) ||
      !CGlobal::runProcess(QString(), TAR_PROGRAM, {QStringLiteral("-tvf"), archivePath}, verbose, error,
                           verboseExit, kToolTimeoutMs) ||
      namesExit != 0 || verboseExit != 0)
    return false;
  const QStringList members = QString::fromLocal8Bit(names).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  const QStringList details = QString::fromLocal8Bit(verbose).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  if (members.size() != details.size()) return false;
  for (int i = 0; i < members.size(); ++i) {
    const QString& member = members.at(i);
    const QChar type = details.at(i).isEmpty() ? QChar() : details.at(i).at(0);
    if (member.startsWith(QLatin1Char('/')) ||
        member.split(QLatin1Char('/')).contains(QStringLiteral("..")) ||
        (type != QLatin1Char('-') && type != QLatin1Char('d'))) {
      LogError(QStringLiteral(
                   "The key archive %1 is refused: its member [%2] is absolute, holds a \"..\" part or is "
                   "not a plain file or directory. Nothing of it is extracted.")
                   .arg(archivePath, member));
      return false;
    }
  }
  return true;
}

// The packages "rpm -qa" lists, one trimmed line each; false when rpm did not run.
bool InstalledPackages(QStringList& lines) {
  QByteArray output, error;
  qint32 exitCode = 0;
  if (!CGlobal::runProcess(QString(), RPM_PROGRAM, {RPM_OPT_QUERY_ALL}, output, error, exitCode,
                           kToolTimeoutMs) ||
      exitCode != 0)
    return false;
  for (const QString& line : QString::fromLocal8Bit(output).split(QLatin1Char('\n')))
    lines.append(line.trimmed());
  return true;
}

// The installed key name of an rpm key id among the lines "rpm -qa" listed: a whole line,
// so that an id never matches inside another key's name.
bool InstalledKeyIn(const QStringList& lines, const QString& keyId, QString& keyName) {
  const QRegularExpression exact(
      QStringLiteral("^%1-%2-[0-9a-f]{8}$").arg(GPG_PUBKEY_PACKAGE, QRegularExpression::escape(keyId)));
  for (const QString& line : lines) {
    if (exact.match(line).hasMatch()) {
      keyName = line;
      return true;
    }
  }
  return false;
}

}  // namespace

bool CSecurityUtilityLinux::lookUpInstalledKey(const QString& keyId, QString& keyName) {
  QStringList lines;
  return !keyId.isEmpty() && InstalledPackages(lines) && InstalledKeyIn(lines, keyId, keyName);
}

int CSecurityUtilityLinux::importKnownKeys() {
  LogDebug(QStringLiteral("Import the known keys"));
  QString output;
  if (!runQuery(RPM_PROGRAM, {RPM_OPT_QUERY, GPG_PUBKEY_PACKAGE}, output)) return 1;
  LogDebug(QStringLiteral("command : [%1] output : [%2]")
               .arg(RPM_PROGRAM + QStringLiteral(" -q gpg-pubkey"), output));

  QStringList missing;
  QVector<const MakerKey*> missingKeys;
  for (const MakerKey& key : MakerKeys()) {
    const QRegularExpression installed(
        QStringLiteral("%1-%2-[a-zA-Z0-9]{8}")
            .arg(GPG_PUBKEY_PACKAGE, QRegularExpression::escape(key.shortId())));
    if (installed.match(output).hasMatch()) continue;
    missing.append(key.fileName());
    missingKeys.append(&key);
  }
  if (missing.isEmpty()) {
    LogInfo(QStringLiteral("All needed Keys are installed on the system, import not required."));
    return 0;
  }
  LogInfo(QStringLiteral("Keys [%1] are not installed on the system, will be imported.")
              .arg(missing.join(QStringLiteral(", "))));

  // all of the missing keys in one import, or none
  QStringList copies;
  bool copied = true;
  for (const QString& name : missing) {
    const QString source = CCarriedFiles::path(name);
    const QString target = CGlobal::tempDirectory().filePath(name);
    if (!CCarriedFiles::copyTo(name, target)) {
      LogError(QStringLiteral("Unable to copy source file [%1] to destnation [%2]").arg(source, target));
      copied = false;
      break;
    }
    LogDebug(QStringLiteral("Copied source file [%1] to destnation [%2]").arg(source, target));
    copies.append(target);
  }
  // each carried file must be the maker key it is named after
  QVector<COpenPgpKey> read(copies.size());
  for (int i = 0; copied && i < copies.size(); ++i) {
    if (!ReadKeyFile(copies.at(i), read[i])) {
      copied = false;
    } else if (read.at(i).longId() != missingKeys.at(i)->longId) {
      LogError(QStringLiteral("The key file [%1] holds the key %2, not the maker key %3; no key is imported.")
                   .arg(copies.at(i), read.at(i).longId(), missingKeys.at(i)->longId));
      copied = false;
    }
  }
  int result = 1;
  if (copied) {
    const QStringList arguments = QStringList{RPM_OPT_IMPORT} + copies;
    qint32 exitCode = 0;
    if (runQuery(RPM_PROGRAM, arguments, output, &exitCode)) {
      if (exitCode == 0) {
        result = 0;
        for (int i = 0; i < copies.size(); ++i) recordImportedKeyId(missingKeys.at(i)->keyName(), read.at(i));
      } else {
        LogError(QStringLiteral("command : [%1] failed with output : [%2]")
                     .arg((QStringList{RPM_PROGRAM} + arguments).join(QLatin1Char(' ')), output));
      }
    }
  }
  for (const QString& copy : copies) QFile::remove(copy);
  return result;
}

int CSecurityUtilityLinux::importKeysFromArchive(const QString& keyDirectory) {
  return importPublicKeys(keyDirectory);
}

int CSecurityUtilityLinux::importPublicKeys(const QString& keyDirectory) {
  // Archives are extracted into private directories of their own, never into the key
  // directory: their keys join the loose ones.
  QDir dir(keyDirectory);
  dir.setNameFilters({QStringLiteral("*.gz"), QStringLiteral("*.GZ")});
  dir.setFilter(QDir::Files | QDir::NoDotAndDotDot);
  dir.setSorting(QDir::Name | QDir::IgnoreCase);
  const QStringList archives = dir.entryList();
  if (archives.isEmpty())
    LogInfo(
        QStringLiteral("No collection of public keys found. Trying to update all individual keys available "
                       "in the location."));
  std::vector<KeyFile> keyFiles = KeyFilesIn(keyDirectory);
  std::vector<std::unique_ptr<QTemporaryDir>> extracted;
  for (const QString& archive : archives) {
    const QString archivePath = keyDirectory + QLatin1Char('/') + archive;
    std::unique_ptr<QTemporaryDir> target(
        new QTemporaryDir(CGlobal::tempDirectory().filePath(QStringLiteral("keyarchive.XXXXXX"))));
    QByteArray output, error;
    qint32 exitCode = 1;
    if (!target->isValid() || !ArchiveIsSafe(archivePath) ||
        !CGlobal::runProcess(
            QString(), TAR_PROGRAM,
            {QStringLiteral("-C"), target->path(), TAR_OPT_EXTRACT, archivePath, TAR_OPT_TOUCH}, output,
            error, exitCode, kToolTimeoutMs) ||
        exitCode != 0) {
      LogError(QStringLiteral(
          "Failed to open the TAR file to access the public keys. Verification of components might fail."));
      continue;
    }
    LogInfo(QStringLiteral("Successfully unzipped the %1 file").arg(archive));
    // only plain key files: a link the listing missed is not followed
    for (KeyFile& key : KeyFilesIn(target->path(), QDir::NoSymLinks)) keyFiles.push_back(std::move(key));
    extracted.push_back(std::move(target));
  }
  std::stable_sort(keyFiles.begin(), keyFiles.end(), [](const KeyFile& a, const KeyFile& b) {
    return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
  });
  if (keyFiles.empty()) {
    LogWarn(QStringLiteral("No Keys to import. Verification of components might have a problem."));
    return 1;
  }

  // drop the keys that are installed and recorded already
  const QStringList recorded = readImportedKeys();
  if (!recorded.isEmpty()) {
    // nothing is imported before this loop ends: one listing of the key ring serves every key
    QStringList installed;
    const bool listed = InstalledPackages(installed);
    for (auto key = keyFiles.begin(); key != keyFiles.end();) {
      QString keyName;
      const QString keyId = KeyIdOf(key->name);
      if (!listed || keyId.isEmpty() || !InstalledKeyIn(installed, keyId, keyName)) {
        LogError(QStringLiteral("The command [%1] did not run correctly.").arg(kLookupCommand));
      } else if (recorded.contains(keyName)) {
        // a key recorded before its long id was: the id joins the record now
        COpenPgpKey read;
        if (ReadKeyFile(key->directory + QLatin1Char('/') + key->name, read))
          recordImportedKeyId(keyName, read);
        LogInfo(QStringLiteral("Removed the key=[%1] from the list").arg(key->name));
        key = keyFiles.erase(key);
        continue;
      }
      ++key;
    }
  }
  if (keyFiles.empty()) {
    LogWarn(QStringLiteral("Found no new keys to import from the input set of public keys"));
    return 0;
  }

  // import what is new and record each key that went in
  int result = 1;
  for (const KeyFile& key : keyFiles) {
    QByteArray output, error;
    qint32 exitCode = 1;
    // a key the product cannot read would be installed without a known long id
    COpenPgpKey read;
    if (!ReadKeyFile(key.directory + QLatin1Char('/') + key.name, read) ||
        !CGlobal::runProcess(key.directory, RPM_PROGRAM, {RPM_OPT_IMPORT, key.name}, output, error, exitCode,
                             kToolTimeoutMs) ||
        exitCode != 0) {
      LogWarn(QStringLiteral(
                  "Failed to import the public key=[%1]. Verification of components might have a problem.")
                  .arg(key.name));
      continue;
    }
    LogInfo(QStringLiteral("Import of public key=[%1] has succeeded. Can proceed onto RPM verification using "
                           "updated public keys.")
                .arg(key.name));
    result = 0;
    QString keyName;
    if (!lookUpInstalledKey(KeyIdOf(key.name), keyName)) {
      LogError(QStringLiteral("The command [%1] did not run correctly.").arg(kLookupCommand));
    } else if (appendImportedKey(keyName)) {
      LogInfo(QStringLiteral("Successfully written key=[%1] into GPG key file").arg(keyName));
      recordImportedKeyId(keyName, read);
    } else {
      LogWarn(QStringLiteral("Failed to write the key=[%1] into GPG key file").arg(keyName));
    }
  }
  return result;
}

QStringList CSecurityUtilityLinux::readImportedKeys() {
  QString text;
  if (!CGlobal::readTextFile(text, ImportedKeysPath())) {
    LogInfo(QStringLiteral("Reading Contents from GPG file:%1 failed").arg(GPG_IMPORTED_KEYS_FILE));
    return QStringList();
  }
  QStringList keys = text.split(QLatin1Char(';'));
  // the maker's keys always count as recorded
  for (const MakerKey& key : MakerKeys()) {
    if (keys.contains(key.keyName())) continue;
    keys.append(key.keyName());
    appendImportedKey(key.keyName());
  }
  return keys;
}

bool CSecurityUtilityLinux::appendImportedKey(const QString& keyName) {
  QFile file(ImportedKeysPath());
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
  file.write((keyName + QLatin1Char(';')).toLocal8Bit());
  return true;
}

QVector<CSecurityUtilityLinux::RecordedKeyId> CSecurityUtilityLinux::readImportedKeyIds() {
  QVector<RecordedKeyId> records;
  QString text;
  if (!CGlobal::readTextFile(text, ImportedKeyIdsPath())) return records;
  static const QRegularExpression line(
      QStringLiteral("^(%1-([0-9a-f]{8})-[0-9a-f]{8}) ([0-9A-F]{8}(\\2))$").arg(GPG_PUBKEY_PACKAGE),
      QRegularExpression::CaseInsensitiveOption);
  for (const QString& entry : text.split(QLatin1Char('\n'))) {
    const QRegularExpressionMatch m = line.match(entry.trimmed());
    if (m.hasMatch()) records.append({m.captured(1), m.captured(3).toUpper()});
  }
  return records;
}

bool CSecurityUtilityLinux::recordImportedKeyId(const QString& keyName, const COpenPgpKey& key) {
  const QString longId = key.longId();
  if (!keyName.startsWith(GPG_PUBKEY_PACKAGE + QLatin1Char('-') + longId.right(8).toLower() +
                          QLatin1Char('-'))) {
    LogWarn(QStringLiteral("The key %1 is installed as [%2], which does not carry its id; packages it signed "
                           "are not known by their signer.")
                .arg(longId, keyName));
    return false;
  }
  const QVector<RecordedKeyId> records = readImportedKeyIds();
  QString text;
  for (const RecordedKeyId& r : records) {
    if (r.keyName == keyName && r.longId == longId) return true;
    text += r.keyName + QLatin1Char(' ') + r.longId + QLatin1Char('\n');
  }
  text += keyName + QLatin1Char(' ') + longId + QLatin1Char('\n');
  // never half-written: a torn record would lose every id it held
  QSaveFile file(ImportedKeyIdsPath());
  if (!file.open(QIODevice::WriteOnly) || file.write(text.toLocal8Bit()) < 0 || !file.commit()) {
    LogWarn(QStringLiteral("Failed to write the id of key=[%1] into %2").arg(keyName, ImportedKeyIdsPath()));
    return false;
  }
  if (QFile::exists(ImportedKeysPath()))
    QFile::setPermissions(ImportedKeyIdsPath(), QFile::permissions(ImportedKeysPath()));
  return true;
}

bool CSecurityUtilityLinux::isInstalledKey(const QString& keyName) {
  QStringList lines;
  return !keyName.isEmpty() && InstalledPackages(lines) && lines.contains(keyName);
}

QString CSecurityUtilityLinux::signerKeyName(const QString& longId) {
  for (const MakerKey& key : MakerKeys())
    if (key.longId == longId) return key.keyName();
  // A name recorded with two ids (or an id under two names) vouches for neither.
  QString name;
  const QVector<RecordedKeyId> records = readImportedKeyIds();
  for (const RecordedKeyId& r : records) {
    if (r.longId != longId) continue;
    if (!name.isEmpty() && name != r.keyName) return QString();
    name = r.keyName;
  }
  for (const RecordedKeyId& r : records)
    if (r.keyName == name && r.longId != longId) return QString();
  return name;
}
