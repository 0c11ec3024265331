// Version comparisons against 2.5.6, marked-text unwrapping, the process test and the
// members whose answers are fixed on this platform.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <string>

#include "fatallogupload.h"
#include "global.h"
#include "logger.h"
#include "testhostroot.h"

namespace {

// Fields compare as numbers, not text: 2.10.0 is newer because 10 > 5, and 2.5.60 because 60 > 6.
// What follows a hyphen does not count, so 2.5.6-999 is not newer, and neither is incomplete or
// non-numeric input.
TEST(ProductVersion, NewerThan) {
  struct Case {
    const char* version;
    bool newer;
  };
  const Case cases[] = {
      {"2.5.7", true},      {"2.6.0", true},  {"3.0.0", true},  {"10.0.0", true}, {"2.5.6", false},
      {"2.5.6-999", false}, {"2.4.9", false}, {"1.9.9", false}, {"2.5", false},   {"2.5.7-1", true},
      {"x.y.z", false},     {"", false},      {"2.10.0", true}, {"2.5.60", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    EXPECT_EQ(CGlobal::isNewerThanProductVersion(QString::fromLatin1(c.version)), c.newer);
  }
}

// Three numeric fields decide: a fourth field or a hyphenated suffix is ignored and leading zeros
// do not matter, but a letter attached to the third field breaks the match. "2.5" is neither the
// same nor newer.
TEST(ProductVersion, SameAs) {
  struct Case {
    const char* version;
    bool same;
  };
  const Case cases[] = {{"2.5.6", true}, {"2.5.6-123", true}, {"2.5.6.1", true},  {"2.5.60", false},
                        {"2.5", false},  {"2.5.7", false},    {"02.05.06", true}, {"2.5.6a", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    EXPECT_EQ(CGlobal::isSameAsProductVersion(QString::fromLatin1(c.version)), c.same);
  }
}

TEST(ProductVersion, NewerThanLogsTheFields) {
  quilltest::TestHostRoot root;
  CGlobal::initGlobalLogger(QStringLiteral("quill"));
  CGlobal::isNewerThanProductVersion(QStringLiteral("3.1.4-2"));
  // The logger is released before its file is read, so the search runs on a finished log.
  CGlobal::releaseGlobalLogger();
  EXPECT_NE(root.readFile("/opt/quill/tmp/quill_1.log").find("major = 3 minor=1 submajor=4"),
            std::string::npos);
}

// The first start marker and the last end marker are removed, then the text is trimmed. In "[<]"
// removing "[<" leaves "]", which no longer contains an end marker. The answer is false when
// nothing remains, as with "[< >]".
TEST(EnclosedText, Unwrap) {
  struct Case {
    const char* name;
    QString text;
    QString result;
    bool answer;
  };
  const Case cases[] = {
      {"value", QStringLiteral("[<value>]"), QStringLiteral("value"), true},
      {"blank value", QStringLiteral("[< >]"), QString(), false},
      {"only the last end marker goes", QStringLiteral("[<a>]x>]"), QStringLiteral("a>]x"), true},
      {"surrounding text stays", QStringLiteral("  key=[<v a l>] "), QStringLiteral("key=v a l"), true},
      {"no markers", QStringLiteral(" plain "), QStringLiteral("plain"), true},
      {"start marker only", QStringLiteral("[<open"), QStringLiteral("open"), true},
      {"end before start", QStringLiteral(">]mid[<"), QStringLiteral("mid"), true},
      {"overlapping markers", QStringLiteral("[<]"), QStringLiteral("]"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // removeEnclosedText edits its argument in place; the copy leaves c.text intact for
    // textWithoutEnclosed below.
    QString text = c.text;
    EXPECT_EQ(CGlobal::removeEnclosedText(text, QStringLiteral("[<"), QStringLiteral(">]")), c.answer);
    EXPECT_EQ(text, c.result);
    EXPECT_EQ(CGlobal::textWithoutEnclosed(c.text, QStringLiteral("[<"), QStringLiteral(">]")), c.result);
  }
}

TEST(ProcessAlive, OwnAndEndedProcess) {
  EXPECT_TRUE(CGlobal::isProcessAlive(::getpid()));
  const pid_t child = ::fork();
  // _exit ends the child without running the exit handlers it inherited from the test program.
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  int status = 0;
  // The child must be reaped first: an ended but unreaped process keeps its id and would still
  // accept a signal.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_FALSE(CGlobal::isProcessAlive(child));
  EXPECT_TRUE(CGlobal::isProcessAlive(1));  // exists; a refusal of the signal still counts
}

TEST(FixedAnswers, OnThisPlatform) {
  quilltest::TestHostRoot root;
  CGlobal::initGlobalLogger(QStringLiteral("quill"));
  EXPECT_FALSE(CGlobal::isUpgradeInProgress());
  EXPECT_FALSE(CGlobal::isAnotherInstanceRunning(true));
  EXPECT_FALSE(CGlobal::isAnotherInstanceRunning(false));
  EXPECT_TRUE(CGlobal::evaluateRunningInstances(3, 2));
  EXPECT_EQ(CGlobal::releaseLockFile(), 0);
  EXPECT_TRUE(CGlobal::closeStandardFds());
  EXPECT_EQ(CGlobal::reservedZero(), 0);
  EXPECT_EQ(CGlobal::reservedZeroToo(), 0);
  EXPECT_TRUE(CGlobal::setUpInstallDirectory());
  // Read after setUpInstallDirectory; the path is the plain one, without the test root in front.
  EXPECT_EQ(CGlobal::installDirectory().path(), QStringLiteral("/opt/tarn/tarnquill"));
  EXPECT_TRUE(CGlobal::copyApplicationDirectory());
  CGlobal::releaseGlobalLogger();
  EXPECT_NE(root.readFile("/opt/quill/tmp/quill_1.log").find("TarnTools: closeStandardFds"),
            std::string::npos);
}

TEST(FatalErrorLogUpload, OutsideKestrelTouchesNothing) {
  quilltest::TestHostRoot root;
  // Taken after the test root exists, so whatever its setup creates is not counted as a change.
  const QStringList before =
      QDir(QString::fromStdString(root.root())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  CGlobal::uploadLogsOnFatalError(QDir::currentPath(), false, true);
  EXPECT_EQ(QDir(QString::fromStdString(root.root())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            before);
  // entryList does not descend, so the comparison above sees top-level entries only and the log
  // directory needs its own check. A directory that does not exist also gives an empty list.
  EXPECT_TRUE(QDir(QString::fromStdString(root.path("/opt/quill/tmp"))).entryList(QDir::Files).isEmpty());
}

// The upload the application registers, as a recorder.
struct UploadCalls {
  // record is called without an object, so what it saw is kept in statics. They outlive each case
  // and have to be reset between cases.
  static int count;
  static QString directory;
  static bool generation10;
  static void record(const QString& applicationDirectory, bool gen10) {
    ++count;
    directory = applicationDirectory;
    generation10 = gen10;
  }
};
int UploadCalls::count = 0;
QString UploadCalls::directory;
bool UploadCalls::generation10 = false;

TEST(FatalErrorLogUpload, ReachesTheRegisteredUploadOnlyInKestrelMode) {
  // A missing upload counts as an error only when KESTREL is set; with it clear, neither a call
  // nor an error line may appear.
  struct Case {
    const char* name;
    bool registered;
    bool kestrel;
    int calls;
    bool errorLogged;
  };
  const Case cases[] = {
      {"registered, KESTREL set", true, true, 1, false},
      {"registered, KESTREL clear", true, false, 0, false},
      {"nothing registered, KESTREL set", false, true, 0, true},
      {"nothing registered, KESTREL clear", false, false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quilltest::TestHostRoot root;
    CGlobal::initGlobalLogger(QStringLiteral("quill"));
    UploadCalls::count = 0;
    UploadCalls::directory.clear();
    CFatalLogUpload::setUploader(c.registered ? &UploadCalls::record : nullptr);
    CGlobal::uploadLogsOnFatalError(QStringLiteral("/opt/quill/bin"), c.kestrel, true);
    // The registration outlasts the case, so it is cleared to keep later code from reaching the
    // recorder.
    CFatalLogUpload::setUploader(nullptr);
    CGlobal::releaseGlobalLogger();
    EXPECT_EQ(c.calls, UploadCalls::count);
    if (c.calls > 0) {
      EXPECT_EQ(QStringLiteral("/opt/quill/bin"), UploadCalls::directory);
      EXPECT_TRUE(UploadCalls::generation10);
    }
    const std::string log = root.readFile("/opt/quill/tmp/quill_1.log");
    // Comparing with errorLogged checks both directions: the three other cases must leave no error
    // line at all.
    EXPECT_EQ(c.errorLogged, log.find("[ERROR] :: ") != std::string::npos);
    EXPECT_EQ(c.errorLogged, log.find("Unable to upload the logs to the controller") != std::string::npos);
  }
}

TEST(ConcurrencyLock, HeldByAnotherProcess) {
  quilltest::TestHostRoot root;
  const std::string app = root.path("/opt/quill/bin");
  quilltest::MakeDirs(app);
  // A copy, whereas applicationDirectory() hands out the shared object itself, which the next line
  // changes and the end of the test restores.
  const QDir saved = CGlobal::applicationDirectory();
  CGlobal::applicationDirectory().setPath(QString::fromStdString(app));
  // The child reports over ready once it has tried the lock; the parent lets it go over release.
  // Waiting on pipes keeps the order fixed without sleeps.
  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    // A true result means another process holds the lock, so 'y' stands for false: the child got
    // it.
    const char answer = CGlobal::lockFileForConcurrency(1) ? 'n' : 'y';
    (void)!::write(ready[1], &answer, 1);
    // Blocking here keeps the child alive, and with it the lock, while the parent makes its
    // checks.
    char wait = 0;
    (void)!::read(release[0], &wait, 1);
    ::_exit(0);
  }
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  EXPECT_EQ(answer, 'y');
  EXPECT_TRUE(CGlobal::lockFileForConcurrency(1));   // the child holds it
  EXPECT_FALSE(CGlobal::lockFileForConcurrency(2));  // the service lock is free
  // The lock file lies one level above the application directory, in /opt/quill rather than
  // /opt/quill/bin.
  EXPECT_TRUE(QFile::exists(QString::fromStdString(root.path("/opt/quill/ondemand.lock"))));
  (void)!::write(release[1], "x", 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  CGlobal::applicationDirectory() = saved;
}

}  // namespace
