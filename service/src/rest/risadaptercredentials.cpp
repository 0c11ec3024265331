// The stored controller credentials and certificate: the "localmira" record with its
// encrypted columns, the pass phrase, and the AES key kept in the key file under it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <mutex>

#include "certificatecredentials.h"
#include "cryptointerfacelinux.h"
#include "global.h"
#include "hintent.h"
#include "logger.h"
#include "quillmiradetails.h"
#include "redfishlib.h"
#include "resultcodes.h"
#include "risadapter.h"
#include "support/filehandle.h"
#include "support/memory.h"

namespace {

const QString kRecordClass = QStringLiteral("CQUILLMiraDetails");
const QString kRecordKey = QStringLiteral("miraname");
const QString kRecordName = QStringLiteral("localmira");

// The columns whose change a running process must pick up.
const char* const kStoredColumns[] = {"passphrase",      "username",       "password",
                                      "certificatepath", "privatekeypath", "privatekeypassword"};

HSharedPtr FindRecord() {
  bool ok = false;
  const HSharedPtr record = CHIntent::findOne(kRecordClass, ok, kRecordKey, kRecordName);
  return ok ? record : HSharedPtr();
}

QString Column(const HSharedPtr& record, const char* name) {
  bool ok = false;
  const QString value = record->getString(QLatin1String(name), ok);
  return ok ? value : QString();
}

bool WriteAll(int fd, const QByteArray& bytes) {
  qint64 done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

// The key file is replaced whole and is readable by its owner only from the first byte:
// written to a temporary file beside it (made 0600) and renamed over it, so a failed
// write leaves the earlier file as it was.
bool WriteOwnerOnlyFile(const QString& text, const QString& path) {
  const QByteArray target = QFile::encodeName(path);
  QByteArray temporary = target + ".XXXXXX";
  bool written = false;
  {
    const tarnsrv::FdHandle file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!file.valid()) return false;
    written =
        ::fchmod(file.get(), 0600) == 0 && WriteAll(file.get(), text.toUtf8()) && ::fsync(file.get()) == 0;
  }
  if (written && ::rename(temporary.constData(), target.constData()) == 0) {
    const tarnsrv::FdHandle directory(::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                                             O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.valid()) ::fsync(directory.get());
    return true;
  }
  ::unlink(temporary.constData());
  return false;
}

// Sets each value that is not empty; an empty argument never blanks a column.
bool SetGiven(const HSharedPtr& record, const QList<QPair<const char*, QString>>& values) {
  for (const auto& value : values)
    if (!value.second.isEmpty() && !record->setString(QLatin1String(value.first), value.second)) return false;
  return true;
}

// Finds or creates the record and writes the given values; true on failure. The
// emptied column, when named, is written even when its value is empty.
bool WriteRecord(const QList<QPair<const char*, QString>>& values, const QString& what,
                 const char* emptiedColumn = nullptr) {
  HSharedPtr record = FindRecord();
  const bool found = static_cast<bool>(record);
  LogInfo(found ? QStringLiteral("DB contain Mira %1, updating the entry").arg(what)
                : QStringLiteral("DB does not contain Mira %1, creating a new entry").arg(what));
  if (!found) record = HSharedPtr(new CQUILLMiraDetails());
  if (!SetGiven(record, values)) return true;
  if (emptiedColumn && !record->setString(QLatin1String(emptiedColumn), QString())) return true;
  return found ? record->update(true) == 0 : record->insert(-1, QString()) == 0;
}

}  // namespace

QByteArray CRISAdapter::storedCredentialDigest() const {
  QString keyFileText;
  if (!CGlobal::readTextFile(keyFileText, m_aesKeyFilePath)) keyFileText.clear();
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(keyFileText.toUtf8());
  const HSharedPtr record = FindRecord();
  if (record) {
    for (const char* column : kStoredColumns) {
      hash.addData("\n", 1);
      hash.addData(Column(record, column).toUtf8());
    }
  }
  return hash.result();
}

