// The configure command against the simulator and the host fakes: the offline gate, the
// staging of the signature floppy (a mounted USB floppy, the floppy image attached through
// the controller's virtual media, a wrong floppy ejected first, eject and busy failures,
// the image address rules), and the configuration tasks (their order and types, the BLOB
// pieces of a signed package, the pinned-key check in a throw-away key ring, the python
// run and its exit codes, and the task states and result names written back to the
// product's task settings and the console's copy).
#include "configurecommandexecutor.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fakehost.h"
#include "restadaptercase.h"
#include "risinterface.h"

namespace {

using quilltest::FakeHost;
using quilltest::ReadWholeFile;
using quilltest::WriteWholeFile;

// The seeded task list stands at this path and again at the console's path below. The executor
// reports into both, except with the console flag and serversettings, where just the console's
// list changes.
const char kTasksPath[] = "/redfish/v1/Systems/1/tarnquill/tasksettings";
const char kConsoleTasksPath[] = "/redfish/v1/Systems/1/tarnserversettings/tasksettings";
const char kFloppyMember[] = "/redfish/v1/Managers/1/VirtualMedia/1";
const char kFloppyImage[] = "https://images.example/sig/floppy.img";
// The fingerprint comes from the build, so a signature made with it passes the signer check, while
// one made with kStranger has a well-formed fingerprint that is not pinned.
const std::string kPinned = QUILL_TEST_SIGNING_KEY_FINGERPRINT;
const std::string kStranger = "0BADC0DE0BADC0DE0BADC0DE0BADC0DE0BADC0DE";
// The pieces of a package are fetched and joined in this folder. The path is relative to the
// test's host root, so real paths are built with hostRoot().path().
const std::string kWork = "/opt/quill/tmp/stagingdirectory/configure/";
const std::string kSignatures = "/opt/quill/signature_files/";

// Gives the digest as lower-case hex. The same form stands in the .sig files and in python.runs,
// so the tests compare these texts directly.
std::string Sha256(const std::string& data) {
  return QCryptographicHash::hash(QByteArray::fromStdString(data), QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

// Builds one command parameter the way the executor receives it. Flags such as "stage" carry an
// empty value, so their presence alone counts.
HSharedPtr Parameter(const char* name, const char* value) {
  HSharedPtr p(new CHIntent(QStringLiteral("parameter")));
  p->setString(QStringLiteral("parameter_name"), QString::fromLatin1(name));
  p->setString(QStringLiteral("parameter_value"), QString::fromLatin1(value));
  return p;
}

// One row of a task list. The type is given in mixed case by some tests, because the executor
// matches it without regard to case, and sourceUri may be null.
struct Task {
  const char* type;
  int order;
  const char* program;
  const char* state;
  const char* sourceUri;
};

Json::Value TaskJson(const Task& t) {
  Json::Value task;
  // This is a reference into the task, so the settings below land in the document itself. Adding
  // TaskResults beside it later does not move it.
  Json::Value& baseline = task["Properties"]["BaselineSettings"];
  baseline["Type"] = t.type;
  baseline["Order"] = t.order;
  baseline["ProgramName"] = t.program;
  // A null address leaves the member out altogether instead of writing an empty one. The case
  // without an address in the task settings depends on this.
  if (t.sourceUri) baseline["SourceUri"] = t.sourceUri;
  task["Properties"]["TaskResults"]["TaskState"] = t.state;
  task["Properties"]["TaskResults"]["MessageID"] = "";
  return task;
}

// The name has three parts. The middle one is the name space in which the pieces are listed, the
// last is the key to which piece numbers are added: biosActuatorZIP1, biosActuatorZIP2 and so on.
const char kBiosProgram[] = "actuators/tmp/biosActuatorZIP";
const char kStorageProgram[] = "actuators/tmp/localStorageActuatorZIP";

// The clock of these tests moves the host with the controller: while the product waits,
// the host mounts the floppy image the controller has inserted (at the folder the test
// gave that image) and unmounts it after an eject, as ESXi shows a virtual USB floppy.
class HostClock : public quilltest::FakeClock {
 public:
  int sleepMilliseconds(int milliseconds) override {
    // The base clock books the time first, so a hook that looks at the clock sees the wait as
    // already over. The base's return value is passed on unchanged.
    const int r = FakeClock::sleepMilliseconds(milliseconds);
    if (onSleep) onSleep(milliseconds);
    return r;
  }
  // Gets the length of the wait in milliseconds and may be empty. The hooks set here capture the
  // fixture, so they must be cleared before its members go away.
  std::function<void(int)> onSleep;
};

// Fixture for the whole command. A test seeds task lists, packages, signatures and mounts, calls
// run(), then reads back the results from the REST simulator, the fake host's files and the log.
// The host changes during a run only when the product sleeps, through the clock's hook.
class Configure : public quilltest::RestAdapterCase {
 protected:
  void SetUp() override {
    RestAdapterCase::SetUp();
    // The base's clock is destroyed before the new one is built, so that two clocks never exist at
    // once. After this, clock_ owns the object and hostClock_ is a plain pointer to the same one.
    clock_.reset();
    hostClock_ = new HostClock;
    clock_.reset(hostClock_);
    fake_.reset(new FakeHost(hostRoot()));
    adapter_ = adapter();
    CGlobal::getTempPath();
    hostClock_->onSleep = [this](int) { followFloppy(); };
  }
  void TearDown() override {
    // The hook goes first because followFloppy() uses fake_, which is released two lines below. A
    // sleep during the teardown would otherwise reach a null pointer.
    hostClock_->onSleep = nullptr;
    adapter_.reset();
    fake_.reset();
    RestAdapterCase::TearDown();
  }

  // Builds a new interface and executor for each call, so two runs in a test share only what is
  // kept outside them, such as files, REST resources and the log. The return value is execute()'s:
  // 0 for success and 1 for the failures and refusals tested here. With kestrel false the executor
  // takes itself to be online and refuses.
  int run(const std::vector<HSharedPtr>& parameters, bool console = false, bool kestrel = true) {
    CRISInterface ris(adapter_.get(), true);
    CConfigureCommandExecutor executor(false, true, QList<HSharedPtr>(parameters.begin(), parameters.end()),
                                       &ris, adapter_.get(), kestrel, console);
    return executor.execute();
  }

  // The same task list in the product's task settings and in the console's copy.
  void seedTasks(const std::vector<Task>& tasks) const {
    Json::Value list(Json::arrayValue);
    for (const Task& t : tasks) list.append(TaskJson(t));
    // The resource is read first so that its other members survive; only its TaskSettings list is
    // replaced. The console's copy below is built from nothing.
    Json::Value product = rest_->read(kTasksPath);
    product["TaskSettings"] = list;
    rest_->seed(kTasksPath, Json::FastWriter().write(product));
    Json::Value console;
    console["@odata.id"] = kConsoleTasksPath;
    console["TaskSettings"] = list;
    rest_->seed(kConsoleTasksPath, Json::FastWriter().write(console));
  }
  // TaskState and MessageID of a task, "state/message".
  std::string taskOutcome(const char* path, int index) const {
    // The index is the position in the seeded list, not the task's Order. Missing results read as
    // empty strings, so an untouched seeded task gives "Pending/" and a task without results gives
    // "/".
    const Json::Value results = rest_->read(path)["TaskSettings"][index]["Properties"]["TaskResults"];
    return results["TaskState"].asString() + "/" + results["MessageID"].asString();
  }

  // A package stored as BLOB pieces key1..keyN in name space "tmp", listed there too.
  void storePieces(const std::string& key, const std::string& content, int pieces) const {
    // Rounding up by one byte makes the pieces cover the whole content: 40000 bytes in 2 pieces
    // give 20001 and 19999, and in 12 pieces eleven of 3334 and a last one of 3326. The number of
    // pieces must not be zero. The offset is capped at the content's end because substr throws
    // beyond it.
    const size_t size = content.size() / pieces + 1;
    for (int i = 0; i < pieces; ++i)
      state().writeBlob("tmp", key + std::to_string(i + 1),
                        content.substr(std::min(content.size(), i * size), size));
  }
  // The signature folder as a stage run leaves it: the signer's key and the package's signature.
  void signPackage(const std::string& name, const std::string& content,
                   const std::string& signer = kPinned) const {
    // A signature in the fake host's form is the signer's fingerprint and the package's digest on
    // one line. The key file is rewritten on each call, so the last signer given is the one whose
    // key lies in the folder.
    hostRoot().writeFile(kSignatures + "signer.pub", signer + "\n");
    hostRoot().writeFile(kSignatures + name + ".sig", signer + " " + Sha256(content) + "\n");
  }
  // Both packages stored and signed; the BIOS one in `biosPieces` pieces.
  void storeSignedPackages(int biosPieces = 2) const {
    storePieces("biosActuatorZIP", biosPackage(), biosPieces);
    signPackage("biosActuatorZIP", biosPackage());
    // The storage package always has three pieces. Its signature is written directly, since
    // signPackage() above has already put the pinned key into signer.pub.
    storePieces("localStorageActuatorZIP", storagePackage(), 3);
    hostRoot().writeFile(kSignatures + "localStorageActuatorZIP.sig",
                         kPinned + " " + Sha256(storagePackage()) + "\n");
  }
  // Both packages are generated anew on each call and must come out the same each time, because
  // their digests are compared with those of the files that ran. The different arguments keep the
  // two digests apart.
  static std::string biosPackage() { return quilltest::PatternBytes(40000, 3); }
  static std::string storagePackage() { return quilltest::PatternBytes(30000, 4); }

  // The scripts python ran: their SHA-256, in order.
  std::vector<std::string> pythonRuns() const {
    std::vector<std::string> sums;
    const std::string text = ReadWholeFile(fake_->stateDir() + "/python.runs");
    size_t at = 0;
    while (at < text.size()) {
      const size_t end = text.find('\n', at);
      // When the last line has no newline, end is npos and substr takes the rest of the text. The
      // step below then moves to the text's end and stops the loop.
      const std::string line = text.substr(at, end - at);
      // The digest follows a tab. Without a tab, find gives npos, adding one wraps it to 0, and
      // the whole line is kept.
      sums.push_back(line.substr(line.find('\t') + 1));
      at = end == std::string::npos ? text.size() : end + 1;
    }
    return sums;
  }
  // Both records grow for as long as the fake host lives, so a test that loops over cases calls
  // this before each run. A file that is not there yet is no error.
  void forgetRuns() const {
    std::remove((fake_->stateDir() + "/python.runs").c_str());
    std::remove((fake_->stateDir() + "/calls.log").c_str());
  }
  void pythonExits(const char* script, int rc) const {
    // The answer file stays until it is written again. A loop over cases must therefore set the
    // code of both scripts each time, also when it is 0.
    WriteWholeFile(fake_->stateDir() + "/answers/python." + script + ".rc", std::to_string(rc));
  }

  // ---- the floppy and the host's USB mounts ----

  std::string usbFolder(const std::string& name, const std::vector<std::string>& files) const {
    // Creates the folder and adds files but removes none, so calling it again with the same name
    // keeps the earlier ones. A test that needs a folder without signature files has to pick a new
    // name.
    const std::string dir = hostRoot().path("/vmfs/volumes/" + name);
    quilltest::MakeDirs(dir);
    for (const std::string& f : files) WriteWholeFile(dir + "/" + f, "content of " + f + "\n");
    return dir;
  }
  // Appends a line in the form the mount command prints and leaves the existing mounts in place. A
  // test that starts over empties the table itself.
  void addMount(const std::string& device, const std::string& dir) const {
    const std::string table = fake_->stateDir() + "/mounts";
    WriteWholeFile(table, ReadWholeFile(table) + device + " on " + dir + " type vfat (rw)\n");
  }
  // The host follows the controller's floppy: the image's folder is mounted while the
  // controller holds that image, and unmounted once it does not.
  void followFloppy() {
    const Json::Value member = rest_->read(kFloppyMember);
    // Image is null while no floppy is inserted, so it is turned into an empty text before the
    // lookup.
    const std::string image = member["Image"].isString() ? member["Image"].asString() : std::string();
    const std::string table = fake_->stateDir() + "/mounts";
    std::string kept;
    std::string text = ReadWholeFile(table);
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find('\n', at);
      const std::string line = text.substr(at, end - at);
      // The floppy's own line is always dropped and written again below if it is still due, so
      // repeated calls never list it twice. The blank after the device name keeps a longer device
      // name from matching. USB sticks stay as they are.
      if (line.rfind("/dev/disks/usbfloppy ", 0) != 0) kept += line + "\n";
      at = end == std::string::npos ? text.size() : end + 1;
    }
    // An image that no test folder was given for is simply not mounted, even if the controller
    // holds it.
    auto folder = floppyFolders_.find(image);
    if (member["Inserted"].asBool() && folder != floppyFolders_.end())
      kept += "/dev/disks/usbfloppy on " + folder->second + " type vfat (rw)\n";
    WriteWholeFile(table, kept);
  }
  // Changes the resource behind the product's back. Seeding is not a request, so floppyPatches()
  // still shows only what the product sent.
  void insertedFloppy(const std::string& image) const {
    Json::Value member = rest_->read(kFloppyMember);
    member["Image"] = image;
    member["Inserted"] = true;
    rest_->seed(kFloppyMember, Json::FastWriter().write(member));
  }
  // The virtual-media PATCH bodies the controller received: the image, or "null".
  std::vector<std::string> floppyPatches() const {
    std::vector<std::string> images;
    // Every request sent counts, failed ones and the adapter's repeats included. One eject that
    // keeps failing therefore shows up as three entries.
    for (const auto& r : rest_->requests())
      if (r.method == "PATCH" &&
          QString::fromStdString(r.path).contains(QLatin1String("VirtualMedia/1"), Qt::CaseInsensitive))
        images.push_back(r.body["Image"].isNull() ? "null" : r.body["Image"].asString());
    return images;
  }
  std::vector<std::string> signatureFolder() const {
    std::vector<std::string> names;
    // The list is sorted by name and includes folders, but hidden entries are left out because
    // QDir::Hidden is not asked for. A missing folder gives an empty list.
    for (const QString& n : QDir(QString::fromStdString(hostRoot().path(kSignatures)))
                                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name))
      names.push_back(n.toStdString());
    return names;
  }

  // Not owned: clock_ of the base class holds the object.
  HostClock* hostClock_ = nullptr;
  std::unique_ptr<FakeHost> fake_;
  std::unique_ptr<CRISAdapter> adapter_;
  // Maps an image address to the folder the host mounts for it. The lookup is exact, so the key
  // has to be spelled like the address in the task settings, upper case included.
  std::map<std::string, std::string> floppyFolders_;
};

// ---- the gate ----

TEST_F(Configure, Gate) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> parameters;
    bool kestrel;
    int result;
    const char* logged;
    bool stageRan;
    bool tasksRan;
  };
  // In the third row both stage and options are given and stage wins: the files are copied, yet
  // the BIOS task stays pending and python never runs. In the last row two kinds are asked for but
  // only a BIOS task is seeded, hence a single python run.
  const Case cases[] = {
      {"online mode refuses valid options",
       {{"options", "BIOS"}},
       false,
       1,
       "Configure Command, Mode is recognised as Online. Will not continue",
       false,
       false},
      {"only serversettings does nothing",
       {{"serversettings", ""}},
       true,
       1,
       "None of the flags are set. Configure operation will not do anything.",
       false,
       false},
      {"stage with BIOS stages only",
       {{"stage", ""}, {"options", "BIOS"}},
       true,
       0,
       "Floppy location = ",
       true,
       false},
      {"lower-case options run the tasks",
       {{"options", "bios,localstorage"}},
       true,
       0,
       "Inserted into tasksToProcess BIOS, 0",
       false,
       true},
  };
  // One signature file is enough for the mount to be taken as the signature floppy, so no case
  // here has to attach an image.
  const std::string mounted = usbFolder("usbmounted", {"biosActuatorZIP.sig"});
  addMount("/dev/disks/usbstick0", mounted);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seedTasks({{"BIOS", 1, kBiosProgram, "Pending", kFloppyImage}});
    storeSignedPackages();
    forgetRuns();
    // The log runs on through all cases, so the check compares counts and asks for exactly one new
    // entry.
    const int before = log_->count(QString::fromLatin1(c.logged));
    std::vector<HSharedPtr> parameters;
    for (const auto& p : c.parameters) parameters.push_back(Parameter(p.first, p.second));
    EXPECT_EQ(run(parameters, false, c.kestrel), c.result);
    EXPECT_EQ(log_->count(QString::fromLatin1(c.logged)), before + 1);
    EXPECT_EQ(pythonRuns().size(), c.tasksRan ? 1u : 0u);
    EXPECT_EQ(taskOutcome(kTasksPath, 0), c.tasksRan ? "Activated/Success" : "Pending/");
    // the mounted floppy is used as it is and never ejected
    EXPECT_TRUE(floppyPatches().empty());
    if (c.stageRan) {
      // storeSignedPackages() had put a real signature here. The text from the USB folder can only
      // be there if the stage run copied over it.
      EXPECT_EQ(hostRoot().readFile(kSignatures + "biosActuatorZIP.sig"), "content of biosActuatorZIP.sig\n");
    }
  }
}

