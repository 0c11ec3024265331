// The queued updates' esxcli runner: the time-out of each kind of call, the command text,
// and a software change that a stop of the service lets run to its own end (its answer
// kept) while a stop asked for again ends it, whether esxcli answers SIGTERM or only
// SIGKILL, and starts none.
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

TEST_F(EsxcliRunnerStop, AStopLetsASoftwareChangeFinishAndASecondOneEndsIt) {
  struct Case {
    const char* name;
    HungEsxcli::Hang hang;
    int stopsBefore;  // stop requests before the call; the hung esxcli asks for one more
    int status;
    bool cut;
    size_t started;
  };
  const Case cases[] = {
      {"ends by itself right after the stop", HungEsxcli::Hang::kBriefly, 0, 0, false, 1},
      {"ends by itself long after the stop", HungEsxcli::Hang::kForASecond, 0, 0, false, 1},
      {"hung until killed, the stop asked for again", HungEsxcli::Hang::kUntilKilled, 1, 128 + SIGTERM, true,
       1},
      {"deaf to SIGTERM, the stop asked for again", HungEsxcli::Hang::kIgnoringSigterm, 1, 128 + SIGTERM,
       true, 1},
      {"the stop asked for twice before", HungEsxcli::Hang::kUntilKilled, 2, 128 + SIGTERM, true, 0},
  };
  // A second is five minutes on this clock, ten times the grace a stop once gave esxcli;
  // the 10 s before SIGKILL pass at once.
  CScaledClock fast(300);
  CGlobal::setClock(&fast);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CStopRequest::clear();
    ::unlink(root_.path("/hungesxcli/pids").c_str());
    ::unlink(root_.path("/hungesxcli/output.log").c_str());
    HungEsxcli esxcli(root_, "apply", c.hang);
    for (int i = 0; i < c.stopsBefore; ++i) CStopRequest::set();
    QElapsedTimer real;
    real.start();
    bool cut = !c.cut;
    const int status =
        Runner::runToFile(Runner::Call::kSoftwareChange, {"software", "component", "apply", "-d", "/b.zip"},
                          output(), false, nullptr, &cut);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(cut, c.cut);
    EXPECT_LT(real.elapsed(), 10000);
    ASSERT_EQ(esxcli.pids().size(), c.started);
    if (c.started == 0) continue;
    EXPECT_TRUE(CStopRequest::isSet()) << "the stop reached the test";
    EXPECT_NE(::kill(esxcli.pids()[0], 0), 0) << "nothing of it is left running";
    EXPECT_EQ(root_.readFile("/hungesxcli/output.log").find("finished") != std::string::npos, !c.cut)
        << "its own answer, when it gave one";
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
