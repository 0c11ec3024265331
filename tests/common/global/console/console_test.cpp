// Console input through a pseudo-terminal: the line editing of readConsoleLine, the
// password prompt, and the terminal mode switch around each character.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "global.h"

namespace {

// Runs body in a child whose standard input and output are the slave side of a new
// pseudo-terminal, feeds it input and collects what it writes.
class PtyChild {
 public:
  explicit PtyChild(const std::function<void()>& body, bool startRaw) {
    pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      termios t{};
      ::tcgetattr(STDIN_FILENO, &t);
      // Starting out of line mode keeps the terminal from editing or echoing the
      // input itself, so what comes back is the program's own doing.
      if (startRaw) t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
      t.c_oflag &= static_cast<tcflag_t>(~OPOST);
      ::tcsetattr(STDIN_FILENO, TCSANOW, &t);
      body();
      std::fflush(stdout);
      ::_exit(0);
    }
  }
  ~PtyChild() {
    if (master_ >= 0) ::close(master_);
  }
  bool started() const { return pid_ > 0; }
  // Waits until the child's terminal is out of line mode and echo, then writes.
  void send(const std::string& bytes) {
    waitRaw();
    (void)!::write(master_, bytes.data(), bytes.size());
  }
  bool waitRaw() const {
    for (int i = 0; i < 500; ++i) {
      termios t{};
      if (::tcgetattr(master_, &t) == 0 && (t.c_lflag & (ICANON | ECHO)) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  int master() const { return master_; }
  // Everything the child writes until it ends.
  std::string finish() {
    std::string out;
    char buffer[256];
    for (;;) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) break;
      const ssize_t got = ::read(master_, buffer, sizeof buffer);
      if (got <= 0) break;  // EIO once the child has closed the slave
      out.append(buffer, static_cast<size_t>(got));
    }
    ::kill(pid_, SIGKILL);  // a child still waiting for input
    int status = 0;
    ::waitpid(pid_, &status, 0);
    return out;
  }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
};

void PrintResult(const QString& text) { std::printf("RESULT[%s]\n", text.toUtf8().constData()); }

TEST(ConsoleLine, Editing) {
  struct Case {
    const char* name;
    std::string keys;
    bool echo;
    std::string result;
    std::string shown;  // what the child writes after the prompt line
  };
  const Case cases[] = {
      {"backspace removes the last character",
       "ab\x7f"
       "c\n",
       true, "ac", "ab\b \bc\n"},
      {"backspace on an empty line changes nothing", "\x7f\x7fz\n", true, "z", "z\n"},
      {"no echo", "secret\n", false, "secret", "\n"},
      {"UTF-8 bytes", "gr\xc3\xbc\xc3\x9f\n", true, "gr\xc3\xbc\xc3\x9f", "gr\xc3\xbc\xc3\x9f\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyChild child([&] { PrintResult(CGlobal::readConsoleLine(QStringLiteral("Enter name:"), c.echo)); },
                   true);
    ASSERT_TRUE(child.started());
    child.send(c.keys);
    const std::string out = child.finish();
    EXPECT_EQ(out, "Enter name:\n" + c.shown + "RESULT[" + c.result + "]\n");
  }
}

TEST(ConsoleLine, EndOfInput) {
  // The child's input is a pipe that ends without a line feed.
  int in[2];
  int out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::close(in[1]);
    PrintResult(CGlobal::readConsoleLine(QStringLiteral("Prompt"), false));
    std::fflush(stdout);
    ::_exit(0);
  }
  ::close(in[0]);
  ::close(out[1]);
  (void)!::write(in[1], "abc", 3);
  ::close(in[1]);
  std::string text;
  char buffer[128];
  ssize_t got = 0;
  while ((got = ::read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  ::close(out[0]);
  ::waitpid(pid, nullptr, 0);
  EXPECT_EQ(text, "Prompt\n\nRESULT[abc]\n");
}

TEST(ConsolePassword, KeepsItsBlanks) {
  struct Case {
    const char* name;
    QString prompt;
    std::string keys;
    std::string shownPrompt;
    std::string result;
  };
  const Case cases[] = {
      {"default prompt", QString(), "  pass word \n", "Password: ", "  pass word "},
      {"own prompt", QStringLiteral("Controller password:"), "x\n", "Controller password:", "x"},
      {"carriage return of the line end", QString(), "pw\r\n", "Password: ", "pw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyChild child([&] { PrintResult(CGlobal::readPassword(c.prompt)); }, true);
    ASSERT_TRUE(child.started());
    child.send(c.keys);
    EXPECT_EQ(child.finish(), c.shownPrompt + "\n\nRESULT[" + c.result + "]\n");
  }
}

TEST(ConsoleChar, LeavesLineModeOnlyWhileReading) {
  PtyChild child(
      [] {
        const int c = CGlobal::readConsoleChar();
        termios after{};
        ::tcgetattr(STDIN_FILENO, &after);
        std::printf("CHAR[%d] ICANON=%d ECHO=%d\n", c, (after.c_lflag & ICANON) ? 1 : 0,
                    (after.c_lflag & ECHO) ? 1 : 0);
      },
      false);
  ASSERT_TRUE(child.started());
  // The child starts in line mode with echo; send waits for its switch.
  ASSERT_TRUE(child.waitRaw());
  child.send("q");
  EXPECT_EQ(child.finish(), "CHAR[113] ICANON=1 ECHO=1\n");
}

}  // namespace
