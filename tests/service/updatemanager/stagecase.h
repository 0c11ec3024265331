// The fixture of the stage command tests: the update-manager case with a Sheaf bundle on
// the KESTREL boot bank (or an image for the virtual media), settings that let a stage
// start, the maker keys in the fake rpm key ring, a security utility whose proofs the
// test can watch, and one stage run on a fresh name-space cache.
#pragma once

#include <QDateTime>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "clearstagingdirectorycommandexecutor.h"
#include "constants/packagetoolconstants.h"
#include "scaledtestclock.h"
#include "securityutilitylinux.h"
#include "stagecommandexecutor.h"
#include "testbundle.h"
#include "umcase.h"

namespace quilltest {

// The real proofs, with a hook before each: the test sees the staging directory as the
// proof finds it, and can let the proof take time.
class ObservedSecurity : public CSecurityUtility {
 public:
  int verifyComponents(const QString& staging) override {
    calls.push_back("components");
    if (onComponentProof) onComponentProof();
    return real.verifyComponents(staging);
  }
  int checksigRpm(const QString& path) override { return real.checksigRpm(path); }
  int verifyOrreryFiles(const QString& staging) override {
    calls.push_back("tool kit");
    if (onToolKitProof) onToolKitProof();
    return real.verifyOrreryFiles(staging);
  }
  int reverifyOrreryFiles(const QString& staging) override {
    calls.push_back("tool kit again");
    return real.reverifyOrreryFiles(staging);
  }
  int importKnownKeys() override { return real.importKnownKeys(); }
  int isSignedByKnownKey(const QString& path) override { return real.isSignedByKnownKey(path); }
  int verifyListedBundleFile(const QString& root, const QString& path) override {
    return real.verifyListedBundleFile(root, path);
  }

  CSecurityUtilityLinux real;
  std::vector<std::string> calls;
  std::function<void()> onToolKitProof;
  std::function<void()> onComponentProof;
};

// A faster clock for tool runs whose time the test can also step: the stage timer and the
// wall clock together (work that took time), or the wall clock alone (a clock change).
class SteppedClock : public ScaledTestClock {
 public:
  explicit SteppedClock(double scale) : ScaledTestClock(scale) {}
  qint64 monotonicMilliseconds() override { return ScaledTestClock::monotonicMilliseconds() + step_; }
  QDateTime currentDateTime() override { return ScaledTestClock::currentDateTime().addMSecs(step_ + wall_); }
  void advance(qint64 ms) { step_ += ms; }
  void shiftWall(qint64 ms) { wall_ += ms; }
  int sleepMilliseconds(int milliseconds) override {
    if (milliseconds == kDetectionWaitMs && onDetectionWait) onDetectionWait();
    return ScaledTestClock::sleepMilliseconds(milliseconds);
  }
  // The image mounter's wait for the host to notice an inserted image.
  static constexpr int kDetectionWaitMs = 15000;
  std::function<void()> onDetectionWait;

 private:
  std::atomic<qint64> step_{0};
  std::atomic<qint64> wall_{0};
};

// The fixture's fake clock with the same hook.
class DetectingClock : public FakeClock {
 public:
  int sleepMilliseconds(int milliseconds) override {
    if (milliseconds == SteppedClock::kDetectionWaitMs && onDetectionWait) onDetectionWait();
    return FakeClock::sleepMilliseconds(milliseconds);
  }
  std::function<void()> onDetectionWait;
};

class StageCase : public UpdateManagerCase {
 protected:
  static constexpr const char* kInventoryPath = "/redfish/v1/Systems/1/tarnquill/systeminventory";
  static constexpr const char* kUri = "https://admin:s3cret@images.example/sheaf/bundle.iso";