int CRISAdapter::initCredentialStore() {
  m_crypto = QSharedPointer<CCryptoInterfaceLinux>(new CCryptoInterfaceLinux(32));
  LogDebug(QStringLiteral("Generate pass phrase using generateKey"));
  int result = m_crypto->generateKey(CCryptoInterface::kPassPhrase);
  if (result != 0) return result;
  LogDebug(QStringLiteral("Generate AES key"));
  result = m_crypto->generateKey(CCryptoInterface::kSessionKey);
  if (result != 0) return result;
  LogDebug(QStringLiteral("Export the AES key using passphrase"));
  QString protectedKey;
  result = m_crypto->exportKey(CCryptoInterface::kSessionKey, protectedKey, true);
  if (result != 0) return result;
  LogDebug(QStringLiteral("Store AES key in file"));
  if (!WriteOwnerOnlyFile(protectedKey, m_aesKeyFilePath)) {
    LogError(QStringLiteral("Failed to write AES key to file"));
    return 1;
  }
  LogDebug(QStringLiteral("Export the passphrase"));
  QString passPhrase;
  result = m_crypto->exportKey(CCryptoInterface::kPassPhrase, passPhrase, false);
  if (result != 0) return result;
  LogDebug(QStringLiteral("Store passphrase in DB"));
  if (writeCredentialRecord(passPhrase, QString(), QString())) {
    LogError(QStringLiteral("Failed to update Mira credentials to DB"));
    return 1;
  }
  return 0;
}

int CRISAdapter::loadStoredMiraCredentials(bool loadValues) {
  m_crypto = QSharedPointer<CCryptoInterfaceLinux>(new CCryptoInterfaceLinux(32));
  const HSharedPtr record = FindRecord();
  if (!record) return 1;
  int result = m_crypto->importKey(CCryptoInterface::kPassPhrase, Column(record, "passphrase"), false);
  if (result != 0) {
    LogError(QStringLiteral("Failed to import passphrase key"));
    return result;
  }
  QString keyFileText;
  if (!CGlobal::readTextFile(keyFileText, m_aesKeyFilePath)) {
    LogError(QStringLiteral("Failed to read from AES file"));
    return 1;
  }
  result = m_crypto->importKey(CCryptoInterface::kSessionKey, keyFileText, true);
  if (result != 0) {
    LogError(QStringLiteral("Failed to import session key"));
    return result;
  }
  if (!loadValues) return 0;

  // A column that does not decrypt loads as an empty text; the others still load.
  auto decrypted = [&](const char* column, const QString& failure) {
    QString plain;
    const QString encrypted = Column(record, column);
    if (!encrypted.isEmpty() && m_crypto->decryptData(encrypted, plain) != 0) {
      LogError(failure);
      plain.clear();
    }
    return plain;
  };
  LogInfo(QStringLiteral("Loading mira credentials"));
  const QString userName = Column(record, "username");
  const QString password = decrypted("password", QStringLiteral("Unable to decrypt mira credentials"));
  LogInfo(QStringLiteral("Loading mira certificate"));
  const QString certificatePath = Column(record, "certificatepath");
  const QString privateKeyPath = Column(record, "privatekeypath");
  const QString keyPassword =
      decrypted("privatekeypassword", QStringLiteral("Unable to decrypt mira certificate"));
  if (!certificatePath.isEmpty()) setMiraCertificate(certificatePath, privateKeyPath, keyPassword);
  if (!userName.isEmpty()) setMiraCredentials(userName, password);
  m_loadedCredentialDigest = storedCredentialDigest();
  return 0;
}

void CRISAdapter::dropStoredCredentialsFromMemory() {
  const std::lock_guard<std::recursive_mutex> lock(m_accessMutex);
  QString userName, password;
  getMiraCredentials(userName, password);
  if (!userName.isEmpty() || !password.isEmpty()) {
    m_scrambledUserName.clear();
    m_scrambledPassword.clear();
    delete m_redfishlib;
    m_redfishlib = nullptr;
    m_clientReady = false;
  }
}

