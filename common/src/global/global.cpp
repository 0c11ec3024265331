// CGlobal's core: process-wide state, the clock's forwarders, console output and input, temporary
// paths and message ids. The other concerns live in global<concern>.cpp beside it.
#include "global.h"

#include <termios.h>
#include <unistd.h>

#include <QDir>
#include <QTextCodec>
#include <QTime>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "constants/version.h"
#include "messagename.h"
#include "processclock.h"
#include "support/fixedhostpath.h"
#include "support/hostroot.h"

// Holds the process-wide state that callers share through static accessors, and the text console.
// The clock methods only forward to CProcessClock, while the four directory accessors hand out
// references to one object each, so a path set through one caller is seen by the next. Console
// input is layered: readPassword calls readConsoleLine, which prints its prompt through
// printToConsole and then collects bytes from readConsoleChar. That in turn holds the terminal in
// raw mode for the length of one read.
QString CGlobal::hostPath(const QString& fixedPath) {
  return QString::fromStdString(quill::HostPath(fixedPath.toStdString()));
}

// ---- process-wide state, console output, clock, temporary paths ----

namespace {

bool g_serviceMode = false;
// Two flags are needed because an answer of false must be distinguishable from a check that has
// not run yet.
bool g_selfUpdateCheckDone = false;
bool g_selfUpdateAnswer = false;

constexpr quill::FixedHostPath kQuillTempDir("/opt/quill/tmp");
constexpr quill::FixedHostPath kSystemTempDir("/tmp");

}  // namespace

void CGlobal::setClock(Clock* clock) { CProcessClock::install(clock); }

CGlobal::Clock& CGlobal::clock() { return CProcessClock::current(); }

bool CGlobal::isServiceMode() { return g_serviceMode; }

void CGlobal::setServiceMode(bool serviceMode) { g_serviceMode = serviceMode; }

void CGlobal::resetSelfUpdateCheck() {
  g_selfUpdateCheckDone = false;
  g_selfUpdateAnswer = false;
}

bool CGlobal::selfUpdateCheckDone() { return g_selfUpdateCheckDone; }

bool CGlobal::selfUpdateAnswer() { return g_selfUpdateAnswer; }

void CGlobal::setSelfUpdateAnswer(bool available) {
  g_selfUpdateAnswer = available;
  g_selfUpdateCheckDone = true;
}

// Text stops at the first NUL, so "ab\0cd" prints "ab". The flush makes a prompt without a newline
// visible at once.
void CGlobal::printToConsole(const QString& text, bool newline) {
  QByteArray bytes = text.toUtf8();
  const int nul = bytes.indexOf('\0');
  if (nul >= 0) bytes.truncate(nul);
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
  if (newline) std::fputc('\n', stdout);
  std::fflush(stdout);
  QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
}

int CGlobal::sleepMilliseconds(int milliseconds) { return CProcessClock::sleepMilliseconds(milliseconds); }

qint64 CGlobal::monotonicMilliseconds() { return CProcessClock::monotonicMilliseconds(); }

QDateTime CGlobal::currentDateTime() { return CProcessClock::currentDateTime(); }

// A default-constructed QDir stands for the current working directory, which is what callers get
// until a path is set.
QDir& CGlobal::applicationDirectory() {
  static QDir dir;
  return dir;
}

QDir& CGlobal::tempDirectory() {
  static QDir dir;
  return dir;
}

QDir& CGlobal::installDirectory() {
  static QDir dir;
  return dir;
}

QDir& CGlobal::logDirectory() {
  static QDir dir;
  return dir;
}

bool CGlobal::initTempDirectory(const QString&) {
  tempDirectory().setPath(QString::fromStdString(kQuillTempDir.path()));
  return true;
}

// Despite returning only a bool, this repoints both the log and the temp directory to the same
// fixed path; the argument is ignored.
bool CGlobal::getTempPath(const QString&) {
  logDirectory().setPath(QString::fromStdString(kQuillTempDir.path()));
  return initTempDirectory();
}

bool CGlobal::getSystemTempPath(QString& path) {
  path = QString::fromStdString(kSystemTempDir.path());
  return true;
}

bool CGlobal::getAlternateTempPath(QString& path) {
  path = QString::fromStdString(kSystemTempDir.path());
  return true;
}

