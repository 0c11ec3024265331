// The image mounter against the simulated controller and the fake host tools: the host
// sees the new drive or mount point only once the mounter has waited for it (a clock
// that changes the host on that wait), the local mount of the controller's DVD-ROM and
// its check, the eject, the failures after an insert, names from the host that must not
// reach a shell, and the USB lookup.
#include "isomounter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fakehost.h"
#include "hostclock.h"
#include "restadaptercase.h"
#include "resultcodes.h"
#include "testhostroot.h"

namespace {

using quilltest::FakeHost;
using quilltest::HostClock;

// The tests read the inserted image straight from this resource of the simulated controller, so a
// check does not depend on the adapter that is being exercised.
constexpr char kDvd[] = "/redfish/v1/Managers/1/VirtualMedia/2";
// Served with status 400 in the busy case. The same insert refused with status 500 and no body has
// to give the general failure code instead.
constexpr char kBusy[] = R"({"error":{"message":"Maximum number of connections are already established"}})";
// The clock's hook runs only for a sleep of exactly this length. If the mounter's wait changed to
// another value, the hook would stay silent and the new drive would never appear.
constexpr int kDetectionWaitMs = quilltest::HostClock::kDetectionWaitMs;

// Each test installs a hook that changes the host, runs the mounter, and then compares three
// records: the fake host's calls and mounts, the simulated controller's image, and the log.
class IsoMounterTest : public quilltest::RestAdapterCase {
 protected:
  void SetUp() override {
    RestAdapterCase::SetUp();
    // The base clock must go before this one is installed.
    clock_.reset();
    // The base class's clock_ owns the object; hostClock_ is a second pointer to it, kept because
    // the hook is a member of the derived type.
    clock_.reset(hostClock_ = new HostClock);
    host_.reset(new FakeHost(hostRoot()));
    adapter_ = adapter();
  }
  // Teardown runs in the reverse order of setup: the adapter goes first, then the fake host, and
  // the base class's parts last.
  void TearDown() override {
    adapter_.reset();
    host_.reset();
    RestAdapterCase::TearDown();
  }
  std::string mountDirectory() const { return hostRoot().path("/media/tarnquillvmediaiso"); }
  // A directory under the host root, with the bundle layout's directory when given.
  std::string makeDirectory(const std::string& name, const std::string& inside = std::string()) const {
    // The outer directory is returned even when an inner one is made, because the mount table
    // lists the outer one and the mounter is expected to report it.
    const std::string dir = hostRoot().root() + "/" + name;
    quilltest::MakeDirs(inside.empty() ? dir : dir + "/" + inside);
    return dir;
  }
  // Appends a row in the form that a mount listing prints, keeping the rows already there, so the
  // mounter sees a new entry beside the old ones.
  void addMount(const std::string& device, const std::string& dir, const std::string& options = "ro") const {
    std::string table = hostRoot().readFile("/fakehost/mounts");
    table += device + " on " + dir + " type iso9660 (" + options + ")\n";
    hostRoot().writeFile("/fakehost/mounts", table);
  }
  bool dvdInserted() const { return !rest_->read(kDvd)["Image"].isNull(); }
  // Calls of the fake mount with arguments (local mounts), and the listings.
  std::vector<FakeHost::Call> localMounts() const {
    // Element 0 of a call is not an argument: element 1 is the device and element 2 the directory.
    // A call of size 1 is therefore a bare listing.
    std::vector<FakeHost::Call> found;
    for (const auto& c : host_->callsOf("mount"))
      if (c.size() > 1) found.push_back(c);
    return found;
  }
  // Counts from the same call log as localMounts(), so emptying calls.log resets both.
  size_t listings() const { return host_->callsOf("mount").size() - localMounts().size(); }
  static std::vector<std::string> Std(const QStringList& list) {
    std::vector<std::string> out;
    for (const QString& s : list) out.push_back(s.toStdString());
    return out;
  }

