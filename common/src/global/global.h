// CGlobal: the application's utility class of static host helpers that nearly every
// component calls (console, clock, processes, files, host facts, OpenSSL, versions).
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <cstddef>
#include <functional>

#include "messagecode.h"
#include "processclock.h"

class CGlobal {
 public:
  // Never instantiated: every operation is a static member.
  virtual void notInstantiable() = 0;

  // The host-root seam for Qt callers: the real location of a fixed host path.
  static QString hostPath(const QString& fixedPath);

  // ---- process-wide state, console output, clock, temporary paths ----

  // The process clock (processclock.h): every sleep and every elapsed-time read of the
  // product goes through it, so a test can install a clock of its own.
  using Clock = CProcessClock::Clock;
  // Installs a clock (not owned; it must outlive its use). Null restores the system clock.
  static void setClock(Clock* clock);
  static Clock& clock();

  static bool isServiceMode();
  // Start-up only: true when the process runs as the service.
  static void setServiceMode(bool serviceMode);
  // Set when the logs are to be uploaded to the controller at the end of the run (after
  // an OpenSSL failure at start-up, and by the deploy and configure commands).
  static void setLogUploadRequested(bool requested);
  static bool logUploadRequested();
  static void resetSelfUpdateCheck();
  // The self-update check's cached answer (kept here beside the other flags).
  static bool selfUpdateCheckDone();
  static bool selfUpdateAnswer();
  static void setSelfUpdateAnswer(bool available);

  // Writes the UTF-8 form of the text (up to any zero character) to standard output.
  static void printToConsole(const QString& text, bool newline);

  // One nanosleep of ms / 1000 s plus (ms mod 1000) ms; 0, or -1 when cut short.
  static int sleepMilliseconds(int milliseconds);
  static qint64 monotonicMilliseconds();
  static QDateTime currentDateTime();

  // The shared directory objects (they start as the current directory).
  static QDir& applicationDirectory();
  static QDir& tempDirectory();
  static QDir& installDirectory();
  static QDir& logDirectory();
  // Point the directory objects at /opt/quill/tmp; neither creates it. Always true.
  static bool initTempDirectory(const QString& unused = QString());
  static bool getTempPath(const QString& unused = QString());
  // Store the system temporary directory /tmp in the out text. Always true.
  static bool getSystemTempPath(QString& path);
  static bool getAlternateTempPath(QString& path);

  // ---- logger set-up and audit record support ----

  // Points the log directory at /opt/quill/tmp and creates the process logger.
  static void initGlobalLogger(const QString& baseName);
  // Creates g_pLogger when there is none, chooses its file and writes the banner.
  static void createGlobalLogger(const QString& baseName);
  // The log file to use in directory: the newest of baseName_N.log, or the next index
  // once the newest has grown past 9,999,999 bytes (the older files are then deleted).
  static QString nextLogFileName(const QString& directory, const QString& baseName);
  static void destroyGlobalLogger();
  static void releaseGlobalLogger();
  // The GUID text that marks every Blackbox record as the product's.
  static QString auditRecordGuid();

  // ---- message ids ----

  // "quill.2.5.6." followed by the code's registry key, into messageId; always 0.
  static int buildMessageId(qint32 code, QString& messageId);
  static int buildMessageId(MessageCode code, QString& messageId);

  // ---- child processes and shell commands ----
  // Time-outs are in milliseconds; a negative one waits without limit. Outputs are
  // trimmed and written only when the program finished in time.

