// CCryptoInterface: the key-holding object through which the program encrypts what it
// keeps (stored controller details) or hands over (the update-manager input file).
#pragma once

#include <QString>

class CCryptoInterface {
 public:
  virtual int generateKey(int keyType) = 0;
  virtual int reserved() = 0;
  virtual int exportKey(int keyType, QString& out, bool encrypt) = 0;
  virtual int importKey(int keyType, const QString& text, bool decrypt) = 0;
  virtual int encryptData(const QString& text, QString& out) = 0;
  virtual int decryptData(const QString& hexText, QString& out) = 0;

  // Key types.
  static constexpr int kSessionKey = 0;
  static constexpr int kPassPhrase = 1;

 protected:
  // Objects are destroyed through their concrete type, never through this base.
  ~CCryptoInterface() = default;
};