  HostClock* hostClock_ = nullptr;
  std::unique_ptr<FakeHost> host_;
  std::unique_ptr<CRISAdapter> adapter_;
};

// This drive is there before every insert, so it must never be taken for the new one. Of the other
// two, only the one with the Mira vendor may be mounted; the Generic one must be passed over.
const FakeHost::CdromDrive kHostDrive{"sr0", "HL-DT-ST", "DVDRAM GUD1N"};
const FakeHost::CdromDrive kMiraDrive{"sr1", "Mira", "Virtual DVD-ROM"};
const FakeHost::CdromDrive kOtherDrive{"sr2", "Generic", "USB DVD"};

TEST_F(IsoMounterTest, InsertFindAndMount) {
  struct Case {
    const char* name;
    std::vector<FakeHost::CdromDrive> drivesAfter;  // the host's drives once it has noticed
    const char* autoMount;                          // a mount point the host makes itself, or ""
    const char* layout;                             // what lies under it ("" none)
    int result;
    std::vector<std::string> points;  // "@" stands for the mounter's own mount directory
    bool mountedDevice;               // /dev/sr1 mounted locally
    // A failure does not always eject: when no drive appears the image is taken out again, but
    // when only a foreign drive appears it stays in until the explicit unmount.
    bool insertedAfter;
    const char* logged;
  };
  const Case cases[] = {
      {"the controller's drive appears and is mounted",
       {kHostDrive, kMiraDrive},
       "",
       "",
       0,
       {"@"},
       true,
       true,
       "Mounted /dev/sr1 at"},
      {"the host mounts the bundle itself",
       {kHostDrive},
       "auto",
       "packages",
       0,
       {"auto"},
       false,
       true,
       "Found a new path"},
      {"the host mounts it with the tarn layout",
       {kHostDrive},
       "auto",
       "tarn/swpackages",
       0,
       {"auto"},
       false,
       true,
       "Found a new path"},
      {"a new mount point without the layout, then the drive",
       {kHostDrive, kMiraDrive},
       "auto",
       "",
       0,
       {"auto", "@"},
       true,
       true,
       "No new mount points found"},
      {"the drive never appears",
       {kHostDrive},
       "",
       "",
       1,
       {},
       false,
       false,
       "No new Virtual DVD-ROM devices are created"},
      {"a new drive that is not the controller's",
       {kHostDrive, kOtherDrive},
       "",
       "",
       1,
       {},
       false,
       true,
       "Device sr2 is not an Mira virtual device"},
      {"another drive first, then the controller's",
       {kHostDrive, kOtherDrive, kMiraDrive},
       "",
       "",
       0,
       {"@"},
       true,
       true,
       "Device sr2 is not an Mira virtual device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This is the state before the insert: one drive and one mount. The mounter can tell what is
    // new only by comparing against it.
    host_->setCdromDrives({kHostDrive});
    hostRoot().writeFile("/fakehost/mounts", "/dev/sda1 on /boot type vfat (rw)\n");
    std::string autoDir;
    if (*c.autoMount) autoDir = makeDirectory(c.autoMount, c.layout);
    // The hook holds references to this iteration's locals, so it is valid only until the
    // iteration ends; each pass installs its own.
    hostClock_->onDetectionWait = [&] {
      host_->setCdromDrives(c.drivesAfter);
      if (!autoDir.empty()) addMount("/dev/sr9", autoDir);
    };
    CIsoMounter mounter(adapter_.get());
    // The seeded entry shows that the list is replaced and not appended to. It has to be gone even
    // when the mount fails and the expected list is empty.
    QStringList points = {"stale"};
    EXPECT_EQ(mounter.mountImage("http://depot/bundle.iso", points, "DVD"), c.result);
    std::vector<std::string> expected;
    // Order counts: {"auto", "@"} becomes the host's directory followed by the mounter's own.
    // Anything other than "@" stands for autoDir.
    for (const std::string& p : c.points) expected.push_back(p == "@" ? mountDirectory() : autoDir);
    EXPECT_EQ(Std(points), expected);
    EXPECT_EQ(dvdInserted(), c.insertedAfter);
    EXPECT_TRUE(log_->contains(c.logged));
    EXPECT_GE(hostClock_->sleptInLongWaits(), kDetectionWaitMs);
    const auto mounts = localMounts();
    if (c.mountedDevice) {
      // The assertion stops the test before the indexing below can run past an empty list.
      ASSERT_EQ(mounts.size(), 1u);
      EXPECT_EQ(mounts[0][1], "/dev/sr1");
      EXPECT_EQ(mounts[0][2], mountDirectory());
      EXPECT_EQ(mounter.unmountImage("DVD"), 0);
      EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(mountDirectory())));
    } else {
      EXPECT_TRUE(mounts.empty());
      // The result is not compared here, since the image may already be out. What matters is that
      // umount is not called: a mount made by the host is not the mounter's to remove.
      mounter.unmountImage("DVD");
      EXPECT_TRUE(host_->callsOf("umount").empty());
    }
    EXPECT_FALSE(dvdInserted());
    // Only the host's own mount is left.
    EXPECT_EQ(host_->mounts().size(), autoDir.empty() ? 1u : 2u);
    // The name "auto" is used again by later cases. A leftover "packages" directory would make the
    // case without a layout look like a bundle.
    if (!autoDir.empty()) quilltest::RemoveTree(autoDir);
    // Without this the next case would count this case's mount too and fail its check for exactly
    // one.
    hostRoot().writeFile("/fakehost/calls.log", "");
  }
}

