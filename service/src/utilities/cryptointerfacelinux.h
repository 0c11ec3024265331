// CCryptoInterfaceLinux: the crypto interface over the utility class's AES members,
// with keys from /dev/urandom.
#pragma once

#include "cryptointerface.h"

class CCryptoInterfaceLinux : public CCryptoInterface {
 public:
  CCryptoInterfaceLinux();
  // keySize 32 selects AES-256 for the data, 16 the AES-128 hand-over format.
  explicit CCryptoInterfaceLinux(int keySize);
  ~CCryptoInterfaceLinux();

  int generateKey(int keyType) override;
  int reserved() override;
  int exportKey(int keyType, QString& out, bool encrypt) override;
  int importKey(int keyType, const QString& text, bool decrypt) override;
  int encryptData(const QString& text, QString& out) override;
  int decryptData(const QString& hexText, QString& out) override;

 private:
  QString m_passPhrase;
  QString m_sessionKey;
  int m_keySize;
};