  static bool runProcessForOutput(const QString& workingDirectory, const QString& program,
                                  const QStringList& arguments, QByteArray& output, int timeoutMs);
  // Standard error is merged into the output; the error bytes come back empty.
  static bool runProcessForOutputAndError(const QString& workingDirectory, const QString& program,
                                          const QStringList& arguments, QByteArray& output, QByteArray& error,
                                          int timeoutMs);
  // How a run of runMergedProcess ended.
  enum class ProcessEnd { kFinished, kNotStarted, kTimedOut };
  // Standard error merged into the output (untrimmed); the exit code of a finished program.
  // A program that does not start within 30 s or end within the time-out is told apart, so
  // that its caller can name which; one still running is killed.
  static ProcessEnd runMergedProcess(const QString& workingDirectory, const QString& program,
                                     const QStringList& arguments, QByteArray& output, qint32& exitCode,
                                     int timeoutMs);
  static bool runProcess(const QString& workingDirectory, const QString& program,
                         const QStringList& arguments, QByteArray& output, QByteArray& error,
                         qint32& exitCode, int timeoutMs);
  // Both channels into the file (written over, or appended), standard input empty, the
  // program in a process group of its own. endNow, when given, is asked every 100 ms
  // while the program runs; when it answers true the group is asked to end, forced after
  // 10 s, and ended is set. The exit status; for a program ended by a signal 128 and the
  // signal number; 127 when it could not start.
  static int runProcessToFile(const QString& workingDirectory, const QString& program,
                              const QStringList& arguments, const QString& outputFile, bool append,
                              const std::function<bool()>& endNow = nullptr, bool* ended = nullptr);
  // The update-manager tool: its root variable added to the environment (when rootPath
  // is set) and inputLine written to its standard input. started, when given, is called
  // with the tool's process id as soon as it runs.
  static bool runOrrery(const QString& workingDirectory, const QString& program, const QStringList& arguments,
                        const QByteArray& inputLine, QByteArray& output, QByteArray& error, qint32& exitCode,
                        int timeoutMs, const QString& rootPath, bool newNaming,
                        const std::function<void(qint64)>& started = nullptr);
  // A program that outlives the caller, in a session of its own, its output discarded.
  static bool startDetachedProcess(const QString& workingDirectory, const QString& program,
                                   const QStringList& arguments, qint64& processId);
  // "sh -c commandLine" for at most 30 s; true only on exit code 0 with output.
  static bool runShellCommand(const QString& commandLine, QByteArray& output);
  // commandLine through system(); the exit status, the signal number, or 1.
  static int runSystemCommand(const QString& commandLine, bool log);
  static int decodeSystemStatus(int rawStatus);
  // Appends " > outputFile" to commandLine, runs it and reads the file back.
  static bool runCommandIntoFile(QString& commandLine, QByteArray& fileBytes, const QString& outputFile,
                                 const QStringList& unused, bool removeFile);
  // The text as one word for sh: a value from outside can then change no command.
  static QString shellQuote(const QString& text);
  // The checks below take one process listing each (CProcessListing, for a check that
  // asks several questions of one listing).
  static bool isProcessRunning(const QString& processName);
  static bool isOrreryServiceRunning();
  // The product's processes: those running the service and the others.
  static bool countRunningInstances(qint32& serviceCount, qint32& onDemandCount);
  // Another process of the product stages or deploys (the one asking and the service do
  // not count); also yes when the listing cannot be taken.
  static bool checkRunningInstances();

  // ---- files and directory trees ----

  // The shared elapsed timer of staging: the stage command restarts it before its
  // copies, copyDirectory reads it. It reads 0 ms until first started.
  class StageTimer {
   public:
    void start();
    void restart();
    bool isValid() const { return m_start >= 0; }
    qint64 elapsed() const;

   private:
    qint64 m_start = -1;
  };
  static StageTimer stageTimer;

  // Reads a whole file into a malloc'd buffer (the bytes and one zero byte; the caller
  // frees it) and its length. 0 on success, 1 on failure (nothing handed out).
  [[nodiscard]] static int readFileToBuffer(const QString& path, char*& buffer, int& length);
  // True when the file was read; the text is left unchanged otherwise.
  [[nodiscard]] static bool readTextFile(QString& text, const QString& path);
  // Writes the text (UTF-8, up to its first NUL) over the file; true when all was written.
  [[nodiscard]] static bool writeFile(const QString& text, const QString& path);
  // Appends the file's non-empty lines, simplified. True on FAILURE (unreadable or
  // nothing appended).
  [[nodiscard]] static bool readLinesFromFile(const QString& path, QStringList& lines);
  // Makes path (with its parents) relative to dir, directories under the product
  // directory relative to it. True when created or present.
  [[nodiscard]] static bool createPath(QDir dir, QString path);
  // True when removed or absent; an empty path is false.
  static bool removeFile(const QString& path);
  // Copies (never over an existing target) with 3 tries 2 s apart; true when copied.
  [[nodiscard]] static bool copyFile(const QString& source, const QString& target, bool removeTarget);
  static bool removeDirectoryTree(const QString& path);
  // Removes everything inside the directory and keeps it.
  static bool clearDirectory(const QString& path);
  // Removes the update manager's scratch directory /tmp/TARNORRERY (either flag).
  static bool removeOrreryTempDirectory(bool unused);
  // Copies the matching files (and with recursive every sub-directory); exclusions and
  // the time-out (ms, 0 or less: none) act on the top level. True when all was copied.
  [[nodiscard]] static bool copyDirectory(const QString& source, const QString& target,
                                          const QStringList& nameFilters, bool recursive, bool ownerExecute,
                                          bool removeSource, const QStringList& exclusions, int timeoutMs);
  // Adds the sizes of the matching entries of the tree to total.
  static void listFilesRecursively(const QString& dir, const QStringList& nameFilters, qint64& total);
  // Extracts a zip file into the target directory. True on FAILURE.
  [[nodiscard]] static bool extractZipFile(const QString& zipPath, const QString& targetDir);
  // Replaces the user name and password of an http(s) URI with the mask.
  static void maskUriCredentials(QString& uri);
  // The text after the last "/".
  static QString lastPathComponent(const QString& path);
  // Message code 76 when a staged update-manager build file names a build above 799,
  // else 77; the build numbers found replace versions.
  static int readOrreryVersion(const QString& stagingDir, QStringList& versions);
  // The version part of an update-manager build file name: the text between the first
  // "orrery" and the next "_" ("orrery810_b1.txt": "810"); empty when there is none.
  static QString orreryBuildVersion(const QString& fileName);