TEST_F(IsoMounterTest, ABusyOrRefusedInsertWaitsForNothing) {
  struct Case {
    const char* name;
    int status;
    const char* body;
    int result;
    const char* logged;
  };
  const Case cases[] = {
      {"no free virtual-media connection", 400, kBusy, ResultCode::kVirtualMediaBusy,
       "Mira Virtual Media is busy"},
      {"refused otherwise", 500, "", ResultCode::kFailure, "Failed to mount iso"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_->setCdromDrives({kHostDrive});
    hostRoot().writeFile("/fakehost/calls.log", "");
    rest_->clear();
    rest_->queueFault("PATCH", "*/VirtualMedia/*", c.status, -1, c.body);
    // The clock's total carries over from case to case, so only the difference shows what this
    // call waited. Shorter waits are allowed, just not the full detection wait.
    const qint64 sleptBefore = hostClock_->sleptInLongWaits();
    CIsoMounter mounter(adapter_.get());
    QStringList points;
    EXPECT_EQ(mounter.mountImage("http://depot/bundle.iso", points, "DVD"), c.result);
    EXPECT_TRUE(points.isEmpty());
    EXPECT_TRUE(log_->contains(c.logged));
    EXPECT_LT(hostClock_->sleptInLongWaits() - sleptBefore, kDetectionWaitMs);
    EXPECT_EQ(listings(), 1u);  // the listing before the insert only
    EXPECT_FALSE(dvdInserted());
  }
}

// The device mount fails: no mount point is left behind, the image is ejected and the
// next unmount on the same object only ejects.
TEST_F(IsoMounterTest, AFailedLocalMountLeavesNoMountPoint) {
  host_->setCdromDrives({kHostDrive});
  // The failing answer is set inside the hook because the mounter also runs mount for its listing
  // before the insert, and that one has to succeed.
  hostClock_->onDetectionWait = [&] {
    host_->setCdromDrives({kHostDrive, kMiraDrive});
    host_->answer("mount", "", "", 32, "mount: /dev/sr1: can't read superblock\n");
  };
  CIsoMounter mounter(adapter_.get());
  QStringList points;
  EXPECT_EQ(mounter.mountImage("http://depot/bundle.iso", points, "DVD"), ResultCode::kFailure);
  EXPECT_TRUE(points.isEmpty());
  EXPECT_TRUE(log_->contains("Error while mounting the Mira virtual device /dev/sr1 at"));
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(mountDirectory())));
  EXPECT_FALSE(dvdInserted());
  host_->clearAnswer("mount", "");
  // The image is already out at this point, so this also shows that ejecting an empty drive counts
  // as success.
  EXPECT_EQ(mounter.unmountImage("DVD"), 0);
  EXPECT_TRUE(host_->callsOf("umount").empty());
}

