// The host's security utility: the administrator's key import into the rpm key ring with
// its record of imported keys, and the pinned-key check of detached GPG signatures.
#include "securityutilitylinux.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "global.h"
#include "logger.h"
#include "support/fixedhostpath.h"

namespace {

constexpr quill::FixedHostPath kImportedKeysFile("/opt/quill/.GPGimportkeys");
const QString kImportedKeysName = QStringLiteral(".GPGimportkeys");
const QString kExtractListing = QStringLiteral("outfile.txt");
const QString kKeyLookupFile = QStringLiteral("outfile_rpm_check_grep_signature.txt");
// gpg of a key import or a check: as long as the other host-tool queries may take.
constexpr int kGpgTimeoutMs = 300000;

QStringList FilesMatching(const QString& directory, const QStringList& filters) {
  QDir dir(directory);
  dir.setNameFilters(filters);
  dir.setFilter(QDir::Files | QDir::NoDotAndDotDot);
  dir.setSorting(QDir::Name | QDir::IgnoreCase);
  return dir.entryList();
}

// The rpm key id of a key file: its name without ".pub", in lower case.
QString KeyIdOf(const QString& keyFile) {
  QString id = keyFile;
  id.remove(QStringLiteral(".pub"));
  return id.toLower();
}

QString LookupCommand(const QString& keyId) {
  return QStringLiteral("rpm -qa | grep -e %1 > %2").arg(CGlobal::shellQuote(keyId), kKeyLookupFile);
}

// The installed key name of a key id from the look-up file, after a look-up that ran.
bool ReadLookup(QString& keyName) {
  QFile file(kKeyLookupFile);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
  keyName = QString::fromLocal8Bit(file.readAll());
  keyName.replace(QLatin1Char('\n'), QLatin1Char(' '));
  keyName = keyName.trimmed();
  return true;
}

QString NormalisedFingerprint(QString fingerprint) {
  fingerprint.remove(QLatin1Char(' '));
  return fingerprint.toUpper();
}

// Both fingerprints of every valid signature gpg reported on its status channel.
QStringList ValidSignatureFingerprints(const QByteArray& statusOutput) {
  QStringList fingerprints;
  const QStringList lines = QString::fromUtf8(statusOutput).split(QLatin1Char('\n'));
  for (const QString& line : lines) {
    const QStringList fields = line.simplified().split(QLatin1Char(' '));
    if (fields.size() < 3 || fields.at(0) != QLatin1String("[GNUPG:]") ||
        fields.at(1) != QLatin1String("VALIDSIG"))
      continue;
    fingerprints.append(NormalisedFingerprint(fields.at(2)));
    if (fields.size() >= 12) fingerprints.append(NormalisedFingerprint(fields.at(11)));
  }
  return fingerprints;
}

}  // namespace

CSecurityUtilityLinux::CSecurityUtilityLinux() = default;

CSecurityUtilityLinux::~CSecurityUtilityLinux() = default;

int CSecurityUtilityLinux::importKeysFromArchive(const QString& keyDirectory, bool administratorDirectory) {
  if (!administratorDirectory) {
    LogError(QStringLiteral("The import of the product's own key archive is not available in this build"));
    return 1;
  }
  const QString previous = QDir::currentPath();
  const int result = importPublicKeys(keyDirectory);
  QDir::setCurrent(previous);
  return result;
}