void CRISAdapter::refreshMiraCredentials() {
  QString keyFileText;
  const bool read = CGlobal::readTextFile(keyFileText, m_aesKeyFilePath);
  if (read && !keyFileText.isEmpty()) {
    const QByteArray stored = storedCredentialDigest();
    if (m_crypto && m_loadedCredentialDigest == stored) return;
    if (m_crypto && !m_loadedCredentialDigest.isEmpty()) {
      // Another process saved or cleared values since they were loaded: the client made
      // with the earlier ones goes, so the next call logs in with what is stored now.
      LogInfo(QStringLiteral("Stored Mira credentials changed, loading them again"));
      dropStoredCredentialsFromMemory();
    }
    loadStoredMiraCredentials(true);
    // A store that does not load is tried again only once it changes, not on every pass.
    m_loadedCredentialDigest = stored;
    return;
  }
  dropStoredCredentialsFromMemory();
  m_crypto.reset();
  m_loadedCredentialDigest.clear();
}

int CRISAdapter::prepareKeysForSave() {
  // Values of the record that this save does not write again stay encrypted under the
  // stored key, so a save uses that key whenever one is kept; a new store is made only
  // when there is none (no key file, or no record).
  QString keyFileText;
  const bool read = CGlobal::readTextFile(keyFileText, m_aesKeyFilePath);
  if (read && !keyFileText.isEmpty()) {
    const int result = loadStoredMiraCredentials(false);
    if (result != 1) return result;
  }
  // Values loaded before were encrypted under keys that are no longer stored.
  m_loadedCredentialDigest.clear();
  return initCredentialStore();
}

int CRISAdapter::saveMiraCredentials(const QString& userName, const QString& password) {
  int result = prepareKeysForSave();
  if (result != 0) return result;
  QString encryptedPassword;
  result = m_crypto->encryptData(password, encryptedPassword);
  if (result != 0) return result;
  if (writeCredentialRecord(QString(), userName, encryptedPassword)) {
    LogError(QStringLiteral("Failed to update Mira credentials to DB"));
    return 1;
  }
  setMiraCredentials(userName, password);
  rememberSavedState();
  return 0;
}

int CRISAdapter::saveMiraCertificate(const QString& certificatePath, const QString& privateKeyPath,
                                     const QString& keyPassword) {
  int result = prepareKeysForSave();
  if (result != 0) return result;
  // A key without a password has nothing to encrypt (the cipher of an empty text is
  // empty); its column is emptied so an earlier key's password does not stay beside it.
  QString encryptedKeyPassword;
  if (!keyPassword.isEmpty()) {
    result = m_crypto->encryptData(keyPassword, encryptedKeyPassword);
    if (result != 0) return result;
  }
  if (writeCertificateRecord(QString(), certificatePath, privateKeyPath, encryptedKeyPassword)) {
    LogError(QStringLiteral("Failed to update Mira certificate to DB"));
    return 1;
  }
  setMiraCertificate(certificatePath, privateKeyPath, keyPassword);
  rememberSavedState();
  return 0;
}

void CRISAdapter::rememberSavedState() {
  // Values loaded before plus those just saved are what the store holds now; values never
  // loaded are loaded by the next refresh.
  if (!m_loadedCredentialDigest.isEmpty()) m_loadedCredentialDigest = storedCredentialDigest();
}

bool CRISAdapter::writeCredentialRecord(const QString& passPhrase, const QString& userName,
                                        const QString& encryptedPassword) {
  return WriteRecord({{"passphrase", passPhrase}, {"username", userName}, {"password", encryptedPassword}},
                     QStringLiteral("credentials"));
}

bool CRISAdapter::writeCertificateRecord(const QString& passPhrase, const QString& certificatePath,
                                         const QString& privateKeyPath, const QString& encryptedKeyPassword) {
  return WriteRecord(
      {{"passphrase", passPhrase},
       {"certificatepath", certificatePath},
       {"privatekeypath", privateKeyPath},
       {"privatekeypassword", encryptedKeyPassword}},
      QStringLiteral("certificate"),
      certificatePath.isEmpty() || !encryptedKeyPassword.isEmpty() ? nullptr : "privatekeypassword");
}