// ---- message ids ----

int CGlobal::buildMessageId(qint32 code, QString& messageId) {
  return buildMessageId(static_cast<MessageCode>(code), messageId);
}

int CGlobal::buildMessageId(MessageCode code, QString& messageId) {
  messageId = QStringLiteral("quill." QUILL_VERSION_RELEASE ".") + messageName(code);
  return 0;
}

// ---- console input ----

namespace {

// Restores the terminal settings of standard input when it leaves scope.
class RawConsole {
 public:
  RawConsole() {
    // Fails when standard input is a pipe or file; active_ then stays false and the destructor
    // leaves the descriptor alone.
    if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    // With a minimum of one byte and no timer, read blocks until a key arrives.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }
  ~RawConsole() {
    if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
  RawConsole(const RawConsole&) = delete;
  RawConsole& operator=(const RawConsole&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

void writeOut(const char* bytes, size_t length) {
  std::fwrite(bytes, 1, length, stdout);
  std::fflush(stdout);
}

}  // namespace

int CGlobal::readConsoleChar() {
  RawConsole raw;
  unsigned char c = 0;
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, &c, 1);
    // The byte is unsigned, so 0xFF returns as 255 and cannot be confused with the -1 for end of
    // input.
    if (got == 1) return c;
    // A signal handler may interrupt the read; that is not the end of input.
    if (got < 0 && errno == EINTR) continue;
    return -1;
  }
}

QString CGlobal::readConsoleLine(const QString& prompt, bool echo) {
  printToConsole(prompt, true);
  QByteArray line;
  for (;;) {
    const int c = readConsoleChar();
    // End of input also ends the line: bytes collected so far are returned, and with none the
    // result looks like an empty line.
    if (c < 0 || c == '\n') break;
    if (c == 127) {
      // The delete code terminals send for backspace.
      if (!line.isEmpty()) {
        line.chop(1);
        // Step back, overwrite with a blank, step back again, because the terminal's own echo and
        // line editing are off.
        if (echo) writeOut("\b \b", 3);
      }
      continue;
    }
    line.append(static_cast<char>(c));
    if (echo) {
      const char out = static_cast<char>(c);
      writeOut(&out, 1);
    }
  }
  writeOut("\n", 1);
  // Decoding waits for the whole line, since a multi-byte UTF-8 character arrives as several
  // separate reads.
  return QString::fromUtf8(line);
}

QString CGlobal::readPassword(const QString& prompt) {
  QString password = readConsoleLine(prompt.isEmpty() ? QStringLiteral("Password: ") : prompt, false);
  // Blanks belong to the password; only a carriage return left by the line end goes.
  if (password.endsWith(QLatin1Char('\r'))) password.chop(1);
  return password;
}

// Takes the first start marker and the last end marker, each optional. With "[" and "]", "[x]"
// becomes "x". With "ab" and "bc", "abcd" overlaps and becomes "cd". An empty marker is treated as
// not found.
bool CGlobal::removeEnclosedText(QString& text, const QString& startMarker, const QString& endMarker) {
  int start = startMarker.isEmpty() ? -1 : text.indexOf(startMarker);
  const int end = endMarker.isEmpty() ? -1 : text.lastIndexOf(endMarker);
  // Markers that overlap share characters: only the start marker is taken out then.
  const bool overlap =
      start >= 0 && end >= 0 && end < start + startMarker.size() && start < end + endMarker.size();
  if (end >= 0 && !overlap) {
    text.remove(end, endMarker.size());
    // Removing an end marker that lies before the start marker shifts the latter left: in "]x["
    // start goes from 2 to 1.
    if (start > end) start -= endMarker.size();
  }
  if (start >= 0) text.remove(start, startMarker.size());
  text = text.trimmed();
  return !text.isEmpty();
}

QString CGlobal::textWithoutEnclosed(const QString& text, const QString& startMarker,
                                     const QString& endMarker) {
  // Works on a copy, so the caller's text stays as it was; the emptiness result is dropped.
  QString copy = text;
  removeEnclosedText(copy, startMarker, endMarker);
  return copy;
}

void CGlobal::printWithTime(const QString& text) {
  printToConsole(QTime::currentTime().toString(QStringLiteral("hh:mm:ss:zzz::")) + text, true);
}
