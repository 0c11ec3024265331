// The TPM option of the tool runs on a server whose TPM is enabled and present. The
// process reads the SMBIOS image once, so every case of this binary has the TPM: each
// writes the image before anything looks.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "scaledtestclock.h"
#include "smbios/smbiostable.h"
#include "umcase.h"

namespace {

using quilltest::FakeOrrery;

// An SMBIOS image with one type-224 structure whose byte 4 says "TPM present".
std::string TpmImage() {
  // The anchor is padded with zeros to 31 bytes, the length of an SMBIOS 2.x entry point, so the
  // first structure starts at offset 31.
  std::string image = "_SM_";
  image.resize(31, '\0');
  // Type 224, length 7, handle 5, then three data bytes starting at byte 4. The last two zeros are
  // the empty string set, which lies outside the stated length.
  const char structure[] = {char(224), 7, 5, 0, 0x01, 0x00, 0x03, 0, 0};
  // The explicit size is needed because the bytes contain zeros, at which a plain C-string append
  // would stop.
  image.append(structure, sizeof structure);
  // Type 127 is the end-of-table structure, with its own empty string set.
  const char end[] = {127, 4, char(0xff), char(0xff), 0, 0};
  image.append(end, sizeof end);
  return image;
}

class Tpm : public quilltest::UpdateManagerCase {
 protected:
  void SetUp() override {
    UpdateManagerCase::SetUp();
    hostRoot().writeFile(tarnsrv::SmbiosTable::kImagePath.fixed(), TpmImage());
    fast_.reset(new quilltest::ScaledTestClock(1000));
    quilltest::MakeDirs(hostRoot().path("/var/log/orrery"));
  }
  void TearDown() override {
    fast_.reset();
    UpdateManagerCase::TearDown();
  }
  std::unique_ptr<quilltest::ScaledTestClock> fast_;
};

TEST_F(Tpm, OptionOrInputLineByToolVersion) {
  struct Case {
    const char* version;
    const char* option;  // empty: the input line instead
  };
  const Case cases[] = {
      {"Orrery 7.4.0.1", "-tpmbypass"}, {"Orrery 7.5.2", "-ignore_tpm"}, {"Orrery 7.6.0", ""}};
  layKit(Naming::kOlder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    // Clearing comes before the version is set, since the version is part of the scenario.
    orrery_->clearScenario();
    orrery_->set("version", c.version);
    // Runs add up over the versions, so each pass looks just at its own three: version, stage and
    // verify.
    const size_t before = orrery_->runs().size();
    auto a = makeAdapter(Naming::kOlder);
    ASSERT_EQ(a->getToolVersion(), 0);
    HIntentList needs;
    EXPECT_EQ(a->stage(&needs, nullptr, nullptr, 600000), 2);
    EXPECT_EQ(a->verify(&needs), 0);
    const std::vector<FakeOrrery::Run> runs = orrery_->runs();
    ASSERT_EQ(runs.size(), before + 3);
    // Starts one further on to skip the version query, which runs before the adapter can know
    // which form the tool takes.
    for (size_t i = before + 1; i < runs.size(); ++i) {
      SCOPED_TRACE(runs[i].mode);
      // The test for an empty option comes first, so front() is not called on a run for which no
      // option is expected.
      const bool optionGiven = *c.option && runs[i].args.front() == c.option;
      EXPECT_EQ(optionGiven, *c.option != 0);
      // For 7.6.0 the input must begin with these two lines; for the other two versions it must
      // not.
      EXPECT_EQ(runs[i].input.rfind("TPMBYPASS=YES\nSILENT=YES\n", 0) == 0, *c.option == 0) << runs[i].input;
    }
  }
}

TEST_F(Tpm, InstallAsksForTheOptionOnlyForTheConsoleOrTheFlag) {
  struct Case {
    const char* requestor;
    bool flag;
    bool option;
  };
  // The first two rows differ in letter case alone, so the requestor's name has to match
  // regardless of case.
  const Case cases[] = {
      {"tArNhElM", false, true},
      {"TarnHelm", false, true},
      {"OS Administrator", false, false},
      {"OS Administrator", true, true},
  };
  layKit(Naming::kOlder);
  orrery_->set("version", "Orrery 7.4.0.1");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.requestor) + (c.flag ? " with the flag" : ""));
    merge(kRootPath, parse(std::string(R"({"OperationRequestor":")") + c.requestor + "\"}"));
    // The flag is written as false too, because a merge would otherwise keep the value of an
    // earlier row.
    merge(kSettingsPath, parse(c.flag ? R"({"TpmByPassFlag":true})" : R"({"TpmByPassFlag":false})"));
    // Made after both merges, so its fresh cache reads this row's pages.
    auto a = makeAdapter(Naming::kOlder);
    ASSERT_EQ(a->getToolVersion(), 0);
    EXPECT_EQ(a->install(), 2);
    const FakeOrrery::Run run = orrery_->runs().back();
    EXPECT_EQ(run.mode, "deploy");
    EXPECT_EQ(run.args.front() == "-tpmbypass", c.option);
  }
}

}  // namespace