TEST_F(IsoMounterTest, UnmountAndEject) {
  struct Case {
    const char* name;
    bool mountFirst;  // a DVD-ROM-path success on the same object
    bool ejectFails;
    int result;
    size_t umounts;
  };
  const Case cases[] = {
      {"a fresh object only ejects", false, false, 0, 0},
      {"after its own mount it unmounts, then ejects", true, false, 0, 1},
      {"the eject fails", true, true, ResultCode::kServerError, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hostRoot().writeFile("/fakehost/calls.log", "");
    rest_->clear();
    host_->setCdromDrives({kHostDrive});
    hostClock_->onDetectionWait = [&] { host_->setCdromDrives({kHostDrive, kMiraDrive}); };
    CIsoMounter mounter(adapter_.get());
    if (c.mountFirst) {
      QStringList points;
      ASSERT_EQ(mounter.mountImage("http://depot/bundle.iso", points, "DVD"), 0);
    } else {
      // Inserting through the adapter leaves an image to eject while the mounter knows of no local
      // mount, so no umount is expected.
      ASSERT_EQ(adapter_->mountVirtualMedia("http://depot/bundle.iso", "DVD"), 0);
    }
    // Queued only after the mount, because the insert is a PATCH to the same path and would use up
    // the fault first.
    if (c.ejectFails) rest_->queueFault("PATCH", "*/VirtualMedia/*", 500, -1);
    EXPECT_EQ(mounter.unmountImage("DVD"), c.result);
    const auto umounts = host_->callsOf("umount");
    ASSERT_EQ(umounts.size(), c.umounts);
    if (c.umounts) {
      EXPECT_EQ(umounts[0][1], mountDirectory());
    }
    // Holds for the failed eject too: the local unmount comes first and is not undone when the
    // controller refuses.
    EXPECT_TRUE(host_->mounts().empty());
    EXPECT_EQ(dvdInserted(), c.ejectFails);
    // A fault still queued could make this cleanup eject fail and leave the image in for the next
    // case.
    rest_->clear();
    adapter_->unmountVirtualMedia("DVD");
  }
}

// Names that come from outside (the kernel's drive list, the image URL) reach the mount
// program and the controller as they are, never as shell text.
TEST_F(IsoMounterTest, OutsideNamesStayData) {
  struct Case {
    const char* name;
    // A shell would expand ${IFS} to whitespace, so the name carries a two-word command without
    // containing a space.
    const char* drive;
    const char* url;
  };
  const Case cases[] = {
      {"a drive name with a command", "sr1;touch${IFS}PWNED", "http://depot/bundle.iso"},
      {"a drive name with a substitution", "sr1$(touch${IFS}PWNED)", "http://depot/bundle.iso"},
      {"an image URL with shell text", "sr1", "http://depot/b.iso';touch PWNED;'$(touch PWNED)"},
  };
  const QString cwd = QDir::currentPath();
  // A shell that ran the text would create PWNED in the working directory, which is where the
  // relative check below looks.
  ASSERT_EQ(::chdir(hostRoot().root().c_str()), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hostRoot().writeFile("/fakehost/calls.log", "");
    host_->setCdromDrives({kHostDrive});
    const FakeHost::CdromDrive drive{c.drive, "Mira", "Virtual DVD-ROM"};
    hostClock_->onDetectionWait = [&] { host_->setCdromDrives({kHostDrive, drive}); };
    CIsoMounter mounter(adapter_.get());
    QStringList points;
    EXPECT_EQ(mounter.mountImage(c.url, points, "DVD"), 0);
    EXPECT_EQ(rest_->read(kDvd)["Image"].asString(), c.url);
    const auto mounts = localMounts();
    ASSERT_EQ(mounts.size(), 1u);
    // The whole name, punctuation included, has to arrive as one argument.
    EXPECT_EQ(mounts[0][1], std::string("/dev/") + c.drive);
    EXPECT_EQ(mounter.unmountImage("DVD"), 0);
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("PWNED")));
  }
  // The working directory belongs to the whole process, so it is put back for the tests that
  // follow.
  ASSERT_EQ(::chdir(cwd.toLocal8Bit().constData()), 0);
}

