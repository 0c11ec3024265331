// The audit log: syslog lines, the Blackbox class, feeder, code and field descriptors,
// records and their pieces, re-initialisation and clean-up, against a recording
// stand-in of the Blackbox client.
#include "auditlog.h"

#include <gtest/gtest.h>
#include <syslog.h>

#include <cstring>
#include <string>
#include <vector>

#include "fakeblackbox.h"
#include "global.h"
#include "logcapture.h"
#include "logger.h"
#include "syslogsink.h"
#include "testhostroot.h"

namespace {

// Every expected record embeds these 36 characters, so the offsets and lengths below depend on
// them: a log record carrying 935 bytes of text is 2 + 36 + 1 + 935 + 1 = 975 bytes.
const std::string kGuid = "1b4e28ba-2fa1-11d2-883f-0016d3cca427";

// Records what the audit log hands to syslog.
struct RecordingSyslog : CSyslogSink {
  struct Line {
    int priority;
    std::string text;
  };
  std::string ident;
  // options, facility and ident keep only the latest open, while opens and closes count up over
  // the whole test, so the two can be compared for balance.
  int options = 0;
  int facility = 0;
  int opens = 0;
  int closes = 0;
  std::vector<Line> lines;
  void open(const char* i, int o, int f) override {
    ident = i;
    options = o;
    facility = f;
    ++opens;
  }
  void write(int priority, const QByteArray& line) override {
    lines.push_back({priority, line.toStdString()});
  }
  void close() override { ++closes; }
};

// Expected bytes of an event record: GUID, NUL, text, NUL. The NULs are added as single characters
// because a C string literal would end at them.
std::string eventRecord(const std::string& text) { return kGuid + '\0' + text + '\0'; }
// Expected bytes of a log record: a zero byte and the flags byte come before the same GUID and
// text layout. That leading zero is what recordText uses to tell the two layouts apart.
std::string logRecord(int flags, const std::string& text) {
  return std::string(1, '\0') + static_cast<char>(flags) + kGuid + '\0' + text + '\0';
}
// The text a record carries.
std::string recordText(const fakebb::Record& r) {
  // The search has to skip the leading zero of a log record, or it would stop there instead of at
  // the NUL behind the GUID. Text therefore starts at 39 in a log record (2 + 36 + 1) and at 37 in
  // an event record.
  const size_t start = r.bytes.find('\0', r.bytes[0] == '\0' ? 2 : 0) + 1;
  // The extra 1 taken off drops the closing NUL.
  return r.bytes.substr(start, r.bytes.size() - start - 1);
}

// Shared setup for all the tests. The recorder and the Blackbox state must be in place before a
// CAuditLog is built, because its constructor already opens syslog and registers a feeder. Tests
// therefore create the audit log in their own body, where it also goes away before TearDown
// detaches the recorder.
class AuditLogTest : public testing::Test {
 protected:
  void SetUp() override {
    fakebb::reset();
    CSyslogSink::install(&syslog_);
    CGlobal::setServiceMode(false);
  }
  void TearDown() override {
    // The recorder is a member of the fixture, so the installed pointer must be dropped before the
    // fixture is destroyed.
    CSyslogSink::install(nullptr);
    CGlobal::setServiceMode(false);
  }