  // ---- host facts, devices and mounts ----

  // Runs the server-generation test (the management controller's PCI device in the
  // lspci listing) and sets the flag from it; logs nothing.
  static void detectWave10Server();
  // The server-generation flag: true until the test runs, then its answer.
  static bool isWave10Server();
  // osName is always "VMware ESXi"; true with the version from "vmware -v".
  static bool isVMwareESXi(QString& osName, QString& version);
  // The component file to install in dir by the ESXi version. True when NOTHING was found.
  static bool findComponentFile(const QString& dir, QString& fileName, int kind);
  // Now minus the host's uptime; true when known.
  static bool getLastBootTime(QDateTime& bootTime);
  // The bytes available on the file system of path; true when measured.
  static bool getFreeDiskSpace(const QString& path, quint64& bytes);
  // True when the bundle's product package is a newer build of this version.
  static bool isSelfUpdateAvailable(const QString& packagePath);
  static bool isMiraDriverVibInstalled();
  // The CD-ROM drive names of the host (drives unchanged when none are listed).
  static void getCdromDrives(QStringList& drives);
  // True when the drive is the controller's virtual DVD-ROM, with its device path.
  static bool isMiraVirtualMedia(const QString& drive, QString& devicePath);
  // Mounts the device on the virtual-media mount point: 1 when the mount point cannot
  // be created, else 0 (the caller checks the mount).
  static int mountVirtualMedia(const QString& devicePath);
  // True when unmounted and the mount point removed.
  static bool unmountVirtualMedia(const QString& path);
  // The service's process id in /var/run/quilld.pid; true when written.
  static bool writeLinuxServicePidToFile();
  static void deleteLinuxServicePidFile();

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
  static bool aes128EncryptBuffer(const QByteArray& data, const QByteArray& keyText, QByteArray& out);
  static bool aes256EncryptBuffer(const QByteArray& data, const QByteArray& keyText, QByteArray& out);
  // expectedLength > 0 names the plaintext length the caller stored; a plaintext of
  // that length is never taken for padded data.
  static bool aes256DecryptBuffer(const QByteArray& cipher, const QByteArray& keyText, QByteArray& out,
                                  int expectedLength = 0);
  static bool aes128DecryptBuffer(const QByteArray& cipher, const QByteArray& keyText, QByteArray& out);

  // AES-256 text wrappers: true on success; out is untouched on failure.
  static bool encryptToHex(const QString& text, const QString& keyText, QString& out, bool inputIsHex);
  static bool decryptFromHex(const QString& hexText, const QString& keyText, QString& out, bool outputAsHex,
                             int expectedLength = 0);
  // AES-128 hand-over format of the update-manager tool: 0 on success, 1 on failure.
  static int encryptAes128(const QString& text, QString& outHex, const QString& keyText);

  static int randomNonZeroByte();

  // 0 on success; -1 for invalid text, or a missing or small out buffer (then
  // outLength receives the size needed, for encoding with the terminating zero).
  static int base64Encode(char* out, size_t capacity, size_t& outLength, const unsigned char* data,
                          size_t dataLength);
  static int base64Decode(unsigned char* out, size_t capacity, size_t& outLength, const char* text,
                          size_t textLength);
  // The prefix followed by the encoding; null for empty data.
  static QByteArray base64EncodeAlloc(const unsigned char* data, size_t length, const char* prefix = nullptr);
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
  // The SHA-512 of a file in lower-case hex, read through a fixed buffer (by the loaded
  // libcrypto when it offers the plain digest, else by Qt's code); empty when the file
  // cannot be read.
  static QByteArray sha512OfFile(const QString& path);
  // The same over bytes already read: a list is proven and then parsed as the same bytes,
  // never read a second time by its path.
  static bool verifyHasSignatureOver(const QByteArray& content, const QString& signatureFile,
                                     const QString& keyFile, bool keyIsSubjectPublicKeyInfo);

  // ---- versions, console input and start-up services ----
  static bool isNewerThanProductVersion(const QString& version);
  static bool isSameAsProductVersion(const QString& version);

  // One character from standard input without line mode or echo; -1 at the end.
  static int readConsoleChar();
  static QString readConsoleLine(const QString& prompt, bool echo);
  static QString readPassword(const QString& prompt);

  // Unwraps a value written between the two markers; true when it is not empty.
  static bool removeEnclosedText(QString& text, const QString& startMarker, const QString& endMarker);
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
  static bool setUpInstallDirectory();
  static bool copyApplicationDirectory();
  // A whole-file write lock on "ondemand.lock" (kind 1) or "service.lock" beside the
  // application directory, kept for the life of the process; false when it is held.
  static bool lockFileForConcurrency(int kind);

  // Opens the connection pool on the product database and creates or extends the
  // table of every registered persistent class; 0, or 1 when the database is not usable.
  static int startDatabase();
};
