// The fake host tools of the update-manager road besides the tool: the log collector's
// archive names, rpm's package checks and key ring, the busybox tar stand-in, the bundle
// a mount shows, the free space df reports, chattr.
#include "fakeupdatehost.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fakehost.h"
#include "mirastate.h"
#include "testhostroot.h"

namespace {

using quilltest::FakeHost;
using quilltest::FakeUpdateHost;

// Runs a command line through /bin/sh, as the product's shell calls do.
quilltest::ShellOutcome sh(const std::string& command) { return quilltest::RunShell(command); }

// Looks at the name itself and does not follow a link, so a link whose target is missing still
// exists.
bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The tests call most fakes by their bare names through a shell and then ask `host` for the
// recorded calls. `update` holds the settings that go beyond the general host and works on the
// same `host`, so it is declared after it.
class FakeUpdateHostTest : public ::testing::Test {
 protected:
  quilltest::TestHostRoot root;
  FakeHost host{root};
  FakeUpdateHost update{host};
};

TEST_F(FakeUpdateHostTest, GatherlogsNamesTheArchiveItWasGiven) {
  struct Case {
    const char* name;
    const char* archive;  // nullptr: the default
    std::string printed;
    bool made;  // in the working directory
  };
  // The default has to come first: a name once set stays for the later cases, and a null pointer
  // only means that none is set. In the last case the name leads out of the working directory, and
  // the tool prints it without making a file.
  const Case cases[] = {
      {"default", nullptr, "ORRERY_QUILL_Logs_localhost.tar.gz", true},
      {"newer zip", "ORRERY_QUILL_Logs_host1.zip", "ORRERY_QUILL_Logs_host1.zip", true},
      {"older tool", "TARNORRERY_Logs_host1.zip", "TARNORRERY_Logs_host1.zip", true},
      {"blanks in the name", "ORRERY_QUILL_Logs_a b.tar.gz", "ORRERY_QUILL_Logs_a b.tar.gz", true},
      {"a path: printed only", "../../ORRERY_QUILL_Logs_x.tar.gz", "../../ORRERY_QUILL_Logs_x.tar.gz", false},
  };
  const std::string work = root.path("/tmp/stagingdirectory");
  quilltest::MakeDirs(work);
  // Sets the size of the archive in bytes, checked below as 3.
  quilltest::WriteWholeFile(host.stateDir() + "/gatherlogs.size", "3");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.archive) update.setGatherlogsArchiveName(c.archive);
    // Every sh() call starts a new shell, so the change of directory has to stand in the same
    // command line as the script.
    const quilltest::ShellOutcome r =
        sh("cd '" + work + "' && " + QUILL_FAKEHOST_DIR + "/gatherlogs.sh --debuglogdir /d -quilllogs");
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, "Log archive created: " + c.printed + "\n");
    // For the last case this path climbs two levels from /tmp/stagingdirectory and ends at the top
    // of the host root.
    EXPECT_EQ(exists(work + "/" + c.printed), c.made);
    if (c.made) {
      EXPECT_EQ(quilltest::ReadWholeFile(work + "/" + c.printed).size(), 3u);
    }
    EXPECT_EQ(host.callsOf("gatherlogs.sh").back(),
              (FakeHost::Call{"gatherlogs.sh", "--debuglogdir", "/d", "-quilllogs"}));
    // The directory is recorded as well, because the archive lands wherever the script was
    // started.
    EXPECT_EQ(update.gatherlogsDirectories().back(), work);
  }
  // Looked at once more after all cases, at the place to which the climbing name leads.
  EXPECT_FALSE(exists(root.path("/ORRERY_QUILL_Logs_x.tar.gz")));
}