// ---- staging the signature floppy ----

TEST_F(Configure, StageFindsOrAttachesTheFloppy) {
  struct Case {
    const char* name;
    bool otherUsbMount;         // a USB stick without signature files is mounted
    const char* insertedImage;  // what the controller's floppy holds at the start
    const char* sourceUri;
    // Each entry names a method, a path pattern, a status and a count, with an optional body. A
    // count of -1 keeps the fault in force for the whole run.
    std::vector<std::string> faults;  // REST faults for the run
    int result;
    // Holds the image of each attach and "null" for each eject. The comparison is exact, so an
    // extra or missing request fails the case as well as a wrong order.
    std::vector<std::string> patches;  // virtual-media PATCHes, in order
    bool copied;
    std::vector<const char*> logged;
  };
  const std::string busy =
      R"(PATCH */VirtualMedia/1 400 -1 {"error":{"message":"Maximum number of connections are already established"}})";
  // The rows with a refused address expect no PATCH at all: the address is judged before the
  // controller is touched. Where the wrong floppy cannot be ejected, the three entries are one
  // eject sent three times, and no attach follows. In the successful rows the last entry is the
  // eject after the copy.
  const Case cases[] = {
      {"no USB mount: attached, copied, ejected",
       false,
       nullptr,
       kFloppyImage,
       {},
       0,
       {kFloppyImage, "null"},
       true,
       {"Quill will mount the correct image available in TaskSettings.", "Floppy dismounted successfully"}},
      {"a USB stick but no floppy inserted",
       true,
       nullptr,
       kFloppyImage,
       {},
       0,
       {kFloppyImage, "null"},
       true,
       {"Required files are not available at mounted location.",
        "Mira Virtual Media USB/Floppy is not mounted, dismount not required."}},
      {"a wrong floppy is ejected first",
       true,
       "https://images.example/other.img",
       kFloppyImage,
       {},
       0,
       {"null", kFloppyImage, "null"},
       true,
       {"Quill will dismount the existing image.", "Floppy dismounted successfully"}},
      {"the wrong floppy cannot be ejected",
       true,
       "https://images.example/other.img",
       kFloppyImage,
       {"PATCH */VirtualMedia/1 500 -1"},
       1,
       {"null", "null", "null"},
       false,
       {"Dismounting the existing path failed. Cannot continue with configure.",
        "Staging for configuration operation failed. The discovered floppy path is incorrect"}},
      // three attempts, each sent three times by the adapter
      {"busy virtual media: three attempts",
       false,
       nullptr,
       kFloppyImage,
       {busy},
       1,
       std::vector<std::string>(9, kFloppyImage),
       false,
       {"Mira Virtual Media is busy.", "retry 2 out of total 3 retries.", "retry 3 out of total 3 retries."}},
      {"upper-case scheme and suffix",
       false,
       nullptr,
       "HTTPS://images.example/sig/FLOPPY.IMG",
       {},
       0,
       {"HTTPS://images.example/sig/FLOPPY.IMG", "null"},
       true,
       {"Successfully mounted the floppy drive."}},
      {"plain http is refused",
       false,
       nullptr,
       "http://images.example/sig/floppy.img",
       {},
       1,
       {},
       false,
       {"Staging for configuration operation failed. The discovered floppy path is incorrect"}},
      {"another scheme is refused",
       false,
       nullptr,
       "ftp://images.example/sig/floppy.img",
       {},
       1,
       {},
       false,
       {"Staging for configuration operation failed. The discovered floppy path is incorrect"}},
      {"not an image",
       false,
       nullptr,
       "https://images.example/sig/floppy.iso",
       {},
       1,
       {},
       false,
       {"Staging for configuration operation failed. The discovered floppy path is incorrect"}},
      {"no address in the task settings",
       false,
       nullptr,
       nullptr,
       {},
       1,
       {},
       false,
       {"Floppy URI not found in TaskSettings."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the faults of the case before; seeded resources survive this. The recorded requests
    // are cleared separately.
    rest_->clear();
    rest_->clearRequests();
    WriteWholeFile(fake_->stateDir() + "/mounts", "");
    if (c.otherUsbMount) addMount("/dev/disks/usbstick0", usbFolder("usbstick", {"notes.txt"}));
    Json::Value member = rest_->read(kFloppyMember);
    // A failed case can leave its image in the drive, as the one whose eject is refused does, so
    // each case starts from an empty drive.
    member["Image"] = Json::Value();
    member["Inserted"] = false;
    rest_->seed(kFloppyMember, Json::FastWriter().write(member));
    if (c.insertedImage) insertedFloppy(c.insertedImage);
    floppyFolders_.clear();
    // The refused addresses get a folder with proper signature files too. If the product attached
    // such an image after all, staging would succeed, so the failure can only come from the
    // address rule.
    if (c.sourceUri)
      floppyFolders_[c.sourceUri] =
          usbFolder("usbfloppy", {"biosActuatorZIP.sig", "localStorageActuatorZIP.sig", "signer.pub"});
    if (c.insertedImage) floppyFolders_[c.insertedImage] = usbFolder("wrongfloppy", {"readme.txt"});
    // The hook runs only when the product sleeps. An image that is inserted from the start has to
    // be mounted here, before the run begins.
    followFloppy();
    // Without this, files copied by an earlier case would pass for files copied by this one, and
    // the failing cases could not expect an empty folder.
    quilltest::RemoveTree(hostRoot().path(kSignatures));
    seedTasks({{"BIOS", 1, kBiosProgram, "Pending", c.sourceUri}});
    // Set last, after all the seeding, so that the fault applies to the run itself.
    for (const std::string& f : c.faults) rest_->addKnob("redfish.fault=" + f);
    const int busyBefore = log_->count(QStringLiteral("Mira Virtual Media is busy."));
    const qint64 slept = hostClock_->sleptInLongWaits();

    EXPECT_EQ(run({Parameter("stage", "")}), c.result);
    EXPECT_EQ(floppyPatches(), c.patches);
    const std::vector<std::string> copied{"biosActuatorZIP.sig", "localStorageActuatorZIP.sig", "signer.pub"};
    EXPECT_EQ(signatureFolder(), c.copied ? copied : std::vector<std::string>());
    if (c.copied) {
      // The copied files are also made executable for their owner, shown here with the key file.
      EXPECT_TRUE(QFileInfo(QString::fromStdString(hostRoot().path(kSignatures + "signer.pub")))
                      .permission(QFile::ExeOwner));
    }
    for (const char* text : c.logged) EXPECT_TRUE(log_->contains(QString::fromLatin1(text))) << text;
    if (!c.faults.empty() && c.faults[0] == busy) {
      EXPECT_EQ(log_->count(QStringLiteral("Mira Virtual Media is busy.")) - busyBefore, 3);
      // two waits of a minute between the attempts (the adapter's own short retries aside)
      EXPECT_GE(hostClock_->sleptInLongWaits() - slept, 120000);
      // Two waits of 60000 ms give the lower bound of 120000. A third wait after the last attempt
      // would reach 180000, so this bound shows that the product gives up at once then.
      EXPECT_LT(hostClock_->sleptInLongWaits() - slept, 180000);
    }
  }
}

// Covers two failures with opposite endings: in the first the files are copied and only the eject
// fails, in the second the image is attached but holds nothing to copy.
TEST_F(Configure, StageFailuresAfterTheFloppyIsFound) {
  // the floppy is attached, but its final eject fails
  floppyFolders_[kFloppyImage] = usbFolder("usbfloppy", {"biosActuatorZIP.sig"});
  seedTasks({{"BIOS", 1, kBiosProgram, "Pending", kFloppyImage}});
  rest_->addKnob("redfish.after=PATCH */VirtualMedia/1 1 /redfish/v1/Managers/1/VirtualMedia/1 {}");
  rest_->queueFault("PATCH", "*/VirtualMedia/1", 500, 0);
  hostClock_->onSleep = [this](int) {
    // The replaced hook still has to do this. Otherwise the attached image would never appear as a
    // mount, and the run would fail before it came to the eject.
    followFloppy();
    // once the image is in, every later eject fails
    if (!floppyPatches().empty()) {
      // The hook runs on every sleep, so the old faults are cleared before the lasting one is
      // queued again. The attach has been sent by then, and only later PATCH requests meet the
      // fault.
      rest_->clear();
      rest_->queueFault("PATCH", "*/VirtualMedia/1", 500, -1);
    }
  };
  EXPECT_EQ(run({Parameter("stage", "")}), 1);
  EXPECT_TRUE(log_->contains("Dismounting the Floppy failed."));
  // The copy comes before the eject, so the signature file is in place although the command
  // returns 1.
  EXPECT_EQ(signatureFolder(), std::vector<std::string>{"biosActuatorZIP.sig"});

  // attached, yet no USB mount point holds a signature file: it stays attached
  rest_->clear();
  rest_->clearRequests();
  hostClock_->onSleep = [this](int) { followFloppy(); };
  // The eject failed above, so the image is still in the drive and has to be taken out by hand
  // before the second half.
  Json::Value member = rest_->read(kFloppyMember);
  member["Image"] = Json::Value();
  member["Inserted"] = false;
  rest_->seed(kFloppyMember, Json::FastWriter().write(member));
  floppyFolders_[kFloppyImage] = usbFolder("emptyfloppy", {"other.txt"});
  // Removes the mount left over from the first half. Its folder holds a signature file and would
  // be used at once.
  followFloppy();
  EXPECT_EQ(run({Parameter("stage", "")}), 1);
  // A single entry means that the image was attached once and no eject was sent after the search
  // failed.
  EXPECT_EQ(floppyPatches(), std::vector<std::string>{kFloppyImage});
  EXPECT_TRUE(
      log_->contains("Staging for configuration operation failed. The discovered floppy path is incorrect"));
}

TEST_F(Configure, SecondStageReplacesTheSignatureFolder) {
  const std::string mounted = usbFolder("usbmounted", {"biosActuatorZIP.sig", "one.pub", "._one.pub"});
  // The copy takes only the files at the top of the mount, so neither this folder nor the key
  // inside it may show up in the expected list.
  quilltest::MakeDirs(mounted + "/nested");
  WriteWholeFile(mounted + "/nested/deep.pub", "x");
  addMount("/dev/disks/usbstick0", mounted);
  seedTasks({{"BIOS", 1, kBiosProgram, "Pending", kFloppyImage}});
  // A key that lies in the folder from before must vanish. If it stayed, a key from an earlier
  // floppy would still be imported for the signature check.
  hostRoot().writeFile(kSignatures + "stale.pub", "old key\n");
  EXPECT_EQ(run({Parameter("stage", "")}), 0);
  EXPECT_EQ(signatureFolder(), (std::vector<std::string>{"biosActuatorZIP.sig", "one.pub"}));
  std::remove((mounted + "/one.pub").c_str());
  WriteWholeFile(mounted + "/two.pub", "y");
  EXPECT_EQ(run({Parameter("stage", "")}), 0);
  EXPECT_EQ(signatureFolder(), (std::vector<std::string>{"biosActuatorZIP.sig", "two.pub"}));
  // signatureFolder() does not list hidden entries, so a copied "._one.pub" would go unnoticed in
  // the comparisons above and needs a check of its own.
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(hostRoot().path(kSignatures + "._one.pub"))));
}

