// CSecurityUtilityLinux: the host's security utility. It proves single rpm packages by
// rpm's check and their signer, installs the maker's keys and an administrator's public
// signing keys into the host's rpm key ring (recording each in the product's imported-keys
// file), and proves a detached GPG signature against pinned key fingerprints in a key ring
// of its own that is thrown away after the check.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include "securityutility.h"
#include "toolkitproof.h"

class COpenPgpKey;

class CSecurityUtilityLinux : public CSecurityUtility {
 public:
  CSecurityUtilityLinux();
  ~CSecurityUtilityLinux() override;

  int verifyComponents(const QString& stagingDirectory) override;
  int checksigRpm(const QString& rpmPath) override;
  int verifyOrreryFiles(const QString& stagingDirectory) override;
  int reverifyOrreryFiles(const QString& stagingDirectory) override;
  int importKnownKeys() override;
  int isSignedByKnownKey(const QString& rpmPath) override;
  int verifyListedBundleFile(const QString& bundleRoot, const QString& relativePath) override;

  // Proves the named files of the staging directory by the carried unsigned-components
  // list; the names proven leave the list. 0 when none is left.
  int verifyComponentChecksums(QStringList& names);
  // Every rpm package of the staging directory: rpm's check and a maker signer, or else the
  // unsigned-components list.
  int verifyRpms();
  // 0 when the package (a name in the staging directory) is signed by a maker key that is
  // installed in the key ring and recorded as imported.
  int verifyRpmSigner(const QString& fileName);

  // The staged kit proven by the way its lists give, then settled by the tool-kit proof
  // policy for the time of the proof.
  int proveOrreryFiles(const QString& stagingDirectory, CToolKitProof::Time time);
  // The bundle's signed aggregate list, read with the carried newer key: each of the seven
  // tool files of the kit's naming needs its line with a matching SHA-512, and any other
  // kit file the list names must match its line.
  int verifyOrreryAggregateHash(CToolKitProof& kit);
  // The seven tool files proven by the bundle's signed hash of their checksum lines, read
  // with the carried key of the tool's naming.
  int verifyOrreryHashOfHashes(CToolKitProof& kit);
  // The versions that the build-information file names give ("orrery" + version + "_b...").
  static QStringList readOrreryBuildVersions(const QStringList& fileNames);
  // 0 at the first version whose carried list proves the staged kit; listName is then set
  // to that list's name.
  int verifyOrreryVersions(CToolKitProof& kit, const QStringList& versions, QString& listName);
  // The staged kit (m_stagingDirectory) proven by the carried list of one tool version:
  // every line well formed and matching the staged file it names, the seven tool files
  // among them.
  int verifyOrreryVersionChecksum(CToolKitProof& kit, const QString& version);
  // The checksum a list in sha512sum's output form gives for the file (its whole name
  // field equal to the name); empty when none.
  static QString findHashInList(const QString& listText, const QString& fileName);

  // The import-keys command's import: the directory's archives unpacked and its new keys
  // imported, with the working directory restored afterwards. 0 success, else failure.
  int importKeysFromArchive(const QString& keyDirectory);
  // Unpacks "*.gz" archives into a private directory (refusing any with an absolute, ".."
  // or link member), then imports every "*.pub" key not recorded yet. 1 when the directory
  // holds no key file or none could be imported.
  int importPublicKeys(const QString& keyDirectory);
  // The entries of the imported-keys file, the maker keys' names added (to the file too)
  // where missing; empty when it cannot be read.
  QStringList readImportedKeys();
  bool appendImportedKey(const QString& keyName);

  // One line of the long-id record kept beside the imported-keys file (whose format stays
  // as it is): the installed key name and the 16-digit long id read from the key file.
  struct RecordedKeyId {
    QString keyName;
    QString longId;  // upper case
  };
  // The well-formed lines of the long-id record; empty when it is missing.
  static QVector<RecordedKeyId> readImportedKeyIds();
  // Records the long id of a key installed under keyName, replacing the record atomically.
  // Refused when the name's eight digits are not the id's last eight: the pair would
  // vouch for another key.
  static bool recordImportedKeyId(const QString& keyName, const COpenPgpKey& key);

  // The outcome of a pinned signature check.
  enum PinnedCheck { kPinnedVerified = 0, kPinnedKeysNotImported = 1, kPinnedSignatureRejected = 2 };
  // Imports the key files into a fresh scratch key ring (never root's), checks the detached
  // signature of the file there and accepts it only when gpg reports a valid signature by a
  // key whose fingerprint (or primary key fingerprint) is one of the pinned ones.
  PinnedCheck verifyWithPinnedKeys(const QString& filePath, const QString& signaturePath,
                                   const QStringList& keyFiles, const QStringList& pinnedFingerprints);

 private:
  // Runs rpm (or another host tool) without a shell, its two channels merged, and gives
  // the output simplified; false, logged, when it did not start or end in time. The exit
  // code is the caller's to weigh.
  static bool runQuery(const QString& program, const QStringList& arguments, QString& output,
                       qint32* exitCode = nullptr);

  // The installed key name of an rpm key id: the first line "rpm -qa" lists that is
  // exactly gpg-pubkey-<id>-<creation time>. False when rpm did not run or lists none.
  static bool lookUpInstalledKey(const QString& keyId, QString& keyName);
  // Whether "rpm -qa" lists the key name as a whole line.
  static bool isInstalledKey(const QString& keyName);
  // The installed key name that vouches for a signer's long id: a maker key's, or that of
  // exactly one recorded key with this id. Empty for any other signer.
  static QString signerKeyName(const QString& longId);

  // The staging directory of the update manager's verifications.
  QString m_stagingDirectory;
};
