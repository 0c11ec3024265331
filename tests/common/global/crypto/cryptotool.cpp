// Test tool: stores controller details the way the REST layer does (pass phrase,
// session key exported under it, details encrypted) and, in a later process, reads
// them back through a fresh crypto interface.
//   cryptotool store <records file> <count>
//   cryptotool load <records file>
// Each record line: pass phrase, key-file text, user name, encrypted user name,
// password, encrypted password.
#include <QFile>
#include <QStringList>
#include <QTextStream>
#include <cstdio>
#include <cstring>

#include "cryptointerfacelinux.h"
#include "global.h"

namespace {

// Writes records of encrypted user names and passwords to a file, or reads such a file back and
// compares the decrypted values with the plain ones stored beside them. Each record has its own
// crypto interface and keys, so none depends on another. main loads libcrypto before either mode
// runs; the exit code is 0 for success, 1 for a record that failed and 2 when the work could not
// start.
int store(const QString& path, int count) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 2;
  QTextStream out(&file);
  int keysEndingLow = 0;
  for (int i = 0; i < count; ++i) {
    CCryptoInterfaceLinux crypto;
    QString passPhrase;
    QString keyFileText;
    QString sessionKey;
    const QString user = QStringLiteral("admin%1").arg(i);
    // The umlaut and the blank at the end test the encoding and show whether anything trims the
    // text.
    const QString password = QStringLiteral("p\u00e4ss word %1 ").arg(i);
    QString userCipher;
    QString passwordCipher;
    if (crypto.generateKey(CCryptoInterface::kPassPhrase) != 0 ||
        crypto.generateKey(CCryptoInterface::kSessionKey) != 0 ||
        crypto.exportKey(CCryptoInterface::kSessionKey, keyFileText, true) != 0 ||
        crypto.exportKey(CCryptoInterface::kPassPhrase, passPhrase, false) != 0 ||
        crypto.exportKey(CCryptoInterface::kSessionKey, sessionKey, false) != 0 ||
        crypto.encryptData(user, userCipher) != 0 || crypto.encryptData(password, passwordCipher) != 0) {
      std::printf("store failed at %d\n", i);
      return 1;
    }
    // Where char is signed, bytes from 0x80 up turn negative here and fall outside the range, so
    // they are not counted.
    const int last = CGlobal::hexDecode(sessionKey.toLatin1()).back();
    if (last >= 1 && last <= 31) ++keysEndingLow;
    // Blanks separate the fields, so the password, which contains some, is written as the hex of
    // its UTF-8 bytes. The other fields hold none.
    out << passPhrase << ' ' << keyFileText << ' ' << user << ' ' << userCipher << ' '
        << QString::fromLatin1(password.toUtf8().toHex()) << ' ' << passwordCipher << '\n';
  }
  std::printf("stored=%d keys-ending-in-1-to-31=%d\n", count, keysEndingLow);
  return 0;
}

int load(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return 2;
  QTextStream in(&file);
  int loaded = 0;
  int failed = 0;
  while (!in.atEnd()) {
    const QStringList fields = in.readLine().split(QLatin1Char(' '));
    // A line without exactly six fields counts neither as loaded nor as failed, so the caller has
    // to compare the loaded total with the number stored.
    if (fields.size() != 6) continue;
    CCryptoInterfaceLinux crypto;
    QString user;
    QString password;
    // The pass phrase comes first because the encrypted session key needs it. The chain stops at
    // the first failure, so nothing is decrypted after a failed import.
    const bool ok = crypto.importKey(CCryptoInterface::kPassPhrase, fields[0], false) == 0 &&
                    crypto.importKey(CCryptoInterface::kSessionKey, fields[1], true) == 0 &&
                    crypto.decryptData(fields[3], user) == 0 &&
                    crypto.decryptData(fields[5], password) == 0 && user == fields[2] &&
                    password == QString::fromUtf8(QByteArray::fromHex(fields[4].toLatin1()));
    ok ? ++loaded : ++failed;
  }
  std::printf("loaded=%d failed=%d\n", loaded, failed);
  return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  CGlobal::initGlobalLogger(QStringLiteral("quill"));
  // Stays 2 if the library does not load or the arguments match neither mode.
  int rc = 2;
  if (CGlobal::loadOpenSSL() != 0) {
    std::printf("libcrypto not loaded\n");
  } else if (argc == 4 && std::strcmp(argv[1], "store") == 0) {
    rc = store(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
  } else if (argc == 3 && std::strcmp(argv[1], "load") == 0) {
    rc = load(QString::fromLocal8Bit(argv[2]));
  }
  CGlobal::releaseGlobalLogger();
  return rc;
}