// ---- the configuration tasks ----

TEST_F(Configure, TaskPassOrderTypesAndExitCodes) {
  struct Case {
    const char* name;
    const char* options;
    std::vector<Task> tasks;
    int biosExit;
    int storageExit;
    int result;
    // Follows the seeded list, not the order of the runs. In the first row storage is seeded first
    // with Order 2, so its outcome stands first although BIOS runs first.
    std::vector<std::string> outcomes;  // per task, "TaskState/MessageID"
    // Digests of the packages, so this shows both which files ran and that their content was
    // complete.
    std::vector<std::string> ran;       // packages python ran, in order
    const char* shown;
  };
  const std::string bios = Sha256(biosPackage());
  const std::string storage = Sha256(storagePackage());
  // Each kind has its own exit codes: 16 is a success for storage and a failure for BIOS. A task
  // that was not asked for, or is already running, is passed over and the result stays 0, whereas
  // an empty task list gives 1. With the same Order twice the later task takes the place of the
  // earlier one, which stays pending.
  const Case cases[] = {
      {"ordered by Order, both succeed",
       "BIOS,LOCALSTORAGE",
       {{"STORAGE", 2, kStorageProgram, "Pending", nullptr}, {"BIOS", 1, kBiosProgram, "Pending", nullptr}},
       0,
       0,
       0,
       {"Activated/Success", "Activated/Success"},
       {bios, storage},
       nullptr},
      {"the same Order twice: only the later",
       "BIOS,LOCALSTORAGE",
       {{"BIOS", 1, kBiosProgram, "Pending", nullptr}, {"storage", 1, kStorageProgram, "Pending", nullptr}},
       0,
       0,
       0,
       {"Pending/", "Activated/Success"},
       {storage},
       nullptr},
      {"a BIOS task when only LOCALSTORAGE is asked",
       "LOCALSTORAGE",
       {{"BIOS", 1, kBiosProgram, "Pending", nullptr}},
       0,
       0,
       0,
       {"Pending/"},
       {},
       nullptr},
      {"a running task is skipped",
       "BIOS,LOCALSTORAGE",
       {{"Bios", 1, kBiosProgram, "Running", nullptr}, {"STORAGE", 2, kStorageProgram, "Pending", nullptr}},
       0,
       0,
       0,
       {"Running/", "Activated/Success"},
       {storage},
       "No configuration requested for Bios; skipping configuration for Bios"},
      {"storage exit 16 is a success",
       "LOCALSTORAGE",
       {{"STORAGE", 1, kStorageProgram, "Pending", nullptr}},
       0,
       16,
       0,
       {"Activated/Success"},
       {storage},
       nullptr},
      {"storage exit 12",
       "LOCALSTORAGE",
       {{"STORAGE", 1, kStorageProgram, "Pending", nullptr}},
       0,
       12,
       1,
       {"Failed/IncorrectExitCodeForConfigure"},
       {storage},
       nullptr},
      {"storage exit 173",
       "LOCALSTORAGE",
       {{"STORAGE", 1, kStorageProgram, "Pending", nullptr}},
       0,
       173,
       1,
       {"Failed/LssUnableDeleteLogicalDrive"},
       {storage},
       nullptr},
      {"bios exit 16",
       "BIOS",
       {{"BIOS", 1, kBiosProgram, "Pending", nullptr}},
       16,
       0,
       1,
       {"Failed/IncorrectExitCodeForConfigure"},
       {bios},
       nullptr},
      {"bios exit 3",
       "BIOS",
       {{"BIOS", 1, kBiosProgram, "Pending", nullptr}},
       3,
       0,
       1,
       {"Failed/BiosSettingFailApplySettings"},
       {bios},
       nullptr},
      {"the first failure ends the pass",
       "BIOS,LOCALSTORAGE",
       {{"BIOS", 1, kBiosProgram, "Pending", nullptr}, {"STORAGE", 2, kStorageProgram, "Pending", nullptr}},
       201,
       0,
       1,
       {"Failed/BiosWriteResultToBlobFailed", "Pending/"},
       {bios},
       nullptr},
      {"a program name of two parts lists nothing",
       "BIOS",
       {{"BIOS", 1, "tmp/biosActuatorZIP", "Pending", nullptr}},
       0,
       0,
       1,
       {"Failed/ScriptReadFromBlobFailed"},
       {},
       "ScriptReadFromBlobFailed"},
      {"a program name without a slash",
       "BIOS",
       {{"BIOS", 1, "biosActuatorZIP", "Pending", nullptr}},
       0,
       0,
       1,
       {"Failed/InvalidConfigureScript"},
       {},
       "InvalidConfigureScript"},
      {"no task has a type and an order", "BIOS", {}, 0, 0, 1, {}, {}, nullptr},
  };
  // Stored once for all rows, since a run uses up neither the pieces nor the signatures.
  storeSignedPackages();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seedTasks(c.tasks);
    forgetRuns();
    // Both codes are set for every row, so the 201 or 173 of an earlier one cannot carry over.
    pythonExits("biosActuatorZIP", c.biosExit);
    pythonExits("localStorageActuatorZIP", c.storageExit);
    rest_->clearRequests();
    EXPECT_EQ(run({Parameter("options", c.options)}), c.result);
    // Both copies of the list must agree for every task, including those that never ran.
    for (size_t i = 0; i < c.outcomes.size(); ++i) {
      EXPECT_EQ(taskOutcome(kTasksPath, static_cast<int>(i)), c.outcomes[i]) << i;
      EXPECT_EQ(taskOutcome(kConsoleTasksPath, static_cast<int>(i)), c.outcomes[i]) << "console " << i;
    }
    EXPECT_EQ(pythonRuns(), c.ran);
    if (c.shown) {
      EXPECT_TRUE(log_->contains(QString::fromLatin1(c.shown)));
    }
    // every task that ran was first written as Running, with the whole list
    int running = 0;
    for (const auto& r : rest_->requests())
      if (r.method == "PATCH" &&
          QString::fromStdString(r.path).contains(QLatin1String("tarnquill/tasksettings")))
        for (const Json::Value& t : r.body["TaskSettings"])
          running += t["Properties"]["TaskResults"]["TaskState"].asString() == "Running" ? 1 : 0;
    // This is a lower bound because each PATCH carries the whole list. A task seeded as Running is
    // counted too, and one task may appear as Running in more than one request.
    EXPECT_GE(running, static_cast<int>(c.ran.size()));
  }
}