TEST_F(IsoMounterTest, UsbMountPoints) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> usb;  // mount point, file in it ("" none)
    int listingRc;
    // 1 means that USB mount points were found, even if none holds a matching file; 0 means none
    // were found or the listing failed.
    int result;
    int chosen;  // index into usb, -1 none
  };
  const Case cases[] = {
      {"no USB mount point", {}, 0, 0, -1},
      {"USB mount points without a matching file", {{"usbA", "notes.txt"}, {"usbB", ""}}, 0, 1, -1},
      {"the second holds the file", {{"usbA", "notes.txt"}, {"usbB", "quill.cfg"}}, 0, 1, 1},
      {"the first of two that hold it", {{"usbA", "a.cfg"}, {"usbB", "b.cfg"}}, 0, 1, 0},
      {"the listing fails", {{"usbA", "a.cfg"}}, 1, 0, -1},
  };
  const QString cwd = QDir::currentPath();
  ASSERT_EQ(::chdir(hostRoot().root().c_str()), 0);
  // A scratch name planted in the working directory must be left alone.
  hostRoot().writeFile("/victim", "keep\n");
  // Writing to output.txt would go through the link and change the victim, and deleting it would
  // remove the link. The two checks after the loop cover both.
  ASSERT_EQ(::symlink((hostRoot().root() + "/victim").c_str(), "output.txt"), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string table = "/dev/sda1 on /boot type vfat (rw)\n";
    std::vector<std::string> dirs;
    for (const auto& u : c.usb) {
      dirs.push_back(makeDirectory(u.first));
      if (!u.second.empty()) hostRoot().writeFile("/" + u.first + "/" + u.second, "x");
      // The "usb" option is what sets these rows apart; the /boot row is also vfat but must not
      // count, as the first case shows.
      table += "/dev/sdc1 on " + dirs.back() + " type vfat (rw,usb)\n";
    }
    hostRoot().writeFile("/fakehost/mounts", table);
    if (c.listingRc) host_->answer("mount", "", "", c.listingRc, "mount: failed\n");
    QString chosen = QStringLiteral("stale");
    EXPECT_EQ(CIsoMounter::listUsbMountPoints(chosen, {"*.cfg"}), c.result);
    if (c.result == 1 || !c.usb.empty() || c.listingRc) {
      // With result 1 and no match the output is emptied; with result 0 from a failed listing it
      // keeps "stale". The first case, with no USB rows at all, is left out of this check.
      EXPECT_EQ(chosen.toStdString(), c.chosen < 0 ? (c.result ? std::string() : std::string("stale"))
                                                   : dirs[static_cast<size_t>(c.chosen)]);
    }
    host_->clearAnswer("mount", "");
    // The directory names repeat between cases, so a file left behind could match in a later one.
    for (const auto& d : dirs) quilltest::RemoveTree(d);
  }
  EXPECT_EQ(hostRoot().readFile("/victim"), "keep\n");
  EXPECT_TRUE(QFileInfo(QStringLiteral("output.txt")).isSymLink());
  ::unlink("output.txt");
  ASSERT_EQ(::chdir(cwd.toLocal8Bit().constData()), 0);
}

}  // namespace
