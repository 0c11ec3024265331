// CGlobal: the application's utility class of static host helpers that nearly every
// component calls (console, clock, processes, files, host facts, OpenSSL, versions).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>

class CGlobal {
 public:
  // Never instantiated: every operation is a static member.
  virtual void notInstantiable() = 0;

  // The host-root seam for Qt callers: the real location of a fixed host path.
  static QString hostPath(const QString& fixedPath);

  // ---- process-wide state, console output, clock, temporary paths ----

  // ---- logger set-up and audit record support ----

  // ---- message ids ----

  // ---- child processes and shell commands ----

  // ---- files and directory trees ----

  // ---- host facts, devices and mounts ----

  // ---- OpenSSL loading, AES and text encodings ----
  // Finds libcrypto on the host and resolves the entry points the AES and signature
  // members call; 0 when a library was loaded, 1 when none was usable.
  static int loadOpenSSL();
  // File names (no directory) of the libcrypto candidates, sorted; true when none.
  static bool findLibcryptoCandidates(QStringList& candidates);

  // Lower-case hex digits, two per byte; empty for no input.
  static QByteArray hexEncode(const QByteArray& bytes);
  // One byte per digit pair (a trailing odd digit is ignored, a non-digit reads 0).
  static QByteArray hexDecode(const QByteArray& digits);

  // AES-CBC with the product's framing, keyed by hex text, zero IV. On failure out
  // is empty. A null data buffer counts as missing.
  static bool aes128EncryptBuffer(const QByteArray& data, const QByteArray& keyText,
                                  QByteArray& out);
  static bool aes256EncryptBuffer(const QByteArray& data, const QByteArray& keyText,
                                  QByteArray& out);
  // expectedLength > 0 names the plaintext length the caller stored; a plaintext of
  // that length is never taken for padded data.
  static bool aes256DecryptBuffer(const QByteArray& cipher, const QByteArray& keyText,
                                  QByteArray& out, int expectedLength = 0);
  static bool aes128DecryptBuffer(const QByteArray& cipher, const QByteArray& keyText,
                                  QByteArray& out);

  // AES-256 text wrappers: true on success; out is untouched on failure.
  static bool encryptToHex(const QString& text, const QString& keyText, QString& out,
                           bool inputIsHex);
  static bool decryptFromHex(const QString& hexText, const QString& keyText, QString& out,
                             bool outputAsHex, int expectedLength = 0);
  // AES-128 hand-over format of the update-manager tool: 0 on success, 1 on failure.
  static int encryptAes128(const QString& text, QString& outHex, const QString& keyText);

  static int randomNonZeroByte();

  // 0 on success; -1 for invalid text, or a missing or small out buffer (then
  // outLength receives the size needed, for encoding with the terminating zero).
  static int base64Encode(char* out, size_t capacity, size_t& outLength,
                          const unsigned char* data, size_t dataLength);
  static int base64Decode(unsigned char* out, size_t capacity, size_t& outLength,
                          const char* text, size_t textLength);
  // The prefix followed by the encoding; null for empty data.
  static QByteArray base64EncodeAlloc(const unsigned char* data, size_t length,
                                      const char* prefix = nullptr);
  // Exactly the decoded bytes; null when the text is invalid or decodes to nothing.
  static QByteArray base64DecodeAlloc(const char* text, size_t length);

  // Keeps short secrets unreadable in memory; null for a missing, empty or damaged
  // input.
  static QByteArray scrambleText(const char* text);
  static QByteArray unscrambleText(const char* scrambled);

  // ---- signature verification ----
  // True only when the RSA/SHA-512 signature in signatureFile covers its image part
  // followed by the whole of fileToVerify, checked with the PEM key in keyFile.
  static bool verifyHasSignature(const QString& fileToVerify, const QString& signatureFile,
                                 const QString& keyFile, bool keyIsSubjectPublicKeyInfo);

  // ---- versions, console input and start-up services ----
  static bool isNewerThanProductVersion(const QString& version);
  static bool isSameAsProductVersion(const QString& version);

  // One character from standard input without line mode or echo; -1 at the end.
  static int readConsoleChar();
  static QString readConsoleLine(const QString& prompt, bool echo);
  static QString readPassword(const QString& prompt);

  // Unwraps a value written between the two markers; true when it is not empty.
  static bool removeEnclosedText(QString& text, const QString& startMarker,
                                 const QString& endMarker);
  static QString textWithoutEnclosed(const QString& text, const QString& startMarker,
                                     const QString& endMarker);

  static bool isProcessAlive(qint64 processId);

  // Fixed answers on this platform; their callers test them.
  static bool isUpgradeInProgress();
  static bool isAnotherInstanceRunning(bool onDemand);
  static bool evaluateRunningInstances(int onDemandCount, int serviceCount);
  static int releaseLockFile();
  static bool closeStandardFds();

  static void uploadLogsOnFatalError(const QString& applicationDirectory, bool kestrelMode,
                                     bool generation10);

  // Members no caller uses.
  static void doNothing();
  static int reservedZero();
  static int reservedZeroToo();
  static void printWithTime(const QString& text);
  static void postApplicationEvent();
};