TEST_F(Configure, ConsoleTaskSettingsWrittenInPlace) {
  storeSignedPackages();
  seedTasks({{"BIOS", 1, kBiosProgram, "Pending", nullptr}});
  // the product's copy differs: only the console's list is read and written
  Json::Value product = rest_->read(kTasksPath);
  // The state differs on purpose. It must still read "Idle/" at the end, which shows that the run
  // never wrote to the product's list.
  product["TaskSettings"][0]["Properties"]["TaskResults"]["TaskState"] = "Idle";
  rest_->seed(kTasksPath, Json::FastWriter().write(product));
  rest_->clearRequests();
  EXPECT_EQ(run({Parameter("options", "BIOS"), Parameter("serversettings", "")}, true), 0);
  EXPECT_EQ(taskOutcome(kConsoleTasksPath, 0), "Activated/Success");
  EXPECT_EQ(taskOutcome(kTasksPath, 0), "Idle/");
}

TEST_F(Configure, PiecesJoinedInNumberOrderAndTheJoinedFileRuns) {
  struct Case {
    const char* name;
    int pieces;
    bool joined;  // a join command ran
  };
  // Twelve pieces tell number order from text order, in which 10, 11 and 12 come before 2. Joined
  // that way, the file would have another digest and fail the signature check.
  const Case cases[] = {{"one piece", 1, false}, {"two pieces", 2, true}, {"twelve pieces", 12, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes every piece any row can store, so each row lists only its own. The limit has to
    // follow the largest number in the table.
    for (int i = 1; i <= 12; ++i)
      std::remove(state().blobPath("tmp", "biosActuatorZIP" + std::to_string(i)).c_str());
    storeSignedPackages(c.pieces);
    seedTasks({{"BIOS", 1, kBiosProgram, "Pending", nullptr}});
    forgetRuns();
    const int joins = log_->count(QStringLiteral("Aggregation of files done."));
    EXPECT_EQ(run({Parameter("options", "BIOS")}), 0);
    EXPECT_EQ(pythonRuns(), std::vector<std::string>{Sha256(biosPackage())});
    EXPECT_EQ(log_->count(QStringLiteral("Aggregation of files done.")) - joins, c.joined ? 1 : 0);
    const auto calls = fake_->callsOf("python");
    ASSERT_EQ(calls.size(), 1u);
    // Python gets the path of the joined file and no other argument. A package of one piece also
    // runs under the name without a number.
    EXPECT_EQ(calls[0], (FakeHost::Call{"python", hostRoot().path(kWork + "biosActuatorZIP")}));
  }
}

TEST_F(Configure, EveryPieceReadIsCheckedInAFreshWorkFolder) {
  storeSignedPackages(3);
  // a signed package of an earlier run is still in the work folder
  hostRoot().writeFile(kWork + "biosActuatorZIP", biosPackage());
  // If the failed read went unnoticed, this old piece would be joined in place of the missing one.
  hostRoot().writeFile(kWork + "biosActuatorZIP2", "stale piece");
  // the second piece is listed but cannot be read
  std::remove(state().blobPath("tmp", "biosActuatorZIP2").c_str());
  state().writeBlob("actuators", "biosActuatorZIP2", "listed only");
  for (const char* key : {"biosActuatorZIP1", "biosActuatorZIP3"})
    state().writeBlob("actuators", key, "listed");
  // The middle part of the name sends the listing to the name space "actuators", where all three
  // pieces are named, while the content is fetched from "tmp", where the second has just been
  // removed.
  seedTasks({{"BIOS", 1, "a/actuators/biosActuatorZIP", "Pending", nullptr}});
  EXPECT_EQ(run({Parameter("options", "BIOS")}), 1);
  EXPECT_EQ(taskOutcome(kTasksPath, 0), "Failed/ScriptReadFromBlobFailed");
  EXPECT_TRUE(pythonRuns().empty());
  EXPECT_TRUE(log_->contains("Copying of file biosActuatorZIP2 from Blob failed"));
  // The old joined package matches its signature and would pass the check. It has to be gone after
  // the failed read, so that it can never run in place of the new one.
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(hostRoot().path(kWork + "biosActuatorZIP"))));
}

