// Test helper: loads libcrypto the way the program starts and reports what it can do
// with the loaded library, so each loading case runs in a fresh process.
//   libcryptoprobe load
//   libcryptoprobe aes
//   libcryptoprobe verify <file> <signature file> <key file> <1 = SubjectPublicKeyInfo>
#include <cstdio>
#include <cstring>

#include "global.h"

int main(int argc, char** argv) {
  CGlobal::initGlobalLogger(QStringLiteral("quill"));
  const int loaded = CGlobal::loadOpenSSL();
  std::printf("load=%d\n", loaded);
  if (argc >= 2 && std::strcmp(argv[1], "aes") == 0 && loaded == 0) {
    const QString key(64, QLatin1Char('7'));
    QString cipher;
    QString plain;
    const bool ok = CGlobal::encryptToHex(QStringLiteral("probe text"), key, cipher, false) &&
                    CGlobal::decryptFromHex(cipher, key, plain, false) &&
                    plain == QStringLiteral("probe text");
    std::printf("aes=%s\n", ok ? "ok" : "failed");
  }
  if (argc >= 6 && std::strcmp(argv[1], "verify") == 0 && loaded == 0) {
    const bool ok =
        CGlobal::verifyHasSignature(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                                    QString::fromLocal8Bit(argv[4]), std::strcmp(argv[5], "1") == 0);
    std::printf("verify=%d\n", ok ? 1 : 0);
  }
  CGlobal::releaseGlobalLogger();
  return 0;
}
