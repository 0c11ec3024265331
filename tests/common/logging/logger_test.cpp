// The process logger: record layouts, banners, Blackbox queuing, file naming and
// rotation, global set-up, and records of two threads.
#include "logger.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <thread>
#include <vector>

#include "fakeclock.h"
#include "global.h"
#include "testhostroot.h"

namespace {

// The time stamp records carry while a FakeClock is in place, which lets the tests compare whole
// records. It is 27 characters long, a part of the 51-byte prefix the buffer test counts on.
const char kStamp[] = "Dec-16-2026 02:05:07:123 pm";

// Stands in for the audit log and records what the logger sends it.
struct AuditRecorder : CAuditLogInterface {
  struct Sent {
    QString text;
    int type;
  };
  // Static because the logger makes the recorder through the factory and the tests hold no pointer
  // to it. The values outlive each test, so SetUp resets them.
  static std::vector<Sent> sent;
  static bool ready;
  // The answer to both kinds of write; false plays an audit log that refuses the text.
  static bool accept;
  static int made;
  bool isReady() const override { return ready; }
  // Leaves sent alone, so audit records written directly do not mix with the buffered text the
  // tests count.
  bool writeRecord(const QString&, int, const QString&, bool, int, int) override { return accept; }
  bool writeBuffered(const QString& text, int type) override {
    // Stored before the answer is given, so a refused attempt is visible too. The vector has no
    // lock: the test with two threads relies on the logger letting one thread at a time in here.
    sent.push_back({text, type});
    return accept;
  }
  static CAuditLogInterface* make() {
    ++made;
    return new AuditRecorder;
  }
};
std::vector<AuditRecorder::Sent> AuditRecorder::sent;
bool AuditRecorder::ready = true;
bool AuditRecorder::accept = true;
int AuditRecorder::made = 0;

// Gives a null string when the file cannot be opened, which compares equal to an empty one.
QString readAll(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(f.readAll());
}

// The line that opens each text sent to the Blackbox: padded to 122 characters plus two line
// breaks, 124 bytes in all.
QString versionHeader() {
  return QStringLiteral("Quill Version: 2.5.6.0.TARNTOOLS_SVN_BRANCH.TARNTOOLS_SVN_VERSION.x64")
             .leftJustified(122, QLatin1Char(' ')) +
         QStringLiteral("\n\n");
}

// Builds the expected file banner: five lines of 123 characters and a line break, 620 characters
// together. The inner lines are padded to 122 before the closing star, so a longer title would
// push that star out of place.
QString banner(const QString& title) {
  auto line = [](const QString& t) {
    return (QStringLiteral("*          ") + t).leftJustified(122, QLatin1Char(' ')) + QStringLiteral("*\n");
  };
  const QString stars = QString(123, QLatin1Char('*')) + QLatin1Char('\n');
  return stars + line(title) + line(QString::fromLatin1(kStamp)) +
         line(QStringLiteral("Quill Version: 2.5.6.0.TARNTOOLS_SVN_BRANCH.TARNTOOLS_SVN_VERSION.x64")) +
         stars;
}

// Gives each test a logger with one registered file, under a fixed clock and a recording audit
// log. logger_ is declared after root_ and clock_, so it is destroyed first, while its directory
// and its clock are still there.
class LoggerTest : public testing::Test {
 protected:
  void SetUp() override {
    AuditRecorder::sent.clear();
    AuditRecorder::ready = true;
    AuditRecorder::accept = true;
    AuditRecorder::made = 0;
    CLogger::setAuditLogFactory(&AuditRecorder::make);
    path_ = QString::fromStdString(root_.path("/opt/quill/tmp/quill_1.log"));
    logger_.init();
    // A logger writes to registered paths alone, so nothing in the tests below would mean anything
    // if this failed.
    ASSERT_TRUE(logger_.addLogFile(path_, QStringLiteral("Quill Log")));
  }
  void TearDown() override { CLogger::setAuditLogFactory(nullptr); }