TEST_F(Configure, OnlyPinnedSignersAreTrusted) {
  struct Case {
    const char* name;
    // Called once a complete and valid set of files is in place, so each row spoils exactly one
    // thing.
    std::function<void()> arrange;
    const char* logged;
    bool ran;
  };
  // In the third row the signature fits the key file beside it, so the signature check alone would
  // accept it. Only the comparison with the pinned fingerprint stops it, which is why that row
  // expects a different message from the changed package.
  const Case cases[] = {
      {"signed by the pinned key", [] {}, "Verification of the file biosActuatorZIP completed", true},
      {"the package was changed",
       [this] {
         hostRoot().writeFile(kSignatures + "biosActuatorZIP.sig", kPinned + " " + Sha256("other") + "\n");
       },
       "The GPG verification of the file biosActuatorZIP failed", false},
      {"a valid signature of a key that came with the floppy",
       [this] { signPackage("biosActuatorZIP", biosPackage(), kStranger); },
       "Signer not pinned by the product", false},
      {"no key file", [this] { std::remove(hostRoot().path(kSignatures + "signer.pub").c_str()); },
       "Unable to import any public key files or unable to read the location", false},
      {"no signature file",
       [this] { std::remove(hostRoot().path(kSignatures + "biosActuatorZIP.sig").c_str()); },
       "The GPG verification of the file biosActuatorZIP failed", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The row before may have removed or replaced the key or a signature, so the folder is built
    // again from nothing.
    quilltest::RemoveTree(hostRoot().path(kSignatures));
    storeSignedPackages();
    c.arrange();
    seedTasks({{"BIOS", 1, kBiosProgram, "Pending", nullptr}});
    forgetRuns();
    const int before = log_->count(QString::fromLatin1(c.logged));
    EXPECT_EQ(run({Parameter("options", "BIOS")}), c.ran ? 0 : 1);
    EXPECT_EQ(log_->count(QString::fromLatin1(c.logged)), before + 1);
    EXPECT_EQ(taskOutcome(kTasksPath, 0), c.ran ? "Activated/Success" : "Failed/SignatureValidationFailed");
    EXPECT_EQ(pythonRuns().size(), c.ran ? 1u : 0u);
    // every gpg run used a key ring of its own under the product's temporary directory,
    // which is gone afterwards; the host's own key ring was never touched
    const std::string temp = hostRoot().path("/opt/quill/tmp/gpgcheck.");
    for (const FakeHost::Call& call : fake_->callsOf("gpg")) {
      // An assertion that ends the test, because the lines below index up to the fourth word of
      // the call.
      ASSERT_GE(call.size(), 4u);
      EXPECT_EQ(call[1], "--homedir");
      EXPECT_EQ(call[2].rfind(temp, 0), 0u) << call[2];
      EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(call[2])));
      EXPECT_EQ(call[3], "--no-default-keyring");
    }
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(fake_->stateDir() + "/gnupg-root")));
  }
}