  quilltest::TestHostRoot root_;
  quilltest::LogCapture log_;
  RecordingSyslog syslog_;
};

TEST_F(AuditLogTest, OpensSyslogAndRegistersTheFeeder) {
  CAuditLog audit;
  EXPECT_TRUE(audit.isReady());
  EXPECT_EQ("auditLog", syslog_.ident);
  EXPECT_EQ(LOG_PID | LOG_CONS | LOG_NDELAY, syslog_.options);
  EXPECT_EQ(LOG_LOCAL1, syslog_.facility);
  EXPECT_EQ("init allocate register", fakebb::ops());
  // Call 0 is the library initialisation, so the class allocation is call 1 and the feeder
  // registration call 2.
  const fakebb::Call& allocate = fakebb::state().calls[1];
  EXPECT_EQ("Quill", allocate.bytes);
  const fakebb::Call& reg = fakebb::state().calls[2];
  EXPECT_EQ("Quill", reg.bytes);
  // The class number answered by the allocation has to be passed on to the registration; it comes
  // back again in byte 1 of each descriptor.
  EXPECT_EQ(9, reg.classNumber);
  EXPECT_EQ(0x2000000u, reg.value);
  EXPECT_EQ(976, reg.size);
}

// An event leads to two records: the outcome under a code picked by the value, then the message
// itself under code 1. Value 1 gives code 3, -3 gives code 4, and 0 and 2 both give code 2. A
// value with no outcome text, such as 101, still sends the bare name to syslog but leaves no
// Blackbox record and makes the call return false.
TEST_F(AuditLogTest, RecordsReachSyslogAndTheBlackbox) {
  struct Expected {
    uint32_t code;
    std::string bytes;
  };
  struct Case {
    const char* name;
    QString message;
    int value;
    bool isEvent;
    std::string syslogLine;
    std::vector<Expected> records;
    bool result;
  };
  const Case cases[] = {
      {"plain record",
       QStringLiteral("Set Mode to ondemand"),
       0,
       false,
       "Set Mode to ondemand",
       {{2, eventRecord("Set Mode to ondemand")}},
       true},
      {"event success",
       QStringLiteral("installed"),
       0,
       true,
       "N Installation Success",
       {{2, eventRecord("N Installation Success")}, {1, logRecord(3, "installed")}},
       true},
      {"event reboot required",
       QStringLiteral("installed"),
       1,
       true,
       "N Installation Success, Reboot Required",
       {{3, eventRecord("N Installation Success, Reboot Required")}, {1, logRecord(3, "installed")}},
       true},
      {"event failed",
       QStringLiteral("broke"),
       -3,
       true,
       "N Installation Failed",
       {{4, eventRecord("N Installation Failed")}, {1, logRecord(3, "broke")}},
       true},
      {"event up to date",
       QStringLiteral("same"),
       2,
       true,
       "N Installation not needed, Upto Date",
       {{2, eventRecord("N Installation not needed, Upto Date")}, {1, logRecord(3, "same")}},
       true},
      {"value without suffix", QStringLiteral("odd"), 101, true, "N", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakebb::reset();
    // fakebb::reset does not touch the syslog recorder, and the check below expects exactly one
    // line for each case.
    syslog_.lines.clear();
    CAuditLog audit;
    EXPECT_EQ(c.result, audit.writeRecord(c.message, c.value, QStringLiteral("N"), c.isEvent, 3, 3));
    ASSERT_EQ(1u, syslog_.lines.size());
    EXPECT_EQ(LOG_INFO, syslog_.lines[0].priority);
    EXPECT_EQ(c.syslogLine, syslog_.lines[0].text);
    // This has to be an ASSERT, since the loop below indexes the recorded entries by the expected
    // count.
    ASSERT_EQ(c.records.size(), fakebb::state().records.size());
    for (size_t i = 0; i < c.records.size(); ++i) {
      EXPECT_EQ(c.records[i].code, fakebb::state().records[i].code);
      EXPECT_EQ(c.records[i].bytes, fakebb::state().records[i].bytes);
    }
    // The captured log is not cleared between cases, so the check on how the log ends ties the
    // warning to the current call. The audit log is still alive here, so its clean-up message has
    // not yet been added behind it.
    EXPECT_EQ(!c.result, log_.contains(QStringLiteral("[WARN]")) &&
                             log_.text().endsWith(QStringLiteral(":: Log to Blackbox failed\n\n")));
  }
}

TEST_F(AuditLogTest, EveryRecordDescribesItsCodeFirst) {
  CAuditLog audit;
  // Only the call list is cleared, so that index 0 is the first call of the write. A full reset
  // would also forget the feeder the audit log has just registered.
  fakebb::state().calls.clear();
  ASSERT_TRUE(audit.writeRecord(QStringLiteral("m"), 1, QStringLiteral("N"), true, 3, 3));
  // Value 1 makes this a warning event: calls 0 to 4 belong to the event record with its two
  // fields, calls 5 to 10 to the log record with its three. The code must be selected after its
  // description and before the data is logged.
  EXPECT_EQ("code field field setcode log code field field field setcode log", fakebb::ops());

  auto descriptor = [](uint8_t kind, uint8_t code, uint8_t index, uint8_t byte4, uint8_t size,
                       const char* name) {
    // Descriptors are fixed blocks of 96 bytes. Replacing exactly as many bytes as the name is
    // long keeps the size, and the rest stays zero, so the comparison also covers the padding.
    std::string d(96, '\0');
    d[0] = static_cast<char>(kind);
    d[1] = 9;
    d[2] = static_cast<char>(code);
    d[3] = static_cast<char>(index);
    d[4] = static_cast<char>(byte4);
    d[5] = static_cast<char>(size);
    d[6] = 1;
    d.replace(8, std::strlen(name), name);
    return d;
  };
  const std::vector<fakebb::Call>& calls = fakebb::state().calls;
  EXPECT_EQ(descriptor(0x84, 3, 0, 2, 0, "Quill Warning Event"), calls[0].bytes);
  EXPECT_EQ(descriptor(0x8C, 3, 0, 0x12, 0, "Installation GUID"), calls[1].bytes);
  EXPECT_EQ(descriptor(0x8C, 3, 1, 0x12, 0, "Event Data"), calls[2].bytes);
  EXPECT_EQ(3u, calls[3].value);
  EXPECT_EQ(descriptor(0x84, 1, 0, 5, 0, "Quill Component Installation Logs"), calls[5].bytes);
  // The size of 2 matches the two bytes that logRecord puts in front of the GUID; the text fields,
  // which end with a NUL, are described with size 0.
  EXPECT_EQ(descriptor(0x8C, 1, 0, 0x25, 2, "Installation Flags"), calls[6].bytes);
  EXPECT_EQ(descriptor(0x8C, 1, 1, 0x15, 0, "Installation GUID"), calls[7].bytes);
  EXPECT_EQ(descriptor(0x8C, 1, 2, 0x15, 0, "Installation Data"), calls[8].bytes);
  EXPECT_EQ(1u, calls[9].value);
}

// A piece holds at most 935 bytes of UTF-8, not 935 characters. The last or only piece has flag 3,
// the first of several has 1 and those between have 2. The 935 two-byte characters make 1,870
// bytes, and since 935 is odd each cut moves back to 934, giving 934 + 934 + 2. In the last case
// the cut falls back to 1 + 311 * 3 = 934 bytes, which leaves 267 for the second piece. Empty text
// still produces one record.
TEST_F(AuditLogTest, LongTextsGoInPieces) {
  struct Case {
    const char* name;
    QString text;
    std::vector<int> flags;
  };
  const Case cases[] = {
      {"empty", QString(), {3}},
      {"935 characters", QString(935, QLatin1Char('a')), {3}},
      {"936 characters", QString(936, QLatin1Char('a')), {1, 3}},
      {"1,871 characters", QString(1871, QLatin1Char('a')), {1, 2, 3}},
      {"935 two-byte characters", QString(935, QChar(0x00E9)), {1, 2, 3}},
      {"three-byte characters across the cut", QStringLiteral("a") + QString(400, QChar(0x20AC)), {1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakebb::reset();
    CAuditLog audit;
    ASSERT_TRUE(audit.writeBuffered(c.text, 1));
    const std::vector<fakebb::Record>& records = fakebb::state().records;
    ASSERT_EQ(c.flags.size(), records.size());
    std::string joined;
    for (size_t i = 0; i < records.size(); ++i) {
      // Byte 1 is the flags byte; byte 0 is the leading zero.
      EXPECT_EQ(c.flags[i], records[i].bytes[1]);
      EXPECT_LE(records[i].bytes.size(), 976u);
      // A character cut in two would decode to replacement characters, so the round trip through
      // QString would no longer give the same bytes.
      const std::string piece = recordText(records[i]);
      // Every piece is whole UTF-8: no character is cut in two.
      EXPECT_EQ(piece, QString::fromUtf8(piece.data(), static_cast<int>(piece.size())).toStdString());
      joined += piece;
    }
    // Joining the pieces in the order of arrival must give back the whole text, which rules out
    // lost, repeated or swapped bytes.
    EXPECT_EQ(c.text.toStdString(), joined);
  }
}

// Only type 7 depends on the service mode: code 7 inside the service, code 6 outside it. Type 3
// has no code of its own here and ends up under 1.
TEST_F(AuditLogTest, BufferedTextCodeByType) {
  struct Case {
    const char* name;
    int type;
    bool service;
    uint32_t code;
  };
  const Case cases[] = {
      {"component log", 1, false, 1}, {"service log", 7, true, 7}, {"on-demand log", 7, false, 6},
      {"installer log", 8, false, 8}, {"other type", 3, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakebb::reset();
    CGlobal::setServiceMode(c.service);
    CAuditLog audit;
    ASSERT_TRUE(audit.writeBuffered(QStringLiteral("text"), c.type));
    ASSERT_EQ(1u, fakebb::state().records.size());
    EXPECT_EQ(c.code, fakebb::state().records[0].code);
    EXPECT_EQ(logRecord(3, "text"), fakebb::state().records[0].bytes);
  }
}

TEST_F(AuditLogTest, AnyLostPieceFailsTheWrite) {
  CAuditLog audit;
  // The first piece is refused with 7 and the second accepted. One stored record shows that
  // writing goes on after a loss, and the false result shows that a later success does not hide
  // it.
  fakebb::state().logStatuses = {7, 0};
  EXPECT_FALSE(audit.writeBuffered(QString(936, QLatin1Char('a')), 1));
  EXPECT_EQ(1u, fakebb::state().records.size());
  EXPECT_TRUE(log_.contains(QStringLiteral("Failed to Logged the Message to Blackbox with error code 7")));
}

TEST_F(AuditLogTest, InvalidHandleOnAFieldRegistersOnceMoreAndRetries) {
  CAuditLog audit;
  fakebb::state().calls.clear();
  // Status 5 is queued once, so only the first field description is refused and the retry
  // succeeds.
  fakebb::state().fieldStatuses = {5};
  ASSERT_TRUE(audit.writeRecord(QStringLiteral("m"), 0, QString(), false, 3, 3));
  // The retry repeats the refused field alone; the code description before it is not sent again.
  // The library is not initialised a second time either.
  EXPECT_EQ("code field allocate register field field setcode log", fakebb::ops());
  const std::vector<fakebb::Call>& calls = fakebb::state().calls;
  EXPECT_EQ(100u, calls[1].handle);
  // The retry and everything after it must use the handle from the new registration, not the one
  // that was refused.
  EXPECT_EQ(101u, calls[4].handle);
  EXPECT_EQ(calls[1].bytes, calls[4].bytes);  // the same field, once more
  ASSERT_EQ(1u, fakebb::state().records.size());
  EXPECT_EQ(101u, fakebb::state().records[0].handle);
  EXPECT_TRUE(log_.contains(QStringLiteral("UploadFieldDescriptor: Invalid handle; calling InitFeeders")));

  // A field refused again after the new registration fails the record.
  fakebb::state().fieldStatuses = {5, 5};
  EXPECT_FALSE(audit.writeBuffered(QStringLiteral("x"), 1));
  EXPECT_TRUE(log_.contains(QStringLiteral("UploadFieldDescriptor: DescribeBlackboxField failed 5")));
}

// After a failed description each write initialises again, so a leak would grow with every round.
// The loop alternates refusal and success to cover both ways into the next round.
TEST_F(AuditLogTest, ReinitialisingHoldsOneFeederAndOneLibraryReference) {
  CAuditLog audit;
  // A refused code description makes the audit log not ready.
  fakebb::state().codeStatus = 3;
  EXPECT_FALSE(audit.writeRecord(QStringLiteral("m"), 0, QString(), false, 3, 3));
  EXPECT_FALSE(audit.isReady());
  EXPECT_TRUE(log_.contains(QStringLiteral("DescribeBlackboxCode failed 3")));
  EXPECT_TRUE(log_.contains(QStringLiteral("Describe code failed.")));
  EXPECT_TRUE(log_.contains(QStringLiteral("Registering Quill Code Type for success, failed")));

  // The next records initialise again: the old feeder goes back before a new one comes.
  fakebb::state().codeStatus = 0;
  for (int i = 0; i < 5; ++i) {
    // Even rounds are refused and odd ones accepted. The last round, 4, is refused, so the write
    // after the loop has to recover once more.
    fakebb::state().codeStatus = i % 2 ? 0 : 3;
    audit.writeRecord(QStringLiteral("m"), 0, QString(), false, 3, 3);
    EXPECT_LE(fakebb::state().live.size(), 1u);
    EXPECT_EQ(1, fakebb::state().initCount);
  }
  fakebb::state().codeStatus = 0;
  EXPECT_TRUE(audit.writeRecord(QStringLiteral("m"), 0, QString(), false, 3, 3));
  EXPECT_EQ(1u, fakebb::state().live.size());
}

TEST_F(AuditLogTest, WithoutAChannelOnlySyslogGetsTheRecord) {
  fakebb::state().channel = false;
  {
    CAuditLog audit;
    EXPECT_FALSE(audit.isReady());
    EXPECT_FALSE(audit.writeRecord(QStringLiteral("m"), 0, QString(), false, 3, 3));
    // Syslog is written whether or not the Blackbox can be reached; the false result speaks for
    // the Blackbox alone.
    EXPECT_EQ(1u, syslog_.lines.size());
    EXPECT_TRUE(fakebb::state().records.empty());
    EXPECT_TRUE(log_.contains(QStringLiteral("InitBlackboxLibrary failed")));
    EXPECT_TRUE(log_.contains(QStringLiteral("[ERROR]")));
    EXPECT_TRUE(log_.contains(QStringLiteral("Initialize blackbox lib failed")));
    // No reference is kept for a library without its channel, so a later try is a fresh one.
    EXPECT_EQ(0, fakebb::state().initCount);
    EXPECT_FALSE(audit.writeBuffered(QStringLiteral("t"), 7));

    // Once the channel is there, the next record gets through in the same call.
    fakebb::state().channel = true;
    EXPECT_TRUE(audit.writeRecord(QStringLiteral("m"), 0, QString(), false, 3, 3));
    EXPECT_EQ(1u, fakebb::state().records.size());
  }
  // The block above has ended, so these checks see the state after the destructor has released
  // both the feeder and the library reference.
  EXPECT_EQ(0, fakebb::state().initCount);
  EXPECT_TRUE(fakebb::state().live.empty());
}

// The fifth argument picks the destination: 1 is syslog, 2 is the Blackbox, and the 3 used
// elsewhere is both. A write to syslog alone returns false even though its line was written,
// because the result reports Blackbox delivery.
TEST_F(AuditLogTest, DestinationsChooseSyslogOrBlackbox) {
  CAuditLog audit;
  EXPECT_FALSE(audit.writeRecord(QStringLiteral("s"), 0, QString(), false, 1, 3));
  EXPECT_EQ(1u, syslog_.lines.size());
  EXPECT_TRUE(fakebb::state().records.empty());
  EXPECT_TRUE(audit.writeRecord(QStringLiteral("b"), 0, QString(), false, 2, 3));
  EXPECT_EQ(1u, syslog_.lines.size());
  EXPECT_EQ(1u, fakebb::state().records.size());
}

TEST_F(AuditLogTest, CleanupGivesTheFeederBack) {
  {
    CAuditLog audit;
    EXPECT_EQ(1u, fakebb::state().live.size());
  }
  EXPECT_TRUE(fakebb::state().live.empty());
  EXPECT_EQ(0, fakebb::state().initCount);
  EXPECT_EQ(1, syslog_.closes);
  EXPECT_TRUE(log_.contains(QStringLiteral("In cleanup of AuditLog")));
}

// The service re-creates its logger at every pass; each logger's audit log gives its
// feeder back, so the controller never holds more than one.
TEST_F(AuditLogTest, LoggerRecreatedEveryPassHoldsOneFeeder) {
  // The factory has to be registered before the first logger is created, so that each logger in
  // the loop gets an audit log.
  CAuditLog::registerWithLogger();
  for (int pass = 0; pass < 100; ++pass) {
    // The old logger goes first; creating the new one before that would have two feeders
    // registered at once.
    CGlobal::destroyGlobalLogger();
    CGlobal::createGlobalLogger(QStringLiteral("quillservice"));
    g_pLogger->writeAuditRecord(QStringLiteral("pass"), 0, QString(), false, 3, 3);
    g_pLogger->flushBlackbox();
    ASSERT_EQ(1u, fakebb::state().live.size());
  }
  EXPECT_EQ(100u, fakebb::state().records.size());
  EXPECT_EQ(1, fakebb::state().initCount);
  // The logger of the last pass is still alive, so exactly one open has no matching close yet.
  EXPECT_EQ(syslog_.opens, syslog_.closes + 1);
  // The factory is global, so it is removed here to keep it from reaching loggers created by later
  // tests.
  CLogger::setAuditLogFactory(nullptr);
}

}  // namespace
