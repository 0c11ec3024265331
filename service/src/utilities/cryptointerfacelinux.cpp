// CCryptoInterfaceLinux: session key and pass phrase as lower-case hex text; all
// cryptography is the utility class's AES.
#include "cryptointerfacelinux.h"

#include <QFile>

#include "global.h"
#include "logger.h"

namespace {

#define CRYPTO_LOG_ERROR(message) QUILL_LOG(2, (message), 0)

// Overwrites a key text before it is released or replaced.
void wipe(QString& text) {
  text.fill(QLatin1Char('0'));
  text.clear();
}

}  // namespace

CCryptoInterfaceLinux::CCryptoInterfaceLinux() : m_keySize(32) {}

CCryptoInterfaceLinux::CCryptoInterfaceLinux(int keySize) : m_keySize(keySize) {}

CCryptoInterfaceLinux::~CCryptoInterfaceLinux() {
  wipe(m_passPhrase);
  wipe(m_sessionKey);
}

int CCryptoInterfaceLinux::generateKey(int keyType) {
  if (keyType != kSessionKey && keyType != kPassPhrase) {
    CRYPTO_LOG_ERROR(QStringLiteral("Key generation of an unknown type [%1] is requested").arg(keyType));
    CRYPTO_LOG_ERROR(QStringLiteral("Failed to generate key"));
    return 1;
  }
  // The kernel's randomness is the system's own, never a file of the host tree: a host
  // root of files (a test's, the demo's) holds no devices.
  QFile device(QStringLiteral("/dev/urandom"));
  if (!device.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
    CRYPTO_LOG_ERROR(QStringLiteral("Unable to open /dev/urandom to generate the key"));
    CRYPTO_LOG_ERROR(QStringLiteral("Failed to generate key"));
    return 1;
  }
  QByteArray bytes(m_keySize > 0 ? m_keySize : 0, '\0');
  const qint64 got = bytes.isEmpty() ? 0 : device.read(bytes.data(), bytes.size());
  device.close();
  // A short read would leave part of the key predictable.
  if (got != bytes.size() || got <= 0) {
    CRYPTO_LOG_ERROR(QStringLiteral("Unable to read /dev/urandom"));
    CRYPTO_LOG_ERROR(QStringLiteral("Failed to generate key"));
    bytes.fill('\0');
    return 1;
  }
  QString& key = keyType == kSessionKey ? m_sessionKey : m_passPhrase;
  wipe(key);
  key = QString::fromLatin1(CGlobal::hexEncode(bytes));
  bytes.fill('\0');
  return 0;
}

int CCryptoInterfaceLinux::reserved() { return 0; }

int CCryptoInterfaceLinux::exportKey(int keyType, QString& out, bool encrypt) {
  if (keyType == kPassPhrase) {
    out = m_passPhrase;
    return 0;
  }
  if (keyType != kSessionKey) {
    CRYPTO_LOG_ERROR(QStringLiteral("Export operation of an unknown type [%1] is requested").arg(keyType));
    return 1;
  }
  if (!encrypt) {
    out = m_sessionKey;
    return 0;
  }
  if (!CGlobal::encryptToHex(m_sessionKey, m_passPhrase, out, true)) {
    CRYPTO_LOG_ERROR(QStringLiteral("Failed to encrypt the session key"));
    return 1;
  }
  return 0;
}

int CCryptoInterfaceLinux::importKey(int keyType, const QString& text, bool decrypt) {
  if (keyType == kPassPhrase) {
    m_passPhrase = text;
    return 0;
  }
  if (keyType != kSessionKey) {
    CRYPTO_LOG_ERROR(QStringLiteral("Import operation of an unknown type [%1] is requested").arg(keyType));
    return 1;
  }
  if (!decrypt) {
    m_sessionKey = text;
    return 0;
  }
  // The stored session key is exactly key-size bytes, aligned and so unpadded: the
  // decryption is told so, or a last key byte of 1 to 31 would be cut as padding.
  QString key;
  if (!CGlobal::decryptFromHex(text, m_passPhrase, key, true, m_keySize)) {
    CRYPTO_LOG_ERROR(QStringLiteral("Failed to decrypt the session key"));
    return 1;
  }
  wipe(m_sessionKey);
  m_sessionKey = key;
  return 0;
}

int CCryptoInterfaceLinux::encryptData(const QString& text, QString& out) {
  if (m_keySize == 16) return CGlobal::encryptAes128(text, out, m_sessionKey);
  if (m_keySize == 32) return CGlobal::encryptToHex(text, m_sessionKey, out, false) ? 0 : 1;
  CRYPTO_LOG_ERROR(QStringLiteral("Key Size [%1] is not supported").arg(m_keySize));
  return 1;
}

int CCryptoInterfaceLinux::decryptData(const QString& hexText, QString& out) {
  return CGlobal::decryptFromHex(hexText, m_sessionKey, out, false) ? 0 : 1;
}