  void SetUp() override {
    UpdateManagerCase::SetUp();
    MakeDirs(hostRoot().path("/var/log/orrery"));
    MakeDirs(hostRoot().path("/opt/quill/tmp"));
    host_->setInstalledPackage("2.5.6", "9");
    CGlobal::resetSelfUpdateCheck();
    // Components signed by a maker key prove themselves through the fake rpm.
    for (const MakerKey& k : MakerKeys()) update_->addRingKey(k.longId.right(8).toStdString());
    hostRoot().writeFile("/opt/quill/.GPGimportkeys", "");
    merge(kRootPath, parse(R"({"IsSelfUpdate":false,"QUILLCompName":"","SelfUpdateStatus":""})"));
    merge(kSettingsPath, parse(std::string(R"({"RequestStatus":"Pending","OperationMode":"Offline",)") +
                               R"("UriBaseline":")" + kUri +
                               R"(","StageRetryCount":0,"StageRetryDelay":0,"SaveLogs":false,)"
                               R"("DirectDeploy":false,"InstallSet":[],"UriBaselineVersion":""})"));
  }
  void TearDown() override {
    fast_.reset();
    bundle_.reset();
    CGlobal::resetSelfUpdateCheck();
    UpdateManagerCase::TearDown();
  }

  // A bundle on the KESTREL boot bank, by default with the lists of its naming.
  TestBundle& kestrelBundle(Naming naming) {
    return kestrelBundle(naming, ToolKitLayout::defaultProof(naming));
  }
  TestBundle& kestrelBundle(Naming naming, TestBundle::Proof proof) {
    bundle_.reset(new TestBundle(hostRoot().path("/mnt/boot"), naming, proof));
    bundle_->setSignerKeyId(MakerKeys().at(0).longId.toStdString());
    if (proof == TestBundle::Proof::kCarriedList) FakeOrrery::installForCarriedKit(host_->stateDir(), naming);
    return *bundle_;
  }
  // A bundle the fake mount shows at a mount point (the virtual media's image).
  TestBundle& imageBundle(Naming naming) {
    bundle_.reset(new TestBundle(hostRoot().path("/images/bundle"), naming));
    bundle_->setSignerKeyId(MakerKeys().at(0).longId.toStdString());
    update_->setMountBundle(bundle_->image());
    return *bundle_;
  }
  // The host mounts the inserted image at the image bundle's directory by itself once the
  // mounter waits for it (a new entry of the mount table).
  std::function<void()> imageAppears() const {
    const std::string image = bundle_->image();
    const TestHostRoot& root = hostRoot();
    return [image, &root] {
      root.writeFile("/fakehost/mounts",
                     root.readFile("/fakehost/mounts") + "/dev/sr1 on " + image + " type iso9660 (ro)\n");
    };
  }
  // The fixture's clock with the attach hook, for stages without a dry run.
  DetectingClock& useDetectingClock() {
    clock_.reset();
    auto* clock = new DetectingClock;
    clock_.reset(clock);
    return *clock;
  }
  // The dry run needs a watcher thread and a child whose waits pass.
  SteppedClock& useFastClock() {
    fast_.reset();
    fast_.reset(new SteppedClock(1000));
    return *fast_;
  }
  // The dry run's combined report names these components as needed; `failed` lists
  // failed-dependency components with their reasons.
  void needs(const std::vector<std::string>& files,
             const std::vector<std::pair<std::string, std::string>>& failed = {}) const {
    std::string x = "<report><updatetobeappliedreport><system><needs_install>";
    for (const std::string& f : files) {
      // the product's own package names its version
      const std::string version =
          f.rfind("quill-", 0) == 0 ? f.substr(6, f.find(".linux") - 6) : std::string("2");
      x += "<component><filename>" + f + "</filename><name>" + f + "</name><version>" + version +
           "</version><installedversion>1</installedversion>"
           "<reboot_required>No</reboot_required></component>";
    }
    x += std::string("</needs_install><has_failed_dependencies>") + (failed.empty() ? "false" : "true") +
         "</has_failed_dependencies><has_omitted_components>false</has_omitted_components>"
         "</system></updatetobeappliedreport><faileddependencyreport><system>";
    for (const auto& f : failed)
      x += "<component><filename>" + f.first +
           "</filename><name>n</name><version>1</version>"
           "<failed_dependencies_list><failed_dependency>" +
           f.second + "</failed_dependency></failed_dependencies_list></component>";
    x += "</system></faileddependencyreport></report>";
    orrery_->putFile("needs.xml", x);
    orrery_->set("stage.combined", "needs.xml");
  }

  struct Result {
    int result = -1;
    std::string printed;
  };
  Result run(bool kestrel, bool queued = false) {
    CRISInterface& ris = freshCache();
    const QSharedPointer<CClearStagingDirectoryCommandExecutor> clear(
        new CClearStagingDirectoryCommandExecutor(false, false, &ris, true, queued));
    CStageCommandExecutor stage(false, false, adapter_.get(), &ris, clear, security_, kestrel, queued);
    Result r;
    r.printed = printedBy([&] { r.result = stage.execute(); });
    return r;
  }

  // What the call prints; a throw is a failure of the case.
  template <typename F>
  static std::string printedBy(F call) {
    testing::internal::CaptureStdout();
    std::string thrown;
    try {
      call();
    } catch (const std::exception& e) {
      thrown = e.what();
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    if (!thrown.empty()) ADD_FAILURE() << "thrown: " << thrown;
    return printed;
  }

  // The RequestStatus values the run wrote, in order.
  std::vector<std::string> writtenStates() const {
    std::vector<std::string> out;
    for (const auto& r : rest_->requests())
      if (r.method == "PATCH" && r.body.isMember("RequestStatus") &&
          r.path.find("tarnquill/settings") != std::string::npos)
        out.push_back(r.body["RequestStatus"].asString());
    return out;
  }
  std::vector<std::string> stagingEntries() const {
    std::vector<std::string> out;
    for (const QString& name :
         QDir(staging()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name))
      if (!name.startsWith(QLatin1Char('.'))) out.push_back(name.toStdString());
    return out;
  }
  bool staged(const std::string& relative) const {
    return QFileInfo::exists(staging() + "/" + QString::fromStdString(relative));
  }
  int toolRuns(const char* mode) const {
    int n = 0;
    for (const auto& r : orrery_->runs()) n += r.mode == mode ? 1 : 0;
    return n;
  }

  QSharedPointer<ObservedSecurity> security_{new ObservedSecurity};
  std::unique_ptr<TestBundle> bundle_;
  std::unique_ptr<SteppedClock> fast_;
};

}  // namespace quilltest
