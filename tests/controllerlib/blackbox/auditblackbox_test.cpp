// Audit records and the logger's Blackbox text arriving at the simulator's Blackbox
// service: codes, descriptors, records, the invalid-handle recovery, and the service's
// logger re-created at every pass.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "auditlog.h"
#include "blackboxdump.h"
#include "channel/hchan.h"
#include "global.h"
#include "logcapture.h"
#include "logger.h"
#include "simulatorfixture.h"
#include "syslogsink.h"

namespace quilltest {
namespace {

// Each test writes through CAuditLog or the global logger, then has BlackboxDump read back what
// the simulator's service received. Expected bytes come from two helpers that spell out the record
// layouts around this 36-character id. The syslog sink, service mode, audit log factory and global
// logger are shared by the whole process, so the fixture sets or clears the first three around
// each test, and tests that need a logger create their own. Logger text has to be flushed before
// the dump is read.
const std::string kGuid = "1b4e28ba-2fa1-11d2-883f-0016d3cca427";

// Keeps the lines in order of arrival and drops the int that comes with each, so tests compare
// text alone.
struct SyslogLines : CSyslogSink {
  std::vector<std::string> lines;
  void open(const char*, int, int) override {}
  void write(int, const QByteArray& line) override { lines.push_back(line.toStdString()); }
  void close() override {}
};

// The NULs are appended as characters because a "\0" literal would add nothing. The text therefore
// starts at byte 37, after the id and its terminator.
std::string eventRecord(const std::string& text) { return kGuid + '\0' + text + '\0'; }
// Two bytes come before the id here, a zero and the flags, which moves the text to byte 39.
// LongTextsArriveInPieces cuts its records at that offset.
std::string logRecord(int flags, const std::string& text) {
  return std::string(1, '\0') + static_cast<char>(flags) + kGuid + '\0' + text + '\0';
}

// The simulator, the HCHAN module held as the REST layer holds it while its client
// exists, syslog caught, and the process logger.
class AuditBlackboxTest : public SimulatorFixture {
 protected:
  SimulatorOptions simulatorOptions() const override {
    SimulatorOptions o;
    o.initializeChannel = true;
    return o;
  }
  void SetUp() override {
    // A fatal failure in the base SetUp only returns from that function; the macro also ends this
    // one, so nothing is installed over a simulator that did not start.
    ASSERT_NO_FATAL_FAILURE(SimulatorFixture::SetUp());
    CSyslogSink::install(&syslog_);
    CGlobal::setServiceMode(false);
    log_ = std::make_unique<LogCapture>();
  }
  void TearDown() override {
    log_.reset();
    CLogger::setAuditLogFactory(nullptr);
    // The sink is a member of this fixture, so the pointer to it has to be withdrawn before the
    // fixture is destroyed.
    CSyslogSink::install(nullptr);
    CGlobal::setServiceMode(false);
    SimulatorFixture::TearDown();
  }
  std::vector<uint32_t> recordCodes(const BlackboxDump& dump) const {
    std::vector<uint32_t> codes;
    for (const BlackboxDump::Record& r : dump.records) codes.push_back(r.code);
    return codes;
  }

