// The offline high-security deploy: which install-set entries count, where the
// components are copied from, what is logged and waited for each, and the failures,
// with a USB floppy in the fake mount table and the boot bank under the host root.
#include <gtest/gtest.h>

#include <QStringList>
#include <string>
#include <vector>

#include "fakeclock.h"
#include "fakehost.h"
#include "highsecurityofflinedeploycommandexecutor.h"
#include "logcapture.h"
#include "testhostroot.h"

namespace {

constexpr char kFloppy[] = "/vmfs/volumes/floppy";
constexpr char kStaging[] = "/var/tmp/quill/stagingdirectory";

class OfflineDeployTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.writeFile("/fakehost/mounts", "/dev/sda1 on /boot type vfat (rw)\n");
    quilltest::MakeDirs(host_.path(kStaging));
  }
  // The floppy as a USB mount point, with the install set when given.
  void insertFloppy(const std::string& installSet) const {
    quilltest::MakeDirs(host_.path(kFloppy));
    if (!installSet.empty()) host_.writeFile(std::string(kFloppy) + "/installset.json", installSet);
    host_.writeFile("/fakehost/mounts", "/dev/sda1 on /boot type vfat (rw)\n/dev/sdc on " +
                                            host_.path(kFloppy) + " type vfat (rw,usb)\n");
  }
  void addPackage(const std::string& dir, const std::string& name) const {
    host_.writeFile("/mnt/boot/" + dir + "/" + name, "component " + name);
  }
  int run(bool kestrel = true) {
    CHighSecurityOfflineDeployCommandExecutor executor(false, false, nullptr, kestrel);
    return executor.execute();
  }
  // The deploy lines of the log, in order.
  std::vector<std::string> deployed() const {
    std::vector<std::string> lines;
    for (const QString& line : log_.text().split('\n'))
      if (line.contains(QLatin1String("Deploying component (")))
        lines.push_back(line.mid(line.indexOf(QLatin1String("Deploying"))).toStdString());
    return lines;
  }

  quilltest::TestHostRoot host_;
  quilltest::LogCapture log_;
  quilltest::FakeHost fakes_{host_};
  quilltest::FakeClock clock_;
};

// Entries must name RuntimeAgent alone and ApplyUpdate (any case), a file name and
// parameters; the rest are skipped. Waits follow the set, as a number or as digits.
TEST_F(OfflineDeployTest, WalksTheUsableEntriesInOrderWithTheirWaits) {
  insertFloppy(R"({"Sequence": [
    {"UpdatableBy": ["RuntimeAgent"], "Command": "ApplyUpdate", "Filename": "a.zip",
     "ExecutionParameters": "-x  -y", "WaitTimeSeconds": 30},
    {"UpdatableBy": ["RuntimeAgent", "Bmc"], "Command": "ApplyUpdate", "Filename": "two.zip",
     "ExecutionParameters": ""},
    {"UpdatableBy": ["RuntimeAgent"], "Command": "ApplyUpdate", "Filename": "noparams.zip"},
    {"UpdatableBy": ["RuntimeAgent"], "Command": "ResetServer", "Filename": "reset.zip",
     "ExecutionParameters": ""},
    {"UpdatableBy": ["runtimeagent"], "Command": "APPLYUPDATE", "Filename": "b.zip",
     "ExecutionParameters": "", "WaitTimeSeconds": "30"},
    {"UpdatableBy": ["RUNTIMEAGENT"], "Command": "applyupdate", "Filename": "c.zip",
     "ExecutionParameters": "-q", "WaitTimeSeconds": "ab"}]})");
  for (const char* name : {"a.zip", "b.zip", "c.zip", "two.zip", "noparams.zip", "other.zip"})
    addPackage("packages", name);
  addPackage("tarn/swpackages", "a.zip");

  EXPECT_EQ(run(), 0);
  EXPECT_EQ(deployed(), (std::vector<std::string>{"Deploying component (a.zip) with parameters (-x  -y)",
                                                  "Deploying component (b.zip) with parameters ()",
                                                  "Deploying component (c.zip) with parameters (-q)"}));
  EXPECT_EQ(clock_.sleptInLongWaits(), 60000);
  // Only the named components are copied, from "packages" when both directories exist.
  EXPECT_EQ(host_.readFile(std::string(kStaging) + "/a.zip"), "component a.zip");
  EXPECT_TRUE(host_.readFile(std::string(kStaging) + "/other.zip").empty());
  EXPECT_TRUE(
      log_.contains(QStringLiteral("Floppy mounted at ") + QString::fromStdString(host_.path(kFloppy))));
  // Nothing runs on the host.
  EXPECT_TRUE(fakes_.callsOf("esxcli").empty());
}

