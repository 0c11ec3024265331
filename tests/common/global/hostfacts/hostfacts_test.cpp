// Host facts, devices and mounts, answered by the fake ESXi host tools and fixture
// files under the test's host root.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <string>
#include <vector>

#include "fakeclock.h"
#include "fakehost.h"
#include "global.h"
#include "logcapture.h"
#include "testhostroot.h"

namespace {

using Call = quilltest::FakeHost::Call;

// Runs the CGlobal host queries against scripted command answers and files below a private root. A
// test sets what the fake host will answer, calls CGlobal, then checks the returned value, the
// out-parameters, the recorded command words and the captured log. The recorded words matter as
// much as the results, since they show how arguments reached the tool. Out-parameters often start
// with a marker value, so that a value left alone can be told from one overwritten.
QString q(const std::string& s) { return QString::fromStdString(s); }

class HostFactsTest : public ::testing::Test {
 protected:
  // Has to stay ahead of host, which is built from it: members are constructed in declaration
  // order and destroyed in reverse.
  quilltest::TestHostRoot root;
  quilltest::FakeHost host{root};
  quilltest::LogCapture log;

  // The self-update answer is kept inside CGlobal between calls, so without this reset one test's
  // answer could reach the next.
  void SetUp() override { CGlobal::resetSelfUpdateCheck(); }
  // Takes the path as the host would name it and looks for it below the test root, so "/media"
  // here is not the machine's own /media.
  bool exists(const std::string& fixedPath) const {
    return ::access(root.path(fixedPath).c_str(), F_OK) == 0;
  }
};

TEST_F(HostFactsTest, ServerGeneration) {
  EXPECT_TRUE(CGlobal::isWave10Server()) << "set before the test runs";
  CGlobal::detectWave10Server();
  EXPECT_TRUE(CGlobal::isWave10Server());
  host.setNoControllerDevice();
  CGlobal::detectWave10Server();
  EXPECT_FALSE(CGlobal::isWave10Server());
  // Comparing the whole list shows one lspci run for each detectWave10Server call and none for the
  // isWave10Server calls between them.
  EXPECT_EQ(host.callsOf("lspci"), (std::vector<Call>{{"lspci", "-p"}, {"lspci", "-p"}}));
  EXPECT_FALSE(log.contains("System command completed")) << "the test runs without logging";
}

TEST_F(HostFactsTest, EsxiVersion) {
  struct Case {
    const char* name;
    const char* output;
    bool esxi;
    const char* version;
  };
  // The version is the third word of the line, so "VMware ESXi" alone does not count as ESXi and
  // leaves the caller's version as it was.
  const Case cases[] = {
      {"7.0.3 and a build word", "VMware ESXi 7.0.3 build-20036589", true, "7.0.3"},
      {"6.7.0", "VMware ESXi 6.7.0 build-8169922", true, "6.7.0"},
      {"two words only", "VMware ESXi", false, "untouched"},
      {"nothing printed", "", false, "untouched"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.setVmwareVersionLine(c.output);
    QString os;
    QString version = "untouched";
    EXPECT_EQ(c.esxi, CGlobal::isVMwareESXi(os, version));
    // Expected in the failing rows too: the name is filled in whatever the command printed, so
    // only the return value tells whether ESXi was found.
    EXPECT_EQ("VMware ESXi", os);
    EXPECT_EQ(QString(c.version), version);
  }
  EXPECT_EQ(host.callsOf("vmware").back(), (Call{"vmware", "-v"}));
}

TEST_F(HostFactsTest, ComponentFileByEsxiVersion) {
  struct Case {
    const char* name;
    const char* esxi;
    std::vector<std::string> files;
    int kind;
    const char* chosen;  // nullptr: nothing found
  };
  // The ESXi version picks between vmexe and vmexe64, and a component zip wins over a vmexe64
  // beside it. metadata.zip is not counted as a candidate, while two other zips are ambiguous and
  // give nothing. On 8.0 a lone vmexe is no substitute for the vmexe64.
  const Case cases[] = {
      {"6.7 takes the vmexe", "6.7.0", {"fw.vmexe", "fw.vmexe64"}, 1, "fw.vmexe"},
      {"7.0 takes the vmexe64", "7.0.3", {"fw.vmexe", "fw.vmexe64"}, 1, "fw.vmexe64"},
      {"one VMware zip beside metadata",
       "7.0.3",
       {"TARN-comp_1.0-VMw.zip", "metadata.zip", "fw.vmexe64"},
       1,
       "TARN-comp_1.0-VMw.zip"},
      {"one component zip beside metadata", "7.0.3", {"driver.zip", "metadata.zip"}, 0, "driver.zip"},
      {"upper-case extension", "7.0.3", {"DRIVER.ZIP"}, 0, "DRIVER.ZIP"},
      {"two component zips", "7.0.3", {"a.zip", "b.zip"}, 0, nullptr},
      {"no vmexe64 on 8.0", "8.0.1", {"fw.vmexe"}, 1, nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.setVmwareVersionLine(std::string("VMware ESXi ") + c.esxi + " build-1");
    // A new directory for each row, comp0 to comp6, keeps files of earlier rows from becoming
    // extra candidates.
    const std::string dir = "/opt/quill/tmp/comp" + std::to_string(n++);
    quilltest::MakeDirs(root.path(dir));
    for (const std::string& f : c.files) root.writeFile(dir + "/" + f, "x");
    QString chosen = "untouched";
    // The return value is true when nothing was found and false on success, hence the comparison
    // with nullptr.
    EXPECT_EQ(c.chosen == nullptr, CGlobal::findComponentFile(q(root.path(dir)), chosen, c.kind));
    EXPECT_EQ(QString(c.chosen ? c.chosen : "untouched"), chosen);
  }
  // Matches the two rows whose chosen is nullptr, one message each.
  EXPECT_EQ(2, log.count("No Firmware or Software component found"));
}

TEST_F(HostFactsTest, LastBootTime) {
  // The exact comparisons with now below need the time to stand still between calls.
  quilltest::FakeClock clock;
  const QDateTime now = CGlobal::currentDateTime();
  QDateTime boot;
  // 3,600,000,000 microseconds are 3600 seconds, so the boot lies exactly one hour before now.
  host.setUptimeMicroseconds(3600000000ULL);
  EXPECT_TRUE(CGlobal::getLastBootTime(boot));
  EXPECT_EQ(now.addSecs(-3600), boot);
  EXPECT_TRUE(log.contains("Executing the command esxcli system stats uptime get"));
  EXPECT_EQ(host.callsOf("esxcli").back(), (Call{"esxcli", "system", "stats", "uptime", "get"}));

  // Just under a second comes to 0 whole seconds: the call reports failure, yet boot has been set
  // to now minus nothing.
  host.setUptimeMicroseconds(999999);
  EXPECT_FALSE(CGlobal::getLastBootTime(boot));
  EXPECT_EQ(now, boot);

  host.answer("esxcli", "system stats uptime get", "", 1, "Error: no uptime\n");
  EXPECT_FALSE(CGlobal::getLastBootTime(boot));
  EXPECT_TRUE(log.contains("system call failed to execute esxcli system stats uptime get command"));
}

TEST_F(HostFactsTest, FreeDiskSpace) {
  struct Case {
    const char* blocks;
    quint64 bytes;
  };
  // df counts blocks of 1024 bytes: 524288000 * 1024 = 536870912000. The two middle rows stand on
  // either side of 2^32 blocks, where a 32-bit count would wrap to 0. Text that is no number
  // yields 0 bytes, but the call still returns true.
  const Case cases[] = {
      {"524288000", 536870912000ULL},
      {"4294967295", 4398046510080ULL},
      {"4294967296", 4398046511104ULL},  // 4 TiB free is not nothing
      {"n/a", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blocks);
    host.setDfAvailableBlocks(c.blocks);
    // Starts at 1 so that the 0 expected for "n/a" must really have been written.
    quint64 bytes = 1;
    EXPECT_TRUE(CGlobal::getFreeDiskSpace("/vmfs/volumes/data store's", bytes));
    EXPECT_EQ(c.bytes, bytes);
  }
  // The path reaches df as one word, whatever it holds.
  EXPECT_EQ(host.callsOf("df").back(), (Call{"df", "-P", "/vmfs/volumes/data store's"}));
  // When df itself fails the call returns false and the caller's 7 survives, unlike the unreadable
  // count above.
  host.answer("df", "", "", 1);
  quint64 bytes = 7;
  EXPECT_FALSE(CGlobal::getFreeDiskSpace("/x", bytes));
  EXPECT_EQ(7u, bytes);
}

TEST_F(HostFactsTest, SelfUpdate) {
  struct Case {
    const char* name;
    const char* package;
    const char* release;  // nullptr: rpm fails
    bool available;
  };
  // An update needs the same version and a higher build. Builds compare as numbers, with the text
  // after the dot ignored: 10 is above 9, though as text "10" sorts before "9".
  const Case cases[] = {
      {"newer build of this version", "/stage/quill-2.5.6-10.linux.x86_64.rpm", "9.esxi", true},
      {"same build", "/stage/quill-2.5.6-10.linux.x86_64.rpm", "10.esxi", false},
      {"another version", "/stage/quill-2.5.7-10.linux.x86_64.rpm", "9.esxi", false},
      {"rpm fails", "/stage/quill-2.5.6-10.linux.x86_64.rpm", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A settled answer is kept, so without this the true of the first row would also be returned
    // for the second.
    CGlobal::resetSelfUpdateCheck();
    if (c.release)
      host.setInstalledPackage("2.5.6", c.release);
    else
      host.answer("rpm", "", "", 1, "package quill is not installed\n");
    EXPECT_EQ(c.available, CGlobal::isSelfUpdateAvailable(c.package));
  }
  // A failed query settles nothing: the next call asks again, and then the answer stays.
  const size_t before = host.callsOf("rpm").size();
  host.setInstalledPackage("2.5.6", "9.esxi");
  EXPECT_TRUE(CGlobal::isSelfUpdateAvailable("/stage/quill-2.5.6-10.linux.x86_64.rpm"));
  EXPECT_TRUE(CGlobal::isSelfUpdateAvailable("/stage/quill-2.5.6-10.linux.x86_64.rpm"));
  EXPECT_EQ(before + 1, host.callsOf("rpm").size());
  EXPECT_EQ(host.callsOf("rpm").back(), (Call{"rpm", "-q", "--qf", "%{VERSION}\n%{RELEASE}\n", "quill"}));
  EXPECT_TRUE(log.contains("Component version is 2.5.6-10 and available Build is 10"));
  EXPECT_TRUE(log.contains("Could not detect the component build numbers"));
}

TEST_F(HostFactsTest, DriverVib) {
  // The host's default answer stands for an installed driver; only the failing exit status below
  // turns the result to false.
  EXPECT_TRUE(CGlobal::isMiraDriverVibInstalled());
  // With "&>" a POSIX shell would run the query in the background and answer 0.
  host.answer("esxcli", "software vib get", "", 1, "[NoMatchError]\n");
  EXPECT_FALSE(CGlobal::isMiraDriverVibInstalled());
  EXPECT_EQ(host.callsOf("esxcli").back(), (Call{"esxcli", "software", "vib", "get", "-n", "mira"}));
}

TEST_F(HostFactsTest, CdromDrivesAndVirtualMedia) {
  // sr0 carries padding after its vendor and must still match, and the log shows the vendor
  // trimmed. sr2 has the same vendor but another model, so vendor alone is not enough.
  host.setCdromDrives({{"sr0", "Tarnex  ", "Virtual DVD-ROM"},
                       {"sr1", "HL-DT-ST", "DVD+-RW GHB0N"},
                       {"sr2", "Tarnex", "Virtual CD-ROM"}});
  // The stale entry must be gone afterwards: a successful read replaces the list instead of adding
  // to it.
  QStringList drives{"stale"};
  CGlobal::getCdromDrives(drives);
  EXPECT_EQ((QStringList{"sr2", "sr1", "sr0"}), drives);
  EXPECT_TRUE(log.contains("Found [3] number of CDROm devices"));

  struct Case {
    const char* drive;
    bool mira;
    const char* device;
  };
  const Case cases[] = {
      {"sr0", true, "/dev/sr0"}, {"sr1", false, ""}, {"sr2", false, ""}, {"sr9", false, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drive);
    QString device;
    EXPECT_EQ(c.mira, CGlobal::isMiraVirtualMedia(c.drive, device));
    EXPECT_EQ(QString(c.device), device);
  }
  EXPECT_TRUE(log.contains("Found Mira virtual media created device at /dev/sr0"));
  // The two come from sr1 and sr2; sr9, which is not among the drives, returns false without this
  // message.
  EXPECT_EQ(2, log.count("Mounted devices does not match Mira virtual media"));
  // Once at INFO, once more at ERROR for a drive that does not match.
  EXPECT_EQ(1, log.count("CDROM device sr0 vendor Tarnex model Virtual DVD-ROM"));
  EXPECT_EQ(2, log.count("CDROM device sr2 vendor Tarnex model Virtual CD-ROM"));
}

TEST_F(HostFactsTest, CdromInfoMissingLeavesDrivesAlone) {
  QStringList drives{"keep"};
  CGlobal::getCdromDrives(drives);
  EXPECT_EQ(QStringList{"keep"}, drives);
}

TEST_F(HostFactsTest, MountAndUnmount) {
  const std::string point = root.path("/media/tarnquillvmediaiso");
  // A result of 0 does not prove that the device is mounted: a failed mount command gives 0 as
  // well, and 1 is expected when the mount point cannot be created.
  EXPECT_EQ(0, CGlobal::mountVirtualMedia("/dev/sr0"));
  EXPECT_TRUE(exists("/media/tarnquillvmediaiso"));
  EXPECT_EQ(host.mounts(), std::vector<std::string>{"/dev/sr0 on " + point + " type iso9660 (ro)"});
  EXPECT_EQ(host.callsOf("mount").back(), (Call{"mount", "/dev/sr0", point}));

  EXPECT_TRUE(CGlobal::unmountVirtualMedia(q(point)));
  EXPECT_TRUE(host.mounts().empty());
  EXPECT_FALSE(exists("/media/tarnquillvmediaiso"));
  EXPECT_FALSE(exists("/media")) << "left empty, so removed";
  EXPECT_FALSE(CGlobal::unmountVirtualMedia(q(point))) << "not mounted";
}

TEST_F(HostFactsTest, FailedMountLeavesNoMountPoint) {
  host.answer("mount", "", "", 32, "mount: wrong fs type\n");
  EXPECT_EQ(0, CGlobal::mountVirtualMedia("/dev/sr0"));
  EXPECT_FALSE(exists("/media/tarnquillvmediaiso"));
  EXPECT_TRUE(log.contains("Mount command failed with status [32]"));

  // A parent that still holds something stays.
  root.writeFile("/media/other/keep", "x");
  // The scripted mount failure has to hold for this second attempt too; cleanup then removes the
  // mount point but must stop at /media, which still holds "other".
  EXPECT_EQ(0, CGlobal::mountVirtualMedia("/dev/sr0"));
  EXPECT_FALSE(exists("/media/tarnquillvmediaiso"));
  EXPECT_TRUE(exists("/media/other/keep"));
}

TEST_F(HostFactsTest, DeviceNameCannotChangeTheMountCommand) {
  // If a shell read the device name, the text after the semicolon would run as a command of its
  // own and create this file. Passed as one argument, the whole string is just a device name to
  // mount.
  const std::string marker = root.path("/injected");
  EXPECT_EQ(0, CGlobal::mountVirtualMedia(q("/dev/sr0; touch " + marker)));
  EXPECT_FALSE(exists("/injected"));
  EXPECT_EQ(host.callsOf("mount").back(),
            (Call{"mount", "/dev/sr0; touch " + marker, root.path("/media/tarnquillvmediaiso")}));
}

TEST_F(HostFactsTest, MountPointThatCannotBeCreated) {
  // A regular file at /media makes it impossible to create a directory below it, so the call must
  // give up before running mount.
  root.writeFile("/media", "a file where the directory belongs");
  EXPECT_EQ(1, CGlobal::mountVirtualMedia("/dev/sr0"));
  EXPECT_TRUE(host.callsOf("mount").empty());
}

TEST_F(HostFactsTest, PidFileRewrittenShorter) {
  // Longer than a pid on purpose: writing 4321 over it without truncating would leave
  // "432156789012". The comparison also shows that no newline follows the pid.
  root.writeFile("/var/run/quilld.pid", "123456789012\n");
  EXPECT_TRUE(CGlobal::writeLinuxServicePidToFile());
  EXPECT_EQ(std::to_string(::getpid()), root.readFile("/var/run/quilld.pid"));
  CGlobal::deleteLinuxServicePidFile();
  EXPECT_FALSE(exists("/var/run/quilld.pid"));

  // Without its directory the pid file cannot be created, and the call must report that as false.
  quilltest::RemoveTree(root.path("/var/run"));
  EXPECT_FALSE(CGlobal::writeLinuxServicePidToFile());
}

}  // namespace