  // The source is given as a path, but records show just its last part with the line, "[x:12]".
  void log(int level, const QString& message, int type = 0) {
    logger_.logMessage(path_, level, "/src/common/x", 12, message, type, 3);
  }
  // The file after its banner.
  QString records() { return readAll(path_).mid(banner(QStringLiteral("Quill Log")).size()); }

  quilltest::TestHostRoot root_;
  quilltest::FakeClock clock_;
  // The second argument switches the source field on; SourceSwitchOffLeavesNoSource passes false
  // there.
  CLogger logger_{QStringLiteral("Global"), true, 3};
  QString path_;
};

// A message is cut into pieces of 100 characters, each ending in a line break, and an empty line
// closes the record: 250 characters become lines of 100, 100 and 50. In the trimming row the first
// piece is 98 letters and two blanks, which are dropped, as is the blank after b. A line break at
// the end of "abc" is kept, so that record ends in three.
TEST_F(LoggerTest, LineLayout) {
  const QString head = QStringLiteral(" :: %1 :: [x:12] :: ").arg(QString::fromLatin1(kStamp));
  const QString a100(100, QLatin1Char('a'));
  const QString a50(50, QLatin1Char('a'));
  struct Case {
    const char* name;
    int level;
    QString message;
    QString expected;
  };
  const Case cases[] = {
      {"warn", 1, QStringLiteral("abc"), QStringLiteral("[WARN]") + head + QStringLiteral("abc\n\n")},
      {"empty message", 0, QString(), QStringLiteral("[INFO]") + head + QStringLiteral("\n\n")},
      {"trailing line break", 2, QStringLiteral("abc\n"),
       QStringLiteral("[ERROR]") + head + QStringLiteral("abc\n\n\n")},
      {"two lines", 0, QStringLiteral("a\nb"), QStringLiteral("[INFO]") + head + QStringLiteral("a\nb\n\n")},
      {"250 characters", 0, a100 + a100 + a50,
       QStringLiteral("[INFO]") + head + a100 + QLatin1Char('\n') + a100 + QLatin1Char('\n') + a50 +
           QStringLiteral("\n\n")},
      {"chunks trimmed", 0, QString(98, QLatin1Char('a')) + QStringLiteral("  b "),
       QStringLiteral("[INFO]") + head + QString(98, QLatin1Char('a')) + QStringLiteral("\nb\n\n")},
      {"unknown level", 5, QStringLiteral("m"), QStringLiteral("UNKNOWN") + head + QStringLiteral("m\n\n")},
      {"debug never written", 3, QStringLiteral("m"), QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The file keeps growing through the table; remembering its length lets the row compare just
    // what it added, which is nothing for the debug level.
    const int before = records().size();
    log(c.level, c.message);
    EXPECT_EQ(c.expected, records().mid(before));
  }
}

// With the switch off the whole "[x:12] :: " part goes, not just its content, although the caller
// still passes a path and a line.
TEST_F(LoggerTest, SourceSwitchOffLeavesNoSource) {
  CLogger plain(QStringLiteral("General"), false, 3);
  plain.init();
  const QString path = QString::fromStdString(root_.path("/opt/quill/tmp/plain.log"));
  ASSERT_TRUE(plain.addLogFile(path, QStringLiteral("Quill Log")));
  plain.logMessage(path, 0, "/a/x", 12, QStringLiteral("m"), 0, 3);
  EXPECT_EQ(banner(QStringLiteral("Quill Log")) +
                QStringLiteral("[INFO] :: %1 :: m\n\n").arg(QString::fromLatin1(kStamp)),
            readAll(path));
}

TEST_F(LoggerTest, BannerOncePerRegistration) {
  EXPECT_EQ(banner(QStringLiteral("Quill Log")), readAll(path_));
  // Registering the same path again returns false and adds no second banner. An empty path is
  // refused too.
  EXPECT_FALSE(logger_.addLogFile(path_, QStringLiteral("Quill Log")));
  EXPECT_FALSE(logger_.addLogFile(QString(), QStringLiteral("Quill Log")));
  EXPECT_EQ(banner(QStringLiteral("Quill Log")), readAll(path_));

  // A second file gets its own banner; records for it are written there.
  const QString db = QString::fromStdString(root_.path("/opt/quill/tmp/database.log"));
  ASSERT_TRUE(logger_.addLogFile(db, QStringLiteral("Database Log")));
  EXPECT_EQ(banner(QStringLiteral("Database Log")), readAll(db));
}

// Level 2 with type 0 would be queued for a registered path, as the table below shows, so an empty
// recorder after the flush means the unknown path stopped the record before the queue.
TEST_F(LoggerTest, UnregisteredPathIsNeitherWrittenNorQueued) {
  logger_.logMessage(QStringLiteral("/nowhere.log"), 2, "x", 1, QStringLiteral("lost"), 0, 3);
  logger_.flushBlackbox();
  EXPECT_TRUE(AuditRecorder::sent.empty());
  EXPECT_EQ(QString(), records());
}

// The rules behind the table: type 0 goes out as 7 for warnings and errors but not for
// information, type 6 joins 7, and types 1, 7 and 8 keep their number. Types 2 to 5 and 9 are not
// sent, and neither is a debug record, even with type 7.
TEST_F(LoggerTest, WhatIsQueuedForTheBlackbox) {
  struct Case {
    const char* name;
    int level;
    int type;
    int sentAs;  // 0: nothing sent
  };
  const Case cases[] = {
      {"info type 0", 0, 0, 0}, {"warn type 0", 1, 0, 7},  {"error type 0", 2, 0, 7},
      {"info type 7", 0, 7, 7}, {"info type 6", 0, 6, 7},  {"info type 1", 0, 1, 1},
      {"info type 8", 0, 8, 8}, {"warn type 8", 1, 8, 8},  {"type 2", 0, 2, 0},
      {"type 3", 0, 3, 0},      {"type 4", 1, 4, 0},       {"type 5", 0, 5, 0},
      {"type 9", 2, 9, 0},      {"debug type 7", 3, 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AuditRecorder::sent.clear();
    const int before = records().size();
    log(c.level, QStringLiteral("m"), c.type);
    // Taken from the log file, so the comparison below shows that the Blackbox gets exactly the
    // text the file got, behind a version header.
    const QString record = records().mid(before);
    // One short record does not fill a buffer, so it needs the flush to go out.
    logger_.flushBlackbox();
    if (c.sentAs == 0) {
      EXPECT_TRUE(AuditRecorder::sent.empty());
    } else {
      ASSERT_EQ(1u, AuditRecorder::sent.size());
      EXPECT_EQ(c.sentAs, AuditRecorder::sent[0].type);
      EXPECT_EQ(versionHeader() + record, AuditRecorder::sent[0].text);
    }
  }
  // The audit log is made once and reused for all the flushes of the table.
  EXPECT_EQ(1, AuditRecorder::made);
}

TEST_F(LoggerTest, BuffersGoOutAboveOneKilobyte) {
  logger_.flushBlackbox();  // makes the audit log; nothing is pending yet
  ASSERT_TRUE(AuditRecorder::sent.empty());
  // Header (124 bytes) + record: 51 bytes of prefix, the message, one line end per
  // 100-character chunk and the closing empty line.
  struct Case {
    const char* name;
    // For 839 characters there are 9 pieces, so the buffer holds 124 + 51 + 839 + 9 + 1 = 1024
    // bytes and waits. One character more gives 1025, which is sent at once.
    int length;
    bool sent;
  };
  const Case cases[] = {{"1,024 bytes wait", 839, false}, {"1,025 bytes go", 840, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AuditRecorder::sent.clear();
    // The record of the row before may still be waiting and would add to this row's size. The
    // flush sends it, and the second clear then forgets that send.
    logger_.flushBlackbox();
    AuditRecorder::sent.clear();
    const int before = readAll(path_).toUtf8().size();
    log(0, QString(c.length, QLatin1Char('a')), 7);
    // Checks the size sum itself, so a change in the record layout fails here and is not mistaken
    // for a moved threshold.
    ASSERT_EQ(124 + readAll(path_).toUtf8().size() - before, c.sent ? 1025 : 1024);
    EXPECT_EQ(c.sent ? 1u : 0u, AuditRecorder::sent.size());
  }
}

// 2000 characters are well past one kilobyte, yet type 6 text does not trigger a send. The short
// type 7 record does, without a flush, and both go out together in one text of type 7.
TEST_F(LoggerTest, TypeSixWaitsForTypeSeven) {
  logger_.flushBlackbox();
  log(0, QString(2000, QLatin1Char('s')), 6);
  EXPECT_TRUE(AuditRecorder::sent.empty());
  log(0, QStringLiteral("seven"), 7);
  ASSERT_EQ(1u, AuditRecorder::sent.size());
  EXPECT_EQ(7, AuditRecorder::sent[0].type);
  EXPECT_TRUE(AuditRecorder::sent[0].text.contains(QStringLiteral("seven")));
  EXPECT_TRUE(AuditRecorder::sent[0].text.contains(QStringLiteral("ssss")));
}

TEST_F(LoggerTest, RefusedSendKeepsTheText) {
  log(2, QStringLiteral("first"));
  AuditRecorder::accept = false;
  // The one entry seen below is the refused attempt; the logger must keep its text, because the
  // recorder answered false.
  logger_.flushBlackbox();
  ASSERT_EQ(1u, AuditRecorder::sent.size());
  log(2, QStringLiteral("second"));
  AuditRecorder::accept = true;
  // Forgets the refused attempt, so what is counted next is the send that was accepted.
  AuditRecorder::sent.clear();
  logger_.flushBlackbox();
  ASSERT_EQ(1u, AuditRecorder::sent.size());
  EXPECT_TRUE(AuditRecorder::sent[0].text.startsWith(versionHeader()));
  // The kept text already begins with the header; adding the second record or sending again must
  // not put another one in.
  EXPECT_EQ(1, AuditRecorder::sent[0].text.count(versionHeader()));
  EXPECT_TRUE(AuditRecorder::sent[0].text.contains(QStringLiteral("first")));
  EXPECT_TRUE(AuditRecorder::sent[0].text.contains(QStringLiteral("second")));
  AuditRecorder::sent.clear();
  // After an accepted send the buffer is empty, so a further flush has nothing to send.
  logger_.flushBlackbox();
  EXPECT_TRUE(AuditRecorder::sent.empty());
}

// The record is long enough to go out at once, but the logger asks isReady first: the recorder
// would have noted even a refused write. The text is kept and goes out with the first flush after
// the audit log becomes ready.
TEST_F(LoggerTest, NotReadyAuditLogSendsNothing) {
  AuditRecorder::ready = false;
  log(1, QString(2000, QLatin1Char('w')));
  logger_.flushBlackbox();
  EXPECT_TRUE(AuditRecorder::sent.empty());
  AuditRecorder::ready = true;
  logger_.flushBlackbox();
  EXPECT_EQ(1u, AuditRecorder::sent.size());
}

TEST_F(LoggerTest, TwoThreadsNeverInterleaveWithinALine) {
  // A const with a constant value, so the lambda can read it without capturing it.
  const int perThread = 500;
  auto writer = [this](QChar mark) {
    // 230 characters give three lines per record, so a lock held for a single line and not for the
    // whole record would let the other thread in between.
    const QString message(230, mark);
    for (int i = 0; i < perThread; ++i) log(0, message);
  };
  std::thread a(writer, QLatin1Char('A'));
  std::thread b(writer, QLatin1Char('B'));
  a.join();
  b.join();
  const QString head = QStringLiteral("[INFO] :: %1 :: [x:12] :: ").arg(QString::fromLatin1(kStamp));
  // The exact text of one whole record, its two full lines, the rest of 30 and the closing empty
  // line.
  auto expected = [&](QChar mark) {
    return head + QString(100, mark) + QLatin1Char('\n') + QString(100, mark) + QLatin1Char('\n') +
           QString(30, mark) + QStringLiteral("\n\n");
  };
  const QString all = records();
  const QString recordA = expected(QLatin1Char('A'));
  const QString recordB = expected(QLatin1Char('B'));
  int countA = 0;
  int countB = 0;
  // Each step must find a complete A or B record right where the last one ended, so a single stray
  // character breaks the walk. FAIL leaves the test, which also keeps the loop from standing
  // still.
  for (int pos = 0; pos < all.size();) {
    if (all.midRef(pos, recordA.size()) == recordA) {
      ++countA;
      pos += recordA.size();
    } else if (all.midRef(pos, recordB.size()) == recordB) {
      ++countB;
      pos += recordB.size();
    } else {
      FAIL() << "broken record at " << pos;
    }
  }
  // The walk would also accept a file with records missing; the counts rule that out.
  EXPECT_EQ(perThread, countA);
  EXPECT_EQ(perThread, countB);
}

TEST_F(LoggerTest, AuditRecordsWithoutAnAuditLogAreReportedOnce) {
  struct Case {
    const char* name;
    bool withFactory;
    int reported;
  };
  for (const Case& c : {Case{"no factory registered", false, 1}, Case{"factory registered", true, 0}}) {
    SCOPED_TRACE(c.name);
    // A new logger for each row, because whether the missing audit log has been reported is
    // remembered between calls.
    CLogger logger{QStringLiteral("Global"), true, 3};
    // Replaces the factory that SetUp registered, before this logger can ask for an audit log.
    CLogger::setAuditLogFactory(c.withFactory ? &AuditRecorder::make : nullptr);
    logger.init();
    // The row's name is part of the file name, so the counts below see one row's records.
    const QString path = QString::fromStdString(root_.path(std::string("/opt/quill/tmp/") + c.name + ".log"));
    ASSERT_TRUE(logger.addLogFile(path, QStringLiteral("Quill Log")));
    for (int i = 0; i < 3; ++i) logger.writeAuditRecord(QStringLiteral("record"), 0, QString(), false, 3, 3);
    const QString text = readAll(path);
    // Three calls must give one report. It carries no source field, although this logger has the
    // source switched on.
    EXPECT_EQ(c.reported, text.count(QStringLiteral("[ERROR] :: ") + QString::fromLatin1(kStamp) +
                                     QStringLiteral(" :: No audit log is registered")));
    // Counts errors of any text, so a second one worded differently would be noticed too.
    EXPECT_EQ(c.reported, text.count(QStringLiteral("[ERROR]")));
  }
}

// Records of one thread fill the Blackbox buffers while another writes audit records and
// flushes them: every record reaches the file and the Blackbox whole, exactly once.
TEST_F(LoggerTest, TwoThreadsWritingAndFlushingTheBlackboxTogether) {
  const int perThread = 2000;
  auto writer = [this](QChar mark, bool flushes) {
    // The angle brackets mark both ends of the message, so a shortened one cannot match. Each
    // record takes 51 + 62 + 2 = 115 bytes, and with the header the eighth in a buffer makes 124 +
    // 8 * 115 = 1044. Thread A therefore causes sends of its own while B flushes after each
    // record.
    const QString message = QStringLiteral("<") + QString(60, mark) + QStringLiteral(">");
    for (int i = 0; i < perThread; ++i) {
      log(1, message, 7);
      if (flushes) {
        logger_.writeAuditRecord(QStringLiteral("audit"), 0, QString(), false, 3, 3);
        logger_.flushBlackbox();
      }
    }
  };
  std::thread a(writer, QLatin1Char('A'), false);
  std::thread b(writer, QLatin1Char('B'), true);
  a.join();
  b.join();
  // Sends what is left once both threads are done; without it the last records could still be
  // waiting in a buffer.
  logger_.flushBlackbox();
  QString sent;
  for (const AuditRecorder::Sent& s : AuditRecorder::sent) {
    EXPECT_EQ(7, s.type);
    ASSERT_TRUE(s.text.startsWith(versionHeader()));
    // Removes the header from each text and joins the rest, so the sent records can be checked
    // just like the file, wherever the sends happened to split them.
    sent += s.text.mid(versionHeader().size());
  }
  const QString head = QStringLiteral("[WARN] :: %1 :: [x:12] :: ").arg(QString::fromLatin1(kStamp));
  for (const QString& where : {records(), sent}) {
    for (QChar mark : {QLatin1Char('A'), QLatin1Char('B')}) {
      const QString record = head + QStringLiteral("<") + QString(60, mark) + QStringLiteral(">\n\n");
      // Matches the complete record with its closing empty line, so a torn one is not counted and
      // a repeated one makes the count too high.
      EXPECT_EQ(perThread, where.count(record)) << QString(mark).toStdString();
    }
    // Counts record starts: 2 * 2000 = 4000 leaves no room for a damaged or additional record next
    // to the whole ones.
    EXPECT_EQ(2 * perThread, where.count(head));
  }
}

// --- naming and rotation -------------------------------------------------------------

class LogNamingTest : public testing::Test {
 protected:
  void make(const QString& name, qint64 size) {
    QFile f(dir_.filePath(name));
    // An assertion in a helper leaves just the helper; the test is marked as failed but goes on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(size));  // sparse: a 10 MB file costs nothing
  }
  // Sorted by name as text, so the expected lists put quill_10.log before quill_9.log, although
  // the logger compares the indexes as numbers.
  QStringList left() { return dir_.entryList(QDir::Files, QDir::Name); }

  quilltest::TestHostRoot root_;
  // Built from root_, so it must stay declared after it.
  QDir dir_{QString::fromStdString(root_.path("/opt/quill/tmp"))};
};

// nextLogFileName both chooses a name and cleans up. A newest file within the limit is continued
// and nothing is deleted. Past the limit the next index is chosen, and of the series just the full
// file stays: with quill_3.log too large the answer is quill_4.log, and files 1 and 2 go.
TEST_F(LogNamingTest, ChoosesAndRotates) {
  struct File {
    const char* name;
    qint64 size;
  };
  struct Case {
    const char* name;
    std::vector<File> files;
    const char* base;
    const char* chosen;
    // What is in the directory after the call. The chosen name is absent when it is new, since
    // choosing does not create the file.
    QStringList remaining;
  };
  // The largest size still continued: 9,999,999 bytes keep the file, 10,000,000 start the next
  // one.
  const qint64 limit = 9999999;
  const Case cases[] = {
      {"empty directory", {}, "quill", "quill_1.log", {}},
      {"newest at the limit is continued",
       {{"quill_1.log", 10}, {"quill_2.log", 10}, {"quill_3.log", limit}},
       "quill",
       "quill_3.log",
       {"quill_1.log", "quill_2.log", "quill_3.log"}},
      {"newest past the limit: next index, older files deleted",
       {{"quill_1.log", 10}, {"quill_2.log", 10}, {"quill_3.log", limit + 1}},
       "quill",
       "quill_4.log",
       {"quill_3.log"}},
      {"single file past the limit", {{"quill_7.log", limit + 1}}, "quill", "quill_8.log", {"quill_7.log"}},
      {"indexes compare as numbers",
       {{"quill_9.log", 10}, {"quill_10.log", 20}},
       "quill",
       "quill_10.log",
       {"quill_10.log", "quill_9.log"}},
      {"service series is separate",
       {{"quillservice_1.log", limit + 1}},
       "quill",
       "quill_1.log",
       {"quillservice_1.log"}},
      {"service series rotates",
       {{"quillservice_1.log", limit + 1}, {"quill_2.log", 5}},
       "quillservice",
       "quillservice_2.log",
       {"quill_2.log", "quillservice_1.log"}},
      {"odd name counts as the oldest",
       {{"quill_old.log", 10}, {"quill_2.log", limit + 1}},
       "quill",
       "quill_3.log",
       {"quill_2.log"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the directory so that files left by the row before cannot influence the choice.
    for (const QString& f : left()) dir_.remove(f);
    for (const File& f : c.files) make(QString::fromLatin1(f.name), f.size);
    EXPECT_EQ(dir_.absoluteFilePath(QString::fromLatin1(c.chosen)),
              CGlobal::nextLogFileName(dir_.absolutePath(), QString::fromLatin1(c.base)));
    EXPECT_EQ(c.remaining, left());
  }
}

// --- global set-up -------------------------------------------------------------------

TEST(GlobalLogger, CreateDestroyAndCreateAgain) {
  quilltest::TestHostRoot root;
  quilltest::FakeClock clock;
  CGlobal::initGlobalLogger(QStringLiteral("quillservice"));
  ASSERT_NE(nullptr, g_pLogger);
  // Index 1 because the directory holds no log yet.
  const QString expectedPath = QString::fromStdString(root.path("/opt/quill/tmp/quillservice_1.log"));
  EXPECT_EQ(expectedPath, g_logFilePath);
  QUILL_LOG(CLogger::Info, QStringLiteral("pass one"), 0);
  // Destroying the logger must clear the global pointer, so that a second one can be created in
  // the same process.
  CGlobal::destroyGlobalLogger();
  EXPECT_EQ(nullptr, g_pLogger);
  CGlobal::createGlobalLogger(QStringLiteral("quillservice"));
  QUILL_LOG(CLogger::Info, QStringLiteral("pass two"), 0);
  CGlobal::releaseGlobalLogger();
  EXPECT_EQ(nullptr, g_pLogger);
  const QString text = readAll(expectedPath);
  // The second logger continues the same small file and writes its own banner there, which makes
  // two. The next two checks place "pass one" before the later banner and "pass two" after it.
  EXPECT_EQ(2, text.count(banner(QStringLiteral("Quill Log"))));
  EXPECT_LT(text.indexOf(QStringLiteral("pass one")), text.lastIndexOf(banner(QStringLiteral("Quill Log"))));
  EXPECT_GT(text.indexOf(QStringLiteral("pass two")), text.lastIndexOf(banner(QStringLiteral("Quill Log"))));
}

TEST(GlobalLogger, HelpersWriteTheirCallersLine) {
  quilltest::TestHostRoot root;
  quilltest::FakeClock clock;
  CGlobal::initGlobalLogger(QStringLiteral("quill"));
  ASSERT_NE(nullptr, g_pLogger);
  const QString path = g_logFilePath;
  struct Case {
    const char* level;
    // Filled through the comma operator: the helper runs first, then __LINE__ gives the value. The
    // call and __LINE__ must stay on one source line, or the recorded number no longer matches the
    // logged one.
    int line;
  };
  // Each helper is called on the line recorded beside it.
  const Case cases[] = {
      {"[INFO]", (LogInfo(QStringLiteral("from info")), __LINE__)},
      {"[WARN]", (LogWarn(QStringLiteral("from warn")), __LINE__)},
      {"[ERROR]", (LogError(QStringLiteral("from error")), __LINE__)},
  };
  CGlobal::releaseGlobalLogger();
  const QString text = readAll(path);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    // Turns "[WARN]" into "warn": the first and last characters are cut off and the rest is put in
    // lower case, which is the last word of the message.
    const QString word = QString::fromLatin1(c.level).mid(1).chopped(1).toLower();
    // The record names this source file, so renaming the file means changing the text here.
    EXPECT_TRUE(text.contains(QStringLiteral("%1 :: %2 :: [logger_test.cpp:%3] :: from %4\n")
                                  .arg(QString::fromLatin1(c.level), QString::fromLatin1(kStamp))
                                  .arg(c.line)
                                  .arg(word)))
        << text.toStdString();
  }
}

// Without its directory the log file cannot be opened. The logger must still exist and take
// records without a crash, print nothing to standard output and not create the directory itself.
TEST(GlobalLogger, MissingDirectoryDropsRecordsQuietly) {
  quilltest::TestHostRoot root;
  quilltest::RemoveTree(root.path("/opt/quill/tmp"));
  // Started before the set-up, so that a complaint from opening the file would be caught as well.
  testing::internal::CaptureStdout();
  CGlobal::initGlobalLogger(QStringLiteral("quill"));
  ASSERT_NE(nullptr, g_pLogger);
  QUILL_LOG(CLogger::Error, QStringLiteral("dropped"), 0);
  CGlobal::releaseGlobalLogger();
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(root.path("/opt/quill/tmp"))));
}

}  // namespace
