// The production build's program against the simulator: it carries none of the maker's
// trust data, so a bundle the test build's program stages is refused at the tool kit's
// proof, before any tool runs. Run by .ci/run with QUILL_PRODUCTION_PROGRAM naming the
// production build's quill; ctest's build carries the test keys and does not run it.
#include <gtest/gtest.h>

#include <QDir>
#include <cstdlib>
#include <memory>
#include <string>

#include "fakeorrery.h"
#include "programcase.h"
#include "programrun.h"
#include "testbundle.h"

namespace {

class ProductionStage : public quilltest::ProgramCase {
 protected:
  void SetUp() override {
    ProgramCase::SetUp();
    if (HasFatalFailure()) return;
    // Nothing but the bundle's proof stops this stage.
    seedPendingStage();
    quilltest::TestBundle bundle(root_.path("/mnt/boot"), quilltest::FakeOrrery::Naming::kNewer);
    bundle.addComponent("a.rpm");
    orrery_.set("stage.combined", "empty");
  }
  std::string logs() const {
    std::string text;
    const QDir dir(QString::fromStdString(root_.path("/opt/quill/tmp")));
    for (const QString& name : dir.entryList({QStringLiteral("quill_*.log")}, QDir::Files))
      text += quilltest::ReadWholeFile(dir.filePath(name).toStdString());
    return text;
  }
};

TEST_F(ProductionStage, FailsClosedWithoutTheMakersTrust) {
  const char* program = std::getenv("QUILL_PRODUCTION_PROGRAM");
  ASSERT_TRUE(program && *program) << "QUILL_PRODUCTION_PROGRAM names the production build's quill";
  const quilltest::ProgramOutcome refused =
      quilltest::RunInstalledProgram(root_, program, {"-stage"}, 0, true);
  EXPECT_EQ(refused.status, 1) << refused.output;
  EXPECT_NE(refused.output.find("Signature verification of Orrery files failed; Staging Failed"),
            std::string::npos)
      << refused.output;
  EXPECT_EQ(read(kSettingsPath, "RequestStatus"), "StageFailed");
  EXPECT_EQ(read(kSettingsPath, "MessageID"), "ORRERYSecurityVerficationFailed");
  EXPECT_NE(logs().find("The carried key NEWMIRA5.pem is not available; the update manager is not trusted"),
            std::string::npos);
  EXPECT_TRUE(orrery_.runs().empty()) << "the unproven tool was run";

  // The test build's program stages the same bundle: only the trust data differ.
  quilltest::MergeResource(*rest_, kSettingsPath, R"({"RequestStatus":"Pending"})");
  const quilltest::ProgramOutcome staged =
      quilltest::RunInstalledProgram(root_, QUILL_TESTCLOCK_PROGRAM, {"-stage"}, 1000, true);
  EXPECT_EQ(staged.status, 0) << staged.output;
  EXPECT_EQ(read(kSettingsPath, "RequestStatus"), "Activated") << staged.output;
}

}  // namespace