TEST_F(OfflineDeployTest, FailuresAreReportedAndNothingIsDeployed) {
  const std::string oneItem =
      R"({"Sequence":[{"UpdatableBy":["RuntimeAgent"],"Command":"ApplyUpdate","Filename":"a.zip","ExecutionParameters":""}]})";
  struct Case {
    const char* name;
    bool kestrel;
    bool floppy;
    std::string installSet;
    bool leftover;  // a component file of an earlier run in the staging directory
    const char* logged;
  };
  const Case cases[] = {
      {"not in offline mode", false, true, oneItem, false,
       "This command is not supported; it is supported only in offline mode"},
      {"no USB mount point", true, false, oneItem, false, "Unable to detect floppy mount location"},
      {"the floppy holds no install set", true, true, "", false,
       "Could not find the installset.json file in all available mount paths"},
      {"not JSON", true, true, "not json", false,
       "No component found in installset.json or error while parsing file; file content: not json"},
      {"no usable entry", true, true, R"({"Sequence":[{"Command":"ApplyUpdate"}]})", false,
       "No component found in installset.json"},
      {"a file of an earlier run", true, true, oneItem, true, "Unable to copy folder"},
  };
  addPackage("packages", "a.zip");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quilltest::RemoveTree(host_.path(kFloppy));
    host_.writeFile("/fakehost/mounts", "/dev/sda1 on /boot type vfat (rw)\n");
    if (c.floppy) insertFloppy(c.installSet);
    quilltest::RemoveTree(host_.path(kStaging));
    quilltest::MakeDirs(host_.path(kStaging));
    if (c.leftover) host_.writeFile(std::string(kStaging) + "/a.zip", "old");

    const int before = log_.count(QString::fromLatin1(c.logged));
    EXPECT_EQ(run(c.kestrel), 1);
    EXPECT_EQ(log_.count(QString::fromLatin1(c.logged)), before + 1);
    EXPECT_TRUE(deployed().empty());
  }
}

// A component missing from the boot bank, or a name that is not a plain file name,
// does not stop the others, but the run is not a success.
TEST_F(OfflineDeployTest, AnItemLeftOutMakesTheRunAFailure) {
  insertFloppy(R"({"Sequence":[
    {"UpdatableBy":["RuntimeAgent"],"Command":"ApplyUpdate","Filename":"missing.zip","ExecutionParameters":""},
    {"UpdatableBy":["RuntimeAgent"],"Command":"ApplyUpdate","Filename":"../../opt/quill/bin/quill","ExecutionParameters":""},
    {"UpdatableBy":["RuntimeAgent"],"Command":"ApplyUpdate","Filename":"*","ExecutionParameters":""},
    {"UpdatableBy":["RuntimeAgent"],"Command":"ApplyUpdate","Filename":"sub/c.zip","ExecutionParameters":""},
    {"UpdatableBy":["RuntimeAgent"],"Command":"ApplyUpdate","Filename":"b.zip","ExecutionParameters":"-v","WaitTimeSeconds":5}]})");
  addPackage("tarn/swpackages", "b.zip");
  addPackage("tarn/swpackages", "unnamed.zip");
  // A package in a folder of the boot bank is no plain file name of the set either.
  addPackage("tarn/swpackages/sub", "c.zip");

  EXPECT_EQ(run(), 1);
  EXPECT_TRUE(log_.contains("Component missing.zip do not exist in the staging directory"));
  EXPECT_TRUE(log_.contains("is not a plain file name"));
  EXPECT_EQ(deployed(), std::vector<std::string>{"Deploying component (b.zip) with parameters (-v)"});
  EXPECT_TRUE(host_.readFile(std::string(kStaging) + "/unnamed.zip").empty());
  EXPECT_TRUE(host_.readFile(std::string(kStaging) + "/sub/c.zip").empty());
  EXPECT_TRUE(host_.readFile(std::string(kStaging) + "/c.zip").empty());
  EXPECT_EQ(log_.count("is not a plain file name"), 3);
  EXPECT_EQ(clock_.sleptInLongWaits(), 5000);
}

}  // namespace