namespace {

// Empties the columns; the key file goes when the other kind of value is not stored
// either. 0 cleared, 1 no record or a refused write.
int ClearRecord(const QStringList& columns, const char* otherColumn, const QString& what,
                const QString& keyFile) {
  const HSharedPtr record = FindRecord();
  if (!record) {
    LogInfo(QStringLiteral("DB does not contain Mira %1, doing nothing").arg(what));
    return 1;
  }
  LogInfo(QStringLiteral("DB contain Mira %1, removing it").arg(what));
  for (const QString& column : columns)
    if (!record->setString(column, QString())) return 1;
  if (record->update(true) == 0) return 1;
  LogInfo(QStringLiteral("In success"));
  if (Column(record, otherColumn).isEmpty()) CGlobal::removeFile(keyFile);
  return 0;
}

}  // namespace

int CRISAdapter::clearStoredMiraCredentials() {
  return ClearRecord({QStringLiteral("username"), QStringLiteral("password")}, "certificatepath",
                     QStringLiteral("credentials"), m_aesKeyFilePath);
}

int CRISAdapter::clearStoredMiraCertificate() {
  return ClearRecord({QStringLiteral("certificatepath"), QStringLiteral("privatekeypath"),
                      QStringLiteral("privatekeypassword")},
                     "username", QStringLiteral("certificate"), m_aesKeyFilePath);
}

int CRISAdapter::testMiraLogin(const QString& userName, const QString& password) {
  if (userName.isEmpty() || password.isEmpty()) return 1;
  if (lockControllerAccess() != 0) {
    LogError(QStringLiteral("Unable to lock mirarest.lock"));
    return 1;
  }
  int result = 1;
  {
    // A client of its own with nothing to log in with reaches only the channel; the
    // login that follows is the one with exactly these credentials.
    CRedfishLib client(QString(), QString(), m_wave10, QString(), QString(), QString());
    client.setMiraCredentials(userName, password);
    result = client.login() == 0 ? 0 : 1;
  }
  reinstateChannelCredentials();
  unlockControllerAccess();
  if (result != 0) LogError(QStringLiteral("Login to Mira with the given credentials failed"));
  return result;
}

int CRISAdapter::testMiraCertificateLogin(const QString& certificatePath, const QString& privateKeyPath,
                                          const QString& keyPassword) {
  if (certificatePath.isEmpty() || privateKeyPath.isEmpty()) return 1;
  if (lockControllerAccess() != 0) {
    LogError(QStringLiteral("Unable to lock mirarest.lock"));
    return 1;
  }
  int result = 1;
  {
    // Made without a user name, so a refused certificate cannot fall back to a password login.
    CRedfishLib client(QString(), QString(), m_wave10, QString(), QString(), QString());
    client.setMiraCertificate(certificatePath, privateKeyPath, keyPassword);
    QByteArray output;
    result = client.login() == 0 && client.executeRedfishCall(QStringLiteral("rawget"), m_managersPath,
                                                              QString(), output, 1) == ResultCode::kSuccess
                 ? 0
                 : 1;
  }  // the client logs its session out
  reinstateChannelCredentials();
  unlockControllerAccess();
  if (result != 0) LogError(QStringLiteral("Login to Mira with the given certificate failed"));
  return result;
}

void CRISAdapter::reinstateChannelCredentials() {
  const std::lock_guard<std::recursive_mutex> lock(m_accessMutex);
  QString userName, password;
  getMiraCredentials(userName, password);
  QByteArray user = userName.toUtf8();
  QByteArray secret = password.toUtf8();
  QByteArray keyPassword = m_keyPassword.toUtf8();
  const QByteArray certificate = m_certificatePath.toUtf8();
  const QByteArray key = m_privateKeyPath.toUtf8();
  if (ReinstallChannelCredentials(certificate.constData(), key.constData(), keyPassword.constData(),
                                  user.constData(), secret.constData()) != 0)
    LogError(QStringLiteral("Unable to restore the Mira credentials of this process"));
  tarnsrv::WipeMemory(secret.data(), static_cast<size_t>(secret.size()));
  tarnsrv::WipeMemory(keyPassword.data(), static_cast<size_t>(keyPassword.size()));
  password.fill(QChar(0));
}