int CSecurityUtilityLinux::importPublicKeys(const QString& keyDirectory) {
  QDir::setCurrent(keyDirectory);

  // unpack the key archives first: their keys join the loose ones
  const QStringList archives = FilesMatching(keyDirectory, {QStringLiteral("*.gz"), QStringLiteral("*.GZ")});
  if (archives.isEmpty())
    LogInfo(
        QStringLiteral("No collection of public keys found. Trying to update all individual keys available "
                       "in the location."));
  for (const QString& archive : archives) {
    const QString command =
        QStringLiteral("tar -xvf %1 --touch > %2")
            .arg(CGlobal::shellQuote(keyDirectory + QLatin1Char('/') + archive), kExtractListing);
    if (CGlobal::runSystemCommand(command, false) == 0)
      LogInfo(QStringLiteral("Successfully unzipped the %1 file").arg(archive));
    else
      LogError(QStringLiteral(
          "Failed to open the TAR file to access the public keys. Verification of components might fail."));
  }

  QStringList keyFiles = FilesMatching(keyDirectory, {QStringLiteral("*.pub"), QStringLiteral("*.PUB")});
  if (keyFiles.isEmpty()) {
    LogWarn(QStringLiteral("No Keys to import. Verification of components might have a problem."));
    return 1;
  }

  // drop the keys that are installed and recorded already
  const QStringList recorded = readImportedKeys();
  if (!recorded.isEmpty()) {
    for (int i = 0; i < keyFiles.size();) {
      const QString command = LookupCommand(KeyIdOf(keyFiles.at(i)));
      QString keyName;
      if (CGlobal::runSystemCommand(command, false) != 0) {
        LogError(QStringLiteral("The command [%1] did not run correctly.").arg(command));
      } else if (!ReadLookup(keyName)) {
        LogError(QStringLiteral("RPM QA command didnt produce any output."));
      } else if (!keyName.isEmpty() && recorded.contains(keyName)) {
        LogInfo(QStringLiteral("Removed the key=[%1] from the list").arg(keyFiles.at(i)));
        keyFiles.removeAt(i);
        continue;
      }
      ++i;
    }
  }
  if (keyFiles.isEmpty()) {
    LogWarn(QStringLiteral("Found no new keys to import from the input set of public keys"));
    return 0;
  }

  // import what is new and record each key that went in
  QDir::setCurrent(keyDirectory);
  int result = 1;
  for (const QString& keyFile : keyFiles) {
    if (CGlobal::runSystemCommand(QStringLiteral("rpm --import ") + CGlobal::shellQuote(keyFile), false) !=
        0) {
      LogWarn(QStringLiteral(
                  "Failed to import the public key=[%1]. Verification of components might have a problem.")
                  .arg(keyFile));
      continue;
    }
    LogInfo(QStringLiteral("Import of public key=[%1] has succeeded. Can proceed onto RPM verification using "
                           "updated public keys.")
                .arg(keyFile));
    result = 0;
    const QString command = LookupCommand(KeyIdOf(keyFile));
    QString keyName;
    if (CGlobal::runSystemCommand(command, false) != 0) {
      LogError(QStringLiteral("The command [%1] did not run correctly.").arg(command));
    } else if (!ReadLookup(keyName)) {
      LogError(QStringLiteral("RPM Signer verification failed to run. Staging will not proceed."));
    } else if (!keyName.isEmpty()) {
      if (appendImportedKey(keyName))
        LogInfo(QStringLiteral("Successfully written key=[%1] into GPG key file").arg(keyName));
      else
        LogWarn(QStringLiteral("Failed to write the key=[%1] into GPG key file").arg(keyName));
    }
  }
  return result;
}

QStringList CSecurityUtilityLinux::readImportedKeys() {
  QString text;
  if (!CGlobal::readTextFile(text, QString::fromStdString(kImportedKeysFile.path()))) {
    LogInfo(QStringLiteral("Reading Contents from GPG file:%1 failed").arg(kImportedKeysName));
    return QStringList();
  }
  return text.split(QLatin1Char(';'));
}

bool CSecurityUtilityLinux::appendImportedKey(const QString& keyName) {
  QFile file(QString::fromStdString(kImportedKeysFile.path()));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
  file.write((keyName + QLatin1Char(';')).toLocal8Bit());
  return true;
}

CSecurityUtilityLinux::PinnedCheck CSecurityUtilityLinux::verifyWithPinnedKeys(
    const QString& filePath, const QString& signaturePath, const QStringList& keyFiles,
    const QStringList& pinnedFingerprints) {
  // A key ring of this check alone: keys that come with the content never reach root's
  // key ring, and the ring is gone when the check ends.
  QTemporaryDir scratch(CGlobal::tempDirectory().filePath(QStringLiteral("gpgcheck.XXXXXX")));
  if (!scratch.isValid() || keyFiles.isEmpty()) return kPinnedKeysNotImported;
  const QStringList ring{QStringLiteral("--homedir"),
                         scratch.path(),
                         QStringLiteral("--no-default-keyring"),
                         QStringLiteral("--keyring"),
                         scratch.filePath(QStringLiteral("pinned.kbx")),
                         QStringLiteral("--batch")};
  QByteArray output, error;
  qint32 exitCode = 0;
  if (!CGlobal::runProcess(scratch.path(), QStringLiteral("gpg"),
                           ring + QStringList{QStringLiteral("--import")} + keyFiles, output, error, exitCode,
                           kGpgTimeoutMs) ||
      exitCode != 0)
    return kPinnedKeysNotImported;

  const QStringList check{QStringLiteral("--status-fd"),
                          QStringLiteral("1"),
                          QStringLiteral("--verify"),
                          QStringLiteral("--ignore-time-conflict"),
                          signaturePath,
                          filePath};
  output.clear();
  if (!CGlobal::runProcess(scratch.path(), QStringLiteral("gpg"), ring + check, output, error, exitCode,
                           kGpgTimeoutMs) ||
      exitCode != 0)
    return kPinnedSignatureRejected;
  QStringList pinned;
  for (const QString& fingerprint : pinnedFingerprints) pinned.append(NormalisedFingerprint(fingerprint));
  const QStringList signers = ValidSignatureFingerprints(output);
  for (const QString& signer : signers)
    if (!signer.isEmpty() && pinned.contains(signer)) return kPinnedVerified;
  LogError(QStringLiteral("Signer not pinned by the product: [%1] for %2")
               .arg(signers.join(QStringLiteral(", ")), filePath));
  return kPinnedSignatureRejected;
}
