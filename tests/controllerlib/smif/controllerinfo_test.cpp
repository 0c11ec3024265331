// Controller information from the status reply of the simulated controller: generation,
// version text with its build date, and security state.
#include "smif/controllerinfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channel/hchansec.h"
#include "simulatorfixture.h"

namespace {

using quilltest::SimulatorFixture;
using quilltest::SimulatorOptions;

// Sets the simulated controller's type, generation, security state and firmware, then checks what
// the Mira queries make of the status reply. Each table row is queried over the fixture's
// connection and, for the version text, also with a null connection. Process-wide channel security
// state is reset between rows because every row poses as a different controller. The last test
// runs without a simulator to see the failure values.
class ControllerInfo : public SimulatorFixture {
 protected:
  SimulatorOptions simulatorOptions() const override { return SimulatorOptions::WithConnection(); }
};

// A null data pointer becomes an empty string, since std::string must not be built from null.
std::string Text(const tarnsrv::CharString& s) { return std::string(s.data ? s.data : "", s.length); }

TEST_F(ControllerInfo, StatusReplyIsDecoded) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> settings;
    uint32_t securityState;
    std::string version;
  };
  // Type 5 means generation 3 even though its generation byte says 5. The rows of generation 3 and
  // 4 report security state 3 whatever the setting, while generation 5 passes 4 and 6 through. The
  // minor version is padded to two digits, so 2.5 reads 2.05, and the date turns from
  // year-month-day into month/day/year.
  const Case cases[] = {
      {"type 5 is generation 3",
       {{"typecode", "5"},
        {"generation", "5"},
        {"securitystate", "4"},
        {"firmware", "2.10"},
        {"firmwaredate", ""}},
       3,
       "Mira 3 version 2.10"},
      {"type 7 takes the generation byte",
       {{"typecode", "7"},
        {"generation", "5"},
        {"securitystate", "6"},
        {"firmware", "2.72"},
        {"firmwaredate", "2022-09-04"}},
       6,
       "Mira 5 version 2.72 (09/04/2022)"},
      {"generation byte 0 is generation 3",
       {{"typecode", "7"},
        {"generation", "0"},
        {"securitystate", "6"},
        {"firmware", "2.10"},
        {"firmwaredate", ""}},
       3,
       "Mira 3 version 2.10"},
      {"generation 4 without date",
       {{"typecode", "7"},
        {"generation", "4"},
        {"securitystate", "5"},
        {"firmware", "2.10"},
        {"firmwaredate", ""}},
       3,
       "Mira 4 version 2.10"},
      {"minor version of one digit",
       {{"typecode", "7"},
        {"generation", "5"},
        {"securitystate", "4"},
        {"firmware", "2.5"},
        {"firmwaredate", ""}},
       4,
       "Mira 5 version 2.05"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& kv : c.settings) ASSERT_TRUE(sim().set(kv.first, kv.second)) << kv.first;
    // Each row plays another controller: channel security must not hold this one to
    // the generation the last one showed.
    HchanSec_ResetProcessStateForTesting();
    EXPECT_EQ(Mira::GetSecurityState(connection()), c.securityState);
    EXPECT_EQ(Text(Mira::GetFirmwareVersionString(connection())), c.version);
    // Without a connection the query opens and closes a channel of its own.
    EXPECT_EQ(Text(Mira::GetFirmwareVersionString(nullptr)), c.version);
  }
}

TEST_F(ControllerInfo, VersionRecordCarriesTheBuildDate) {
  ASSERT_TRUE(sim().set("firmware", "2.72"));
  ASSERT_TRUE(sim().set("firmwaredate", "2022-09-04"));
  ASSERT_TRUE(sim().set("generation", "5"));
  Mira::FirmwareVersion v{};
  ASSERT_TRUE(Mira::GetFirmwareVersion(connection(), &v));
  EXPECT_EQ(v.generation, 5);
  EXPECT_EQ(v.major, 2);
  EXPECT_EQ(v.minor, 72);
  EXPECT_EQ(v.year, 2022);
  EXPECT_EQ(v.month, 9);
  EXPECT_EQ(v.day, 4);
  // One byte each for generation, major and minor from the top: 05, 02, and 72 as 0x48; the lowest
  // byte is 0.
  EXPECT_EQ(Mira::GetFirmwareVersionWord(connection()), 0x05024800u);
}

TEST(ControllerInfoWithoutDriver, QueriesAnswerTheirFailureValues) {
  quilltest::TestHostRoot root;  // no device sockets at all
  // A null connection makes the query open its own channel, which cannot succeed here, so the
  // answers are 0, an empty text and false.
  EXPECT_EQ(Mira::GetSecurityState(nullptr), 0u);
  EXPECT_EQ(Mira::GetFirmwareVersionString(nullptr).length, 0u);
  Mira::FirmwareVersion v{};
  EXPECT_FALSE(Mira::GetFirmwareVersion(nullptr, &v));
}

}  // namespace