  SyslogLines syslog_;
  std::unique_ptr<LogCapture> log_;
};

// The value picks the codes. A plain record goes out once, as code 2; an event with value 1 or -3
// goes out twice, first as its own code 3 or 4 with the event line, then as code 1 with the
// message. Value 101 gets no suffix: syslog still receives the bare name, but no record is sent
// and the call returns false.
TEST_F(AuditBlackboxTest, EventsArriveWithTheirCodes) {
  struct Case {
    const char* name;
    int value;
    bool isEvent;
    std::string syslogLine;
    std::vector<uint32_t> codes;
    std::vector<std::string> records;
    bool result;
  };
  const Case cases[] = {
      {"plain record", 0, false, "M", {2}, {eventRecord("M")}, true},
      {"reboot required",
       1,
       true,
       "N Installation Success, Reboot Required",
       {3, 1},
       {eventRecord("N Installation Success, Reboot Required"), logRecord(3, "M")},
       true},
      {"failed",
       -3,
       true,
       "N Installation Failed",
       {4, 1},
       {eventRecord("N Installation Failed"), logRecord(3, "M")},
       true},
      {"no suffix", 101, true, "N", {}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case expects exactly one feeder, so those of the case before must be gone before a new
    // CAuditLog is made.
    ASSERT_TRUE(sim().reset());
    syslog_.lines.clear();
    CAuditLog audit;
    EXPECT_EQ(c.result,
              audit.writeRecord(QStringLiteral("M"), c.value, QStringLiteral("N"), c.isEvent, 3, 3));
    EXPECT_EQ(std::vector<std::string>{c.syslogLine}, syslog_.lines);

    const BlackboxDump dump = BlackboxDump::Read(sim());
    ASSERT_EQ(1u, dump.feeders.size());
    EXPECT_EQ("Quill", dump.feeders[0].name);
    EXPECT_EQ("0x2000000", dump.feeders[0].flags);
    EXPECT_EQ(976u, dump.feeders[0].recordSize);
    EXPECT_EQ(1u, dump.classes.count("Quill"));
    EXPECT_EQ(c.codes, recordCodes(dump));
    // A mismatch in the codes above does not stop the test, so the loop is bounded by both lists
    // to stay within the shorter one.
    for (size_t i = 0; i < dump.records.size() && i < c.records.size(); ++i)
      EXPECT_EQ(c.records[i], dump.records[i].bytes);
    // Each code sent was described with all its fields first.
    for (uint32_t code : c.codes) {
      size_t fields = 0;
      for (const BlackboxDump::Descriptor& f : dump.fields) fields += f.code == code;
      // Code 1 has one field more than the others, matching the flags that logRecord puts ahead of
      // the id and text.
      EXPECT_EQ(code == 1 ? 3u : 2u, fields) << "code " << code;
    }
  }
}

TEST_F(AuditBlackboxTest, CodeDescriptorsCarryNameAndSeverity) {
  CAuditLog audit;
  // A failed event needs one code for the event and one for the log text, hence the two code
  // descriptors below.
  ASSERT_TRUE(audit.writeRecord(QStringLiteral("M"), -1, QStringLiteral("N"), true, 3, 3));
  const BlackboxDump dump = BlackboxDump::Read(sim());
  ASSERT_EQ(2u, dump.codes.size());
  EXPECT_EQ("Quill Component Installation Logs", dump.codes[0].name);
  EXPECT_EQ(5, dump.codes[0].bytes[4]);
  EXPECT_EQ("Quill Critical Event", dump.codes[1].name);
  EXPECT_EQ(1, dump.codes[1].bytes[4]);
  for (const BlackboxDump::Descriptor& f : dump.fields) {
    if (f.code == 1 && f.index == 0) {
      EXPECT_EQ("Installation Flags", f.name);
      EXPECT_EQ(0x25, f.bytes[4]);
      EXPECT_EQ(2, f.bytes[5]);
    }
  }
}

TEST_F(AuditBlackboxTest, LoggerTextGoesOutAsServiceOrOnDemandLogs) {
  CAuditLog::registerWithLogger();
  struct Case {
    const char* name;
    bool service;
    uint32_t code;
  };
  const Case cases[] = {{"service", true, 7}, {"on demand", false, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The mode is set before the logger is created, and the old logger is destroyed before the
    // reset, so that anything it still sends cannot count towards this case's single record.
    CGlobal::setServiceMode(c.service);
    CGlobal::destroyGlobalLogger();
    ASSERT_TRUE(sim().reset());
    CGlobal::createGlobalLogger(QStringLiteral("quill"));
    QUILL_LOG(CLogger::Warn, QStringLiteral("disk almost full"), 0);
    g_pLogger->flushBlackbox();
    const BlackboxDump dump = BlackboxDump::Read(sim());
    ASSERT_EQ(1u, dump.records.size());
    EXPECT_EQ(c.code, dump.records[0].code);
    EXPECT_EQ(3, dump.records[0].bytes[1]);
    EXPECT_NE(std::string::npos, dump.records[0].bytes.find("disk almost full"));
    EXPECT_NE(std::string::npos, dump.records[0].bytes.find("Quill Version: 2.5.6.0"));
  }
}

// The simulator refuses one field descriptor as having an invalid handle. The write must still
// succeed: the first feeder is given up as lost, a second is registered, and the record travels
// under the second handle. The log line appearing once shows that the recovery ran a single time.
TEST_F(AuditBlackboxTest, InvalidHandleOnAFieldRegistersOnceMore) {
  CAuditLog audit;
  ASSERT_TRUE(sim().set("blackbox.invalidfield", "1"));
  EXPECT_TRUE(audit.writeRecord(QStringLiteral("M"), 0, QString(), false, 3, 3));
  const BlackboxDump dump = BlackboxDump::Read(sim());
  ASSERT_EQ(2u, dump.feeders.size());
  EXPECT_EQ("lost", dump.feeders[0].state);
  EXPECT_EQ("registered", dump.feeders[1].state);
  ASSERT_EQ(1u, dump.records.size());
  EXPECT_EQ(dump.feeders[1].handle, dump.records[0].handle);
  EXPECT_EQ(1, log_->count(QStringLiteral("UploadFieldDescriptor: Invalid handle; calling InitFeeders")));
}

TEST_F(AuditBlackboxTest, LongTextsArriveInPieces) {
  CAuditLog audit;
  // In UTF-8 this is 935 + 2 * 935 + 1 = 2,806 bytes, one more than three pieces of 935 can hold,
  // so a fourth record is needed. The two-byte characters also make byte and character counts
  // differ.
  const QString text = QString(935, QLatin1Char('a')) + QString(935, QChar(0x00E9)) + QStringLiteral("z");
  ASSERT_TRUE(audit.writeBuffered(text, 8));
  const BlackboxDump dump = BlackboxDump::Read(sim());
  std::string joined;
  std::vector<int> flags;
  for (const BlackboxDump::Record& r : dump.records) {
    EXPECT_EQ(8u, r.code);
    EXPECT_LE(r.bytes.size(), 976u);
    flags.push_back(r.bytes[1]);
    // Drops the 39 bytes before the text and the NUL after it, 40 in all, so the joined pieces
    // must equal the original bytes.
    joined += r.bytes.substr(39, r.bytes.size() - 40);
  }
  // The first piece carries 1, those in the middle 2 and the last 3.
  EXPECT_EQ((std::vector<int>{1, 2, 2, 3}), flags);
  EXPECT_EQ(text.toStdString(), joined);
}

// The service re-creates its logger at every automatic pass.
TEST_F(AuditBlackboxTest, HundredPassesLeaveOneFeeder) {
  CAuditLog::registerWithLogger();
  CGlobal::setServiceMode(true);
  for (int pass = 0; pass < 100; ++pass) {
    CGlobal::destroyGlobalLogger();
    CGlobal::createGlobalLogger(QStringLiteral("quillservice"));
    g_pLogger->writeAuditRecord(QStringLiteral("Service is running"), 0, QString(), false, 3, 3);
    g_pLogger->flushBlackbox();
  }
  const BlackboxDump dump = BlackboxDump::Read(sim());
  // Destroying a logger has to unregister its feeder, or this count would grow with the passes.
  // The dump also lists feeders that are no longer registered, which is why the next check sees
  // all 100.
  EXPECT_EQ(1u, dump.registered());
  EXPECT_EQ(100u, dump.feeders.size());
  EXPECT_EQ(100u, dump.records.size());
  EXPECT_EQ(1u, dump.classes.size());
}

}  // namespace
}  // namespace quilltest