class FakeRpmTest : public FakeUpdateHostTest {
 protected:
  // A package file in the test's staging directory.
  std::string package(const std::string& file, const FakeUpdateHost::RpmPackage& p) const {
    // The same file name overwrites the earlier package, and the real path is returned because rpm
    // repeats it in its output.
    const std::string path = root.path("/tmp/stagingdirectory/" + file);
    quilltest::WriteWholeFile(path, FakeUpdateHost::rpmPackage(p));
    return path;
  }
  // An empty key id stands for an unsigned package, which is how the tampered, unsigned case is
  // made.
  static FakeUpdateHost::RpmPackage signedBy(const std::string& keyId, bool corrupt = false) {
    FakeUpdateHost::RpmPackage p;
    p.keyId = keyId;
    p.corrupt = corrupt;
    return p;
  }
};

TEST_F(FakeRpmTest, ChecksigInRpmsFormat) {
  // The ring holds the short id of eight digits, while packages carry sixteen. They match by the
  // last eight without regard to case: FD431D51 fits 199e2f91fd431d51.
  update.addRingKey("FD431D51");
  struct Case {
    const char* name;
    FakeUpdateHost::RpmPackage package;  // ignored when `missing` or `notAPackage`
    std::string verdict;                 // after "<path>: "; empty: an error on stderr only
    int rc;
    bool missing = false;
    bool notAPackage = false;
  };
  // Capital letters mark the part that failed. An unknown key spoils only the signatures, while a
  // tampered package that is signed fails in both parts, even with its key in the ring. Without a
  // signature the word is left out altogether.
  const Case cases[] = {
      {"signed by a key of the ring", signedBy("199e2f91fd431d51"), "digests signatures OK", 0},
      {"unsigned: digests only", FakeUpdateHost::RpmPackage(), "digests OK", 0},
      {"signed by an unknown key", signedBy("0123456789abcdef"), "digests SIGNATURES NOT OK", 1},
      {"tampered, signed", signedBy("199e2f91fd431d51", true), "DIGESTS SIGNATURES NOT OK", 1},
      {"tampered, unsigned", signedBy("", true), "DIGESTS NOT OK", 1},
      {"missing file", {}, "", 1, true},
      {"not an rpm package", {}, "", 1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The package of the case before would otherwise still be there when the missing file is asked
    // for.
    std::string path = root.path("/tmp/stagingdirectory/x.rpm");
    ::unlink(path.c_str());
    if (c.notAPackage)
      quilltest::WriteWholeFile(path, "not a package\n");
    else if (!c.missing)
      path = package("x.rpm", c.package);
    // The error text is dropped, so for a missing file or a file that is no package nothing
    // remains but the exit code.
    const quilltest::ShellOutcome r = sh("rpm --checksig '" + path + "' 2>/dev/null");
    EXPECT_EQ(r.rc, c.rc);
    EXPECT_EQ(r.out, c.verdict.empty() ? std::string() : path + ": " + c.verdict + "\n");
    EXPECT_EQ(host.callsOf("rpm").back(), (FakeHost::Call{"rpm", "--checksig", path}));
  }
  // Several packages in one call: a line each, the status of the worst.
  const std::string good = package("a.rpm", FakeUpdateHost::RpmPackage());
  // The bad package comes second, so a status of 1 cannot come from stopping at the first, and the
  // good one still gets its line.
  const std::string bad = package("xa.rpm", signedBy("", true));
  const quilltest::ShellOutcome both = sh("rpm --checksig '" + good + "' '" + bad + "'");
  EXPECT_EQ(both.rc, 1);
  EXPECT_EQ(both.out, good + ": digests OK\n" + bad + ": DIGESTS NOT OK\n");
  // Changing a byte of a good package spoils its digest.
  std::string bytes = quilltest::ReadWholeFile(good);
  // Flipping the lowest bit is sure to change the byte and keeps the length, so the digest alone
  // can give the change away.
  bytes[bytes.size() - 2] ^= 1;
  quilltest::WriteWholeFile(good, bytes);
  // The short option -K asks for the same check as --checksig.
  EXPECT_EQ(sh("rpm -K '" + good + "'").out, good + ": DIGESTS NOT OK\n");
}

TEST_F(FakeRpmTest, PackageInfoNamesTheSigningKey) {
  struct Case {
    const char* name;
    FakeUpdateHost::RpmPackage package;
    std::string signatureLine;  // as "rpm -qpi | grep -i signature" keeps it
  };
  const Case cases[] = {
      {"signed", signedBy("199e2f91fd431d51"),
       "Signature   : RSA/SHA256, Tue 01 Jun 2021 10:00:00 AM UTC, Key ID 199e2f91fd431d51\n"},
      {"unsigned", FakeUpdateHost::RpmPackage(), "Signature   : (none)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases are constant, so the names go into a copy that keeps the key id.
    FakeUpdateHost::RpmPackage p = c.package;
    p.name = "quill";
    p.version = "2.5.6";
    p.release = "10.esxi";
    // The file name says "10.linux" while the package holds the release "10.esxi". The expected
    // output has the latter, so the answer comes from the content and not from the name.
    const std::string path = package("quill-2.5.6-10.linux.x86_64.rpm", p);
    const quilltest::ShellOutcome info = sh("rpm -qpi '" + path + "' 2>/dev/null");
    EXPECT_EQ(info.rc, 0);
    // A position of 0 means that the output begins with these three lines; the rest is left open.
    EXPECT_EQ(info.out.find("Name        : quill\nVersion     : 2.5.6\nRelease     : 10.esxi\n"), 0u)
        << info.out;
    EXPECT_EQ(sh("rpm -qpi '" + path + "' 2>/dev/null | grep -i signature").out, c.signatureLine);
    EXPECT_EQ(host.callsOf("rpm").back(), (FakeHost::Call{"rpm", "-qpi", path}));
  }
  // The message goes to standard error, so it is joined to the output here, and the next call
  // checks the exit code without it.
  EXPECT_EQ(sh("rpm -qpi /nowhere.rpm 2>&1").out,
            "error: open of /nowhere.rpm failed: No such file or directory\n");
  EXPECT_EQ(sh("rpm -qpi /nowhere.rpm 2>/dev/null").rc, 1);
}

TEST_F(FakeRpmTest, QueriesAndTheKeyRing) {
  struct Case {
    const char* name;
    std::string command;
    int rc;
    std::string out;
  };
  const std::string key = root.path("/opt/quill/tmp/FD431D51.pub");
  // The content holds no key id. The id in the listing below equals the file's name in lower case.
  quilltest::WriteWholeFile(key, "key\n");
  // The cases build on each other: before the import no gpg-pubkey is found, after it the key is
  // listed, queried and part of the full list. The doubled backslash leaves "\n" as two characters
  // for rpm to expand in its query format.
  const Case cases[] = {
      {"no key yet", "rpm -q gpg-pubkey", 1, "package gpg-pubkey is not installed\n"},
      {"the product's version and release", "rpm -q --qf '%{VERSION}\\n%{RELEASE}\\n' quill", 0,
       "2.5.6\n9.esxi\n"},
      {"the default query form", "rpm -q quill", 0, "quill-2.5.6-9.esxi\n"},
      {"a package not installed", "rpm -q --qf '%{VERSION}' nothere", 1,
       "package nothere is not installed\n"},
      {"import", "rpm --import '" + key + "'", 0, ""},
      {"the key is listed", "rpm -q gpg-pubkey", 0, "gpg-pubkey-fd431d51-61a2b3c4\n"},
      {"and queried", "rpm -q --qf '%{NAME} %{VERSION}-%{RELEASE}\\n' gpg-pubkey", 0,
       "gpg-pubkey fd431d51-61a2b3c4\n"},
      {"all packages", "rpm -qa", 0, "gpg-pubkey-fd431d51-61a2b3c4\nquill-2.5.6-9.esxi\n"},
      {"a key file that cannot be read", "rpm --import /missing.pub 2>/dev/null", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const quilltest::ShellOutcome r = sh(c.command);
    EXPECT_EQ(r.rc, c.rc);
    EXPECT_EQ(r.out, c.out);
  }
  // A failed import is recorded like any other call.
  EXPECT_EQ(host.callsOf("rpm").back(), (FakeHost::Call{"rpm", "--import", "/missing.pub"}));
}

TEST_F(FakeRpmTest, AnswersReplaceOneFormOnly) {
  const std::string path = package("a.rpm", FakeUpdateHost::RpmPackage());
  // The package query's answer leaves the package checks alone.
  host.setInstalledPackage("2.5.6", "11.esxi");
  // The set answer is printed whatever the query format asks for, here a plain "x".
  EXPECT_EQ(sh("rpm -q --qf x quill").out, "2.5.6\n11.esxi\n");
  EXPECT_EQ(sh("rpm --checksig '" + path + "'").out, path + ": digests OK\n");
  EXPECT_EQ(sh("rpm -q gpg-pubkey").rc, 1);
  // Each answer belongs to one form of the command, so from here the good package fails its check
  // without any change to the file. The last line of the test shows that the package query still
  // gives the version set above.
  host.answer("rpm", "checksig", path + ": digests SIGNATURES NOT OK\n", 1);
  host.answer("rpm", "qpi", "Signature   : (none)\n");
  host.answer("rpm", "keys", "gpg-pubkey-00000000-00000000\n");
  EXPECT_EQ(sh("rpm --checksig '" + path + "'").rc, 1);
  EXPECT_EQ(sh("rpm -qpi '" + path + "'").out, "Signature   : (none)\n");
  EXPECT_EQ(sh("rpm -q gpg-pubkey").out, "gpg-pubkey-00000000-00000000\n");
  EXPECT_EQ(sh("rpm -q --qf x quill").out, "2.5.6\n11.esxi\n");
}

TEST_F(FakeUpdateHostTest, BusyboxTarExtractsMembersAsNamed) {
  using Member = FakeUpdateHost::TarMember;
  const std::string keys = root.path("/keys/admin");
  quilltest::MakeDirs(keys);
  const std::string archive = keys + "/keys.tar.gz";
  // Besides plain files the archive holds a name that climbs out, an absolute name and both kinds
  // of link. A directory stands before its content and the hard link after its target, since
  // members are unpacked in order.
  FakeUpdateHost::makeTarGz(archive,
                            {Member::file("good.pub", "good\n"), Member::file("../escaped.pub", "up\n"),
                             Member::file("/etc/absolute.pub", "abs\n"), Member::directory("sub"),
                             Member::file("sub/nested.pub", "nested\n"), Member::symlink("link", "/etc"),
                             Member::hardlink("hard", "good.pub")});
  // Copied into a string, because the pointer from getenv() may no longer hold the old value once
  // the variable changes.
  const std::string before = std::getenv("PATH");
  {
    FakeUpdateHost tarHost(host);
    tarHost.useBusyboxTar();
    const quilltest::ShellOutcome list = sh("cd '" + keys + "' && tar -tf '" + archive + "'");
    EXPECT_EQ(list.rc, 0);
    EXPECT_EQ(list.out, "good.pub\n../escaped.pub\n/etc/absolute.pub\nsub/\nsub/nested.pub\nlink\nhard\n");
    const quilltest::ShellOutcome verbose = sh("cd '" + keys + "' && tar -tvf '" + archive + "'");
    EXPECT_NE(verbose.out.find("lrwxrwxrwx"), std::string::npos) << verbose.out;
    EXPECT_NE(verbose.out.find(" link -> /etc\n"), std::string::npos) << verbose.out;
    // The additional option is accepted and recorded. With -xvf the names are printed just as -tf
    // lists them, without the details of -tvf.
    const quilltest::ShellOutcome x = sh("cd '" + keys + "' && tar -xvf '" + archive + "' --touch");
    EXPECT_EQ(x.rc, 0);
    EXPECT_EQ(x.out, list.out);
    EXPECT_EQ(quilltest::ReadWholeFile(keys + "/good.pub"), "good\n");
    // The archive is unpacked in /keys/admin, so "../escaped.pub" lands one level up, in /keys.
    EXPECT_EQ(root.readFile("/keys/escaped.pub"), "up\n") << "beside the key directory";
    EXPECT_EQ(root.readFile("/etc/absolute.pub"), "abs\n") << "at the host root's /etc";
    EXPECT_EQ(quilltest::ReadWholeFile(keys + "/sub/nested.pub"), "nested\n");
    // The link keeps its target as stored, not turned into a path under the host root. It
    // therefore points at the real /etc, unlike the absolute member name above, which was moved
    // into the root.
    char target[256] = {0};
    EXPECT_GT(::readlink((keys + "/link").c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), "/etc");
    EXPECT_EQ(quilltest::ReadWholeFile(keys + "/hard"), "good\n");
    EXPECT_EQ(host.callsOf("tar").back(), (FakeHost::Call{"tar", "-xvf", archive, "--touch"}));
    // A write through the link would leave the test's tree: refused, nothing written.
    FakeUpdateHost::makeTarGz(archive, {Member::file("link/passwd", "x\n")});
    const quilltest::ShellOutcome through = sh("cd '" + keys + "' && tar -xf '" + archive + "' 2>&1");
    EXPECT_EQ(through.rc, 2);
    EXPECT_NE(through.out.find("outside the test's tree"), std::string::npos);
  }
  EXPECT_EQ(std::getenv("PATH"), before);
  // The name alone now finds the system's own tar again.
  EXPECT_EQ(sh("tar --version | head -n 1").out.find("tar (GNU tar)"), 0u) << "GNU tar again";
}

TEST_F(FakeUpdateHostTest, MountShowsTheBundleUntilUnmounted) {
  const std::string bundle = root.path("/bundles/sheaf");
  quilltest::WriteWholeFile(bundle + "/packages/bp001.xml", "<x/>");
  quilltest::WriteWholeFile(bundle + "/packages/x64/orrery_bin_x64", "tool");
  const std::string point = root.path("/media/tarnquillvmediaiso");
  quilltest::MakeDirs(point);
  // The bundle has to be chosen before mount is called; the device name in the command does not
  // select it.
  update.setMountBundle(bundle);
  EXPECT_EQ(sh("mount '/vmfs/devices/cdrom/mpx.vmhba32:C0:T0:L0' '" + point + "' > /dev/null 2>&1").rc, 0);
  // The mount table keeps the device as given and adds the type and the read-only mark.
  EXPECT_EQ(host.mounts(), std::vector<std::string>{"/vmfs/devices/cdrom/mpx.vmhba32:C0:T0:L0 on " + point +
                                                    " type iso9660 (ro)"});
  EXPECT_EQ(host.callsOf("mount").back(),
            (FakeHost::Call{"mount", "/vmfs/devices/cdrom/mpx.vmhba32:C0:T0:L0", point}));
  EXPECT_EQ(quilltest::ReadWholeFile(point + "/packages/bp001.xml"), "<x/>");
  EXPECT_EQ(quilltest::ReadWholeFile(point + "/packages/x64/orrery_bin_x64"), "tool");
  EXPECT_EQ(sh("umount '" + point + "' > /dev/null 2>&1").rc, 0);
  // Unmounting takes away what was shown at the mount point, but neither the mount point nor the
  // source, as the next two checks prove.
  EXPECT_FALSE(exists(point + "/packages"));
  EXPECT_TRUE(exists(point)) << "the mount point itself stays";
  EXPECT_TRUE(exists(bundle + "/packages/bp001.xml")) << "the bundle is untouched";
  EXPECT_TRUE(host.mounts().empty());
}

TEST_F(FakeUpdateHostTest, DfReportsTheChosenFreeSpace) {
  struct Case {
    const char* name;
    // Pairs of a path and its free space, set in this order; "*" stands for every path without a
    // closer match.
    std::vector<std::pair<std::string, std::string>> space;
    std::string path;
    int rc;
    // Text rather than a number, since one case has twenty digits and another none.
    std::string available;  // the fourth column of the second line
  };
  // For /tmp/stagingdirectory/sub all three entries fit and the longest gives 7. For /tmp/other
  // only /tmp fits and gives 50, though it was set last. /tmp/stag does not fit
  // /tmp/stagingdirectory, because a match has to end at a whole path component, so "*" gives 999.
  const Case cases[] = {
      {"default", {}, "/tmp/stagingdirectory", 0, "524288000"},
      {"an exact count", {{"*", "2929688"}}, "/tmp/stagingdirectory", 0, "2929688"},
      {"beyond 4 TiB", {{"*", "5000000000"}}, "/tmp/stagingdirectory", 0, "5000000000"},
      {"beyond 64 bits", {{"*", "99999999999999999999"}}, "/x", 0, "99999999999999999999"},
      {"unreadable", {{"*", "n/a"}}, "/x", 0, "n/a"},
      {"df fails", {{"*", "error"}}, "/x", 1, ""},
      {"the longest matching path wins",
       {{"*", "999"}, {"/tmp", "50"}, {"/tmp/stagingdirectory", "7"}},
       "/tmp/stagingdirectory/sub",
       0,
       "7"},
      {"a parent's space", {{"/tmp/stagingdirectory", "7"}, {"/tmp", "50"}}, "/tmp/other", 0, "50"},
      {"a name that only begins alike",
       {{"/tmp/stag", "7"}, {"*", "999"}},
       "/tmp/stagingdirectory",
       0,
       "999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink((host.stateDir() + "/df.space").c_str());
    for (const auto& s : c.space) update.setFreeSpace(s.first, s.second);
    // The first line is the heading, so the values stand in the second.
    const quilltest::ShellOutcome line = sh("df -P '" + c.path + "' 2>/dev/null | sed -n 2p");
    const quilltest::ShellOutcome column =
        sh("df -P '" + c.path + "' 2>/dev/null | sed -n 2p | awk '{print $4}'");
    // The exit code needs a call without a pipe, as a pipeline reports the status of its last
    // command.
    EXPECT_EQ(sh("df -P '" + c.path + "' > /dev/null 2>&1").rc, c.rc);
    EXPECT_EQ(column.out, c.available.empty() ? std::string() : c.available + "\n");
    // The line ends with the very path that was asked for, not with the mount point that a real df
    // would name.
    if (!c.available.empty()) {
      EXPECT_NE(line.out.find(" " + c.path + "\n"), std::string::npos) << line.out;
    }
  }
  ::unlink((host.stateDir() + "/df.space").c_str());
  update.setFreeSpace("*", "error");
  EXPECT_EQ(sh("df -P /x 2>&1").out, "df: /x: No such file or directory\n");
  EXPECT_EQ(host.callsOf("df").back(), (FakeHost::Call{"df", "-P", "/x"}));
}

TEST_F(FakeUpdateHostTest, ChattrRecordsItsCall) {
  const std::string old = root.path("/opt/tarn/tarnquill/stagingdirectory");
  quilltest::MakeDirs(old);
  struct Case {
    const char* name;
    std::string path;
    int rc;
    std::string err;
  };
  // The second path lies beside the one that was made, so it does not exist and the error names it
  // in full.
  const Case cases[] = {
      {"unlock", old, 0, ""},
      {"missing", old + "-gone", 1,
       "chattr: No such file or directory while trying to stat " + old + "-gone\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Standard error is joined to the output, so `r.out` holds the message that is compared with
    // `err`.
    const quilltest::ShellOutcome r = sh("chattr -R -i '" + c.path + "' 2>&1");
    EXPECT_EQ(r.rc, c.rc);
    EXPECT_EQ(r.out, c.err);
    // The call is recorded with its options in order, also when it fails.
    EXPECT_EQ(host.callsOf("chattr").back(), (FakeHost::Call{"chattr", "-R", "-i", c.path}));
  }
}

}  // namespace