// The program name comes from the task settings and ends up in calls to host tools, so it is
// checked as a name before it is used.
TEST_F(Configure, ConsoleNamesReachNoToolAsOptions) {
  storeSignedPackages();
  const std::string planted = hostRoot().path("/etc/planted");
  // Split at its blanks, this text would hand a tool the options -f and --namespace, with the
  // planted path as the file to write. The file must not exist afterwards, and the task must fail
  // while the package is being read.
  const std::string program = "a/tmp -f " + planted + " --namespace tmp/biosActuatorZIP";
  seedTasks({{"BIOS", 1, program.c_str(), "Pending", nullptr}});
  EXPECT_EQ(run({Parameter("options", "BIOS")}), 1);
  EXPECT_EQ(taskOutcome(kTasksPath, 0), "Failed/ScriptReadFromBlobFailed");
  EXPECT_TRUE(log_->contains("is not a plain name"));
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(planted)));
  EXPECT_TRUE(pythonRuns().empty());
}

TEST_F(Configure, PythonThatCannotStart) {
  // A single piece needs no join command, so the run depends on as few tools as possible under the
  // reduced PATH.
  storeSignedPackages(1);
  seedTasks({{"BIOS", 1, kBiosProgram, "Pending", nullptr}});
  // a PATH with the fake gpg and no python at all
  const std::string bin = hostRoot().path("/nopython");
  quilltest::MakeDirs(bin);
  for (const char* tool : {"gpg", "fakehost.sh"})
    ASSERT_EQ(::symlink((std::string(QUILL_FAKEHOST_DIR) + "/" + tool).c_str(), (bin + "/" + tool).c_str()),
              0);
  // A copy, because the text getenv points to may change with the setenv below.
  const std::string saved = std::getenv("PATH");
  ::setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
  // The result is kept and checked later, so that PATH is put back before any expectation is
  // evaluated.
  const int result = run({Parameter("options", "BIOS")});
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(result, 1);
  // The linked gpg still works, so the signature check passes and the failure comes from starting
  // the script. It has its own message, apart from those for a script that ran and returned a bad
  // code.
  EXPECT_EQ(taskOutcome(kTasksPath, 0), "Failed/UnableToRunScript");
  EXPECT_TRUE(log_->contains("Unable to run configure script"));
}

}  // namespace
