// The queued updates' esxcli runner: the time-out of each kind of call, the command text,
// and a software change that a stop request ends once its grace has passed, whether
// esxcli answers SIGTERM or only SIGKILL, while one that ends within the grace keeps
// its own answer.
#include "esxclirunner.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QElapsedTimer>
#include <QFile>
#include <memory>

#include "fakehost.h"
#include "global.h"
#include "hungesxcli.h"
#include "logcapture.h"
#include "scaledclock.h"
#include "stoprequest.h"
#include "testhostroot.h"

namespace {

using quilltest::HungEsxcli;
using Runner = CEsxcliRunner;

TEST(EsxcliRunner, EachCallHasItsTimeOutAndOneCommandText) {
  EXPECT_EQ(Runner::timeoutMs(Runner::Call::kSoftwareChange), -1);
  EXPECT_EQ(Runner::timeoutMs(Runner::Call::kQuery), 600000);
  EXPECT_EQ(Runner::timeoutMs(Runner::Call::kReboot), 120000);
  EXPECT_EQ(Runner::commandText({"system", "maintenanceMode", "get"}), "esxcli system maintenanceMode get");
}

class EsxcliRunnerStop : public ::testing::Test {
 protected:
  void SetUp() override { log_.reset(new quilltest::LogCapture); }
  void TearDown() override {
    CGlobal::setClock(nullptr);
    log_.reset();
    CStopRequest::clear();
  }
  QString output() const { return QString::fromStdString(root_.path("/hungesxcli/output.log")); }

  quilltest::TestHostRoot root_;
  quilltest::FakeHost host_{root_};
  std::unique_ptr<quilltest::LogCapture> log_;
};

TEST_F(EsxcliRunnerStop, AStopEndsAHungSoftwareChangeAfterItsGrace) {
  struct Case {
    const char* name;
    HungEsxcli::Hang hang;
    int status;
    bool ended;  // the stop's line in the log
  };
  const Case cases[] = {
      {"hung until killed", HungEsxcli::Hang::kUntilKilled, 128 + SIGTERM, true},
      {"deaf to SIGTERM", HungEsxcli::Hang::kIgnoringSigterm, 128 + SIGTERM, true},
      {"ends within the grace", HungEsxcli::Hang::kBriefly, 0, false},
  };
  // The 30 s grace and the 10 s before SIGKILL pass in under a second.
  CScaledClock fast(300);
  CGlobal::setClock(&fast);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CStopRequest::clear();
    ::unlink(root_.path("/hungesxcli/pids").c_str());
    HungEsxcli esxcli(root_, "apply", c.hang);
    const QString stopLine = QStringLiteral("Stop requested; esxcli ended before it finished");
    const int linesBefore = log_->text().count(stopLine);
    const qint64 start = CGlobal::monotonicMilliseconds();
    QElapsedTimer real;
    real.start();
    const int status = Runner::runToFile(Runner::Call::kSoftwareChange,
                                         {"software", "component", "apply", "-d", "/b.zip"}, output(), false);
    EXPECT_EQ(status, c.status);
    EXPECT_LT(real.elapsed(), 5000);
    EXPECT_TRUE(CStopRequest::isSet()) << "the stop reached the test";
    EXPECT_EQ(log_->text().count(stopLine), linesBefore + (c.ended ? 1 : 0));
    ASSERT_EQ(esxcli.pids().size(), 1u);
    EXPECT_NE(::kill(esxcli.pids()[0], 0), 0) << "nothing of it is left running";
    if (c.ended)
      EXPECT_GE(CGlobal::monotonicMilliseconds() - start, 30000) << "the grace was given";
    else
      EXPECT_TRUE(root_.readFile("/hungesxcli/output.log").find("finished") != std::string::npos);
  }
}

// The calls that do not hang reach the fake esxcli as before, stop or not.
TEST_F(EsxcliRunnerStop, OtherCallsAnswerAsBefore) {
  HungEsxcli esxcli(root_, "apply", HungEsxcli::Hang::kUntilKilled);
  host_.answer("esxcli", "software sources component list", "Name  Version\n", 3);
  EXPECT_EQ(Runner::runToFile(Runner::Call::kSoftwareChange,
                              {"software", "sources", "component", "list", "-d", "/b.zip"}, output(), true),
            3);
  EXPECT_EQ(host_.callsOf("esxcli").size(), 1u);
  EXPECT_TRUE(esxcli.pids().empty());
}

}  // namespace
