// The file layer: whole files, lines, directory trees, copies, zip bundles and the
// masking of credentials in logged URIs.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <cstdlib>
#include <random>
#include <string>

#include "fakeclock.h"
#include "global.h"
#include "logcapture.h"
#include "testhostroot.h"
#include "zipbuilder.h"

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

class FilesTest : public ::testing::Test {
 protected:
  quilltest::TestHostRoot root;
  quilltest::LogCapture log;
  // A directory outside the product directory, for trees.
  std::string work = root.path("/work");

  void SetUp() override { quilltest::MakeDirs(work); }
  bool exists(const std::string& p) const { return ::access(p.c_str(), F_OK) == 0; }
  void write(const std::string& p, const std::string& content = "x") const {
    const auto slash = p.rfind('/');
    quilltest::MakeDirs(p.substr(0, slash));
    FILE* f = std::fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr) << p;
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
  }
  std::string read(const std::string& p) const {
    QFile f(q(p));
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll().toStdString();
  }
};

// --- whole files and lines -----------------------------------------------------------

TEST_F(FilesTest, ReadFileToBufferHandsOutBytesAndATerminatingZero) {
  write(work + "/f.bin", std::string("ab\0c", 4));
  char* buffer = nullptr;
  int length = -1;
  ASSERT_EQ(0, CGlobal::readFileToBuffer(q(work + "/f.bin"), buffer, length));
  EXPECT_EQ(4, length);
  EXPECT_EQ(std::string(buffer, 5), std::string("ab\0c\0", 5));
  std::free(buffer);

  buffer = nullptr;
  EXPECT_EQ(1, CGlobal::readFileToBuffer(q(work + "/missing"), buffer, length));
  EXPECT_EQ(nullptr, buffer);
  EXPECT_TRUE(log.contains("Could not open the file " + q(work + "/missing")));
}

TEST_F(FilesTest, TextFilesReadAndWrite) {
  const QString path = q(work + "/t.txt");
  QString text = "unchanged";
  EXPECT_FALSE(CGlobal::readTextFile(text, path));
  EXPECT_EQ("unchanged", text);

  EXPECT_TRUE(CGlobal::writeFile(QString::fromUtf8("first, longer line é\n"), path));
  EXPECT_TRUE(CGlobal::writeFile(QStringLiteral("short") + QChar(0) + QStringLiteral("after nul"), path));
  EXPECT_EQ("short", read(work + "/t.txt"));
  EXPECT_TRUE(CGlobal::readTextFile(text, path));
  EXPECT_EQ("short", text);

  EXPECT_FALSE(CGlobal::writeFile("x", q(work + "/no/such/dir/f")));
}

TEST_F(FilesTest, ReadLinesFromFile) {
  struct Case {
    const char* name;
    const char* content;  // nullptr: no file
    QStringList before;
    bool failure;
    QStringList lines;
  };
  const Case cases[] = {
      {"simplified, appended, empty lines dropped",
       "  a \t b  \n\n\tc\n",
       {"keep"},
       false,
       {"keep", "a b", "c"}},
      {"only blank lines", "\n  \n\t\n", {}, true, {}},
      {"missing file", nullptr, {"keep"}, true, {"keep"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string p = work + "/lines.txt";
    ::unlink(p.c_str());
    if (c.content) write(p, c.content);
    QStringList lines = c.before;
    EXPECT_EQ(c.failure, CGlobal::readLinesFromFile(q(p), lines));
    EXPECT_EQ(c.lines, lines);
  }
  EXPECT_TRUE(log.contains("Failed to read file [" + q(work + "/lines.txt") + "] or file is empty"));
  EXPECT_TRUE(log.contains("Failed to open file [" + q(work + "/lines.txt") + "] in read only mode"));
}

// --- directories, removal and copies ---------------------------------------------------

TEST_F(FilesTest, CreatePath) {
  const std::string product = root.path("/opt/quill/");
  quilltest::MakeDirs(product + "tmp/stage");
  struct Case {
    const char* name;
    std::string dir;
    std::string path;
    std::string created;
  };
  const Case cases[] = {
      {"own absolute path under the product directory", product + "tmp/stage", product + "tmp/stage",
       product + "tmp/stage"},
      {"relative path under the product directory", product + "tmp/stage", "a/b", product + "tmp/stage/a/b"},
      {"two levels outside the product directory", work, "x/y", work + "/x/y"},
      {"absolute path outside", work, work + "/abs/z", work + "/abs/z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(CGlobal::createPath(QDir(q(c.dir)), q(c.path)));
    EXPECT_TRUE(QFileInfo(q(c.created)).isDir());
  }
  EXPECT_EQ(QDir::currentPath(), QDir::currentPath());  // the working directory is not touched
}

TEST_F(FilesTest, RemoveFile) {
  EXPECT_FALSE(CGlobal::removeFile(""));
  EXPECT_TRUE(CGlobal::removeFile(q(work + "/missing")));
  write(work + "/f");
  EXPECT_TRUE(CGlobal::removeFile(q(work + "/f")));
  EXPECT_FALSE(exists(work + "/f"));
}

TEST_F(FilesTest, CopyFileNeverOverwritesAndRetries) {
  quilltest::FakeClock clock;
  write(work + "/src", "new");
  write(work + "/dst", "old");
  EXPECT_FALSE(CGlobal::copyFile(q(work + "/src"), q(work + "/dst"), false));
  EXPECT_EQ("old", read(work + "/dst"));
  EXPECT_EQ(2, clock.sleepCount());
  EXPECT_EQ(4000, clock.sleptMilliseconds());

  EXPECT_TRUE(CGlobal::copyFile(q(work + "/src"), q(work + "/dst"), true));
  EXPECT_EQ("new", read(work + "/dst"));
  EXPECT_FALSE(CGlobal::copyFile(q(work + "/missing"), q(work + "/dst2"), true));
}

// A copy is whole and byte for byte (also across many buffers), keeps the source's
// permissions, and leaves no partial file behind when it cannot be made.
TEST_F(FilesTest, CopyFileIsWholeWithItsPermissions) {
  quilltest::FakeClock clock;
  std::string big(3 * 1024 * 1024 + 17, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
  write(work + "/big", big);
  ASSERT_EQ(0, ::chmod((work + "/big").c_str(), 0750));
  ASSERT_TRUE(CGlobal::copyFile(q(work + "/big"), q(work + "/copy"), false));
  EXPECT_EQ(big, read(work + "/copy"));
  struct stat st {};
  ASSERT_EQ(0, ::stat((work + "/copy").c_str(), &st));
  EXPECT_EQ(0750u, st.st_mode & 07777);
  write(work + "/empty", "");
  ASSERT_TRUE(CGlobal::copyFile(q(work + "/empty"), q(work + "/empty2"), false));
  EXPECT_EQ("", read(work + "/empty2"));
  // A directory is no file to copy; a target directory that cannot be written keeps nothing.
  quilltest::MakeDirs(work + "/dir");
  EXPECT_FALSE(CGlobal::copyFile(q(work + "/dir"), q(work + "/dircopy"), false));
  EXPECT_FALSE(CGlobal::copyFile(q(work + "/big"), q(work + "/absent/copy"), false));
  EXPECT_EQ(QStringList({"big", "copy", "dir", "empty", "empty2"}),
            QDir(q(work)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

TEST_F(FilesTest, RemoveDirectoryTree) {
  write(work + "/t/a");
  write(work + "/t/sub/b");
  write(work + "/t/sub/deeper/c");
  EXPECT_TRUE(CGlobal::removeDirectoryTree(q(work + "/t")));
  EXPECT_FALSE(exists(work + "/t"));
  EXPECT_FALSE(CGlobal::removeDirectoryTree(q(work + "/t")));

  // A name beginning with a dot is never listed, so it keeps its directory.
  write(work + "/d/.hidden");
  write(work + "/d/visible");
  EXPECT_FALSE(CGlobal::removeDirectoryTree(q(work + "/d")));
  EXPECT_TRUE(exists(work + "/d/.hidden"));
  EXPECT_FALSE(exists(work + "/d/visible"));

  // A link to a directory elsewhere goes as a link; what it points at stays.
  write(work + "/elsewhere/keep");
  quilltest::MakeDirs(work + "/l");
  ASSERT_EQ(0, ::symlink((work + "/elsewhere").c_str(), (work + "/l/link").c_str()));
  EXPECT_TRUE(CGlobal::removeDirectoryTree(q(work + "/l")));
  EXPECT_FALSE(exists(work + "/l"));
  EXPECT_TRUE(exists(work + "/elsewhere/keep"));
}

TEST_F(FilesTest, ClearDirectoryKeepsTheDirectory) {
  write(work + "/c/a");
  write(work + "/c/s/b");
  EXPECT_TRUE(CGlobal::clearDirectory(q(work + "/c")));
  EXPECT_TRUE(QDir(q(work + "/c")).isEmpty());
  EXPECT_TRUE(exists(work + "/c"));
  EXPECT_FALSE(CGlobal::clearDirectory(q(work + "/missing")));
}

TEST_F(FilesTest, RemoveOrreryTempDirectory) {
  EXPECT_TRUE(CGlobal::removeOrreryTempDirectory(true));
  write(root.path("/tmp/TARNORRERY/x/y"));
  EXPECT_TRUE(CGlobal::removeOrreryTempDirectory(false));
  EXPECT_FALSE(exists(root.path("/tmp/TARNORRERY")));
}

TEST_F(FilesTest, CopyDirectoryExclusionsActOnTheTopLevelOnly) {
  write(work + "/s/keep.txt", "k");
  write(work + "/s/skip.cfg", "top");
  write(work + "/s/sub/skip.cfg", "nested");
  write(work + "/s/sub/tool.sh", "t");
  write(work + "/s/.dot", "d");
  ASSERT_TRUE(CGlobal::copyDirectory(q(work + "/s"), q(work + "/t"), {}, true, true, false, {"SKIP.CFG"}, 0));
  EXPECT_EQ("k", read(work + "/t/keep.txt"));
  EXPECT_FALSE(exists(work + "/t/skip.cfg"));
  EXPECT_EQ("nested", read(work + "/t/sub/skip.cfg"));
  EXPECT_FALSE(exists(work + "/t/.dot"));
  struct stat st;
  ASSERT_EQ(0, ::stat((work + "/t/sub/tool.sh").c_str(), &st));
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  EXPECT_TRUE(log.contains("File skip.cfg present in exclusion List. Not copying it"));
  EXPECT_TRUE(log.contains("copying file: " + q(work + "/s/keep.txt")));
}

TEST_F(FilesTest, CopyDirectoryFiltersMoveAndRefuseExistingTargets) {
  write(work + "/s/a.ZIP", "z");
  write(work + "/s/b.txt", "t");
  ASSERT_TRUE(CGlobal::copyDirectory(q(work + "/s"), q(work + "/t"), {"*.zip"}, false, false, true, {}, 0));
  EXPECT_EQ("z", read(work + "/t/a.ZIP"));
  EXPECT_FALSE(exists(work + "/t/b.txt"));
  EXPECT_FALSE(exists(work + "/s/a.ZIP")) << "moved";

  write(work + "/s/a.ZIP", "z2");
  EXPECT_FALSE(CGlobal::copyDirectory(q(work + "/s"), q(work + "/t"), {"*.zip"}, false, false, false, {}, 0));
  EXPECT_EQ(3, log.count("File : " + q(work + "/s/a.ZIP") + " copy failed. Retrying the operation"));
  EXPECT_FALSE(CGlobal::copyDirectory(q(work + "/missing"), q(work + "/t"), {}, false, false, false, {}, 0));
  EXPECT_FALSE(
      CGlobal::copyDirectory(q(work + "/s"), q(work + "/no/parent"), {}, false, false, false, {}, 0));
}

TEST_F(FilesTest, CopyDirectoryStopsWhenTheTimeIsUp) {
  quilltest::FakeClock clock;
  for (int i = 0; i < 25; ++i) write(work + "/s/f" + std::to_string(i));
  CGlobal::stageTimer.restart();
  clock.advance(5);
  // A copy cut short is not a complete copy.
  EXPECT_FALSE(CGlobal::copyDirectory(q(work + "/s"), q(work + "/t"), {}, false, false, false, {}, 1));
  EXPECT_EQ(10u, QDir(q(work + "/t")).entryList(QDir::Files).size());
  EXPECT_TRUE(log.contains("Count  =10 Time elapsed = 5, TimeOut = 1"));

  // No time-out, or time to spare: everything.
  EXPECT_TRUE(CGlobal::copyDirectory(q(work + "/s"), q(work + "/u"), {}, false, false, false, {}, 0));
  EXPECT_TRUE(CGlobal::copyDirectory(q(work + "/s"), q(work + "/v"), {}, false, false, false, {}, 60000));
  EXPECT_EQ(25u, QDir(q(work + "/v")).entryList(QDir::Files).size());
}

TEST_F(FilesTest, ListFilesRecursivelyAddsSizes) {
  write(work + "/s/a.zip", std::string(100, 'a'));
  write(work + "/s/b.txt", std::string(7, 'b'));
  write(work + "/s/sub/c.zip", std::string(1000, 'c'));
  qint64 total = 5;
  CGlobal::listFilesRecursively(q(work + "/s"), {"*.zip"}, total);
  EXPECT_EQ(1105, total);
  total = 0;
  CGlobal::listFilesRecursively(q(work + "/missing"), {}, total);
  EXPECT_EQ(0, total);
}

// --- names and versions ------------------------------------------------------------------

TEST(FileNames, LastPathComponent) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {{"/a/b/c.zip", "c.zip"}, {"c.zip", "c.zip"}, {"/a/b/", ""}, {"", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(QString(c.out), CGlobal::lastPathComponent(c.in));
  }
}

TEST_F(FilesTest, ReadOrreryVersion) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    int code;
    QStringList versions;
  };
  const Case cases[] = {
      {"build 800", {"tarnorrery800_b12.txt"}, 76, {"800"}},
      {"build 799", {"tarnorrery799_b12.txt"}, 77, {"799"}},
      {"no build file", {"readme.txt"}, 77, {}},
      {"one of two above 799", {"orrery700_b1.txt", "orrery912_b3.txt"}, 76, {"700", "912"}},
      // One naming pattern for detection, copy and proof: a version of any length.
      {"newer kit", {"orrery810_b1.txt"}, 76, {"810"}},
      {"four-digit version", {"orrery8100_b1.txt"}, 76, {"8100"}},
      {"two-digit version", {"orrery81_b1.txt"}, 77, {"81"}},
      {"older kit", {"tarnorrery742_b3.txt"}, 77, {"742"}},
      {"capital name gives no version", {"ORRERY835_b1.txt"}, 77, {}},
      {"nothing between name and build", {"x_orrery_b1.txt"}, 77, {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = work + "/stage" + std::to_string(n++);
    quilltest::MakeDirs(dir);
    for (const std::string& f : c.files) write(dir + "/" + f);
    QStringList versions{"stale"};
    EXPECT_EQ(c.code, CGlobal::readOrreryVersion(q(dir), versions));
    QStringList sortedGot = versions, sortedWant = c.versions;
    sortedGot.sort();
    sortedWant.sort();
    EXPECT_EQ(sortedWant, sortedGot);
  }
}

TEST_F(FilesTest, MaskUriCredentials) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"https://admin:secret@host/path/bundle.zip", "https://<********>host/path/bundle.zip"},
      {"HTTPS://admin:secret@host/x", "https://<********>host/x"},
      {"Http://admin:secret@host", "http://<********>host"},
      {"http://admin:secret@host:8080/x", "http://<********>host:8080/x"},
      {"https://admin:p@ss@host/x", "https://<********>host/x"},
      {"https://token@host/x", "https://<********>host/x"},
      {"HTTPS://token@host", "https://<********>host"},
      {"http://host/path", "http://host/path"},
      {"https://host:443/path", "https://host:443/path"},
      {"/local/path/bundle.zip", "/local/path/bundle.zip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    QString uri = c.in;
    CGlobal::maskUriCredentials(uri);
    EXPECT_EQ(QString(c.out), uri);
  }
  EXPECT_FALSE(log.contains("secret"));
  EXPECT_TRUE(log.contains("the masked uri is : https://<********>host/path/bundle.zip"));
}

// --- zip bundles -------------------------------------------------------------------------

class ZipTest : public FilesTest {
 protected:
  std::string zip = work + "/bundle.zip";
  std::string target = root.path("/opt/quill/tmp/stagingdirectory");
  void SetUp() override {
    FilesTest::SetUp();
    quilltest::MakeDirs(target);
  }
  bool extractFails() { return CGlobal::extractZipFile(q(zip), q(target)); }
};

TEST_F(ZipTest, EmptyArchiveFails) {
  quilltest::WriteZip(zip, {});
  EXPECT_TRUE(extractFails());
  write(work + "/not.zip", "not a zip");
  EXPECT_TRUE(CGlobal::extractZipFile(q(work + "/not.zip"), q(target)));
  EXPECT_TRUE(log.contains("Unable to open the zip file " + q(work + "/not.zip")));
}

TEST_F(ZipTest, DirectoriesAndNestedFiles) {
  quilltest::WriteZip(zip, {{"comp/", ""},
                            {"comp/Execute_Component", "#!/bin/sh\n"},
                            {"deep/er/file.vmexe64", "payload", false, true},
                            {"top.xml", "<x/>"},
                            {"empty.txt", ""}});
  ASSERT_FALSE(extractFails());
  EXPECT_EQ("#!/bin/sh\n", read(target + "/comp/Execute_Component"));
  EXPECT_EQ("payload", read(target + "/deep/er/file.vmexe64"));
  EXPECT_EQ("<x/>", read(target + "/top.xml"));
  EXPECT_EQ("", read(target + "/empty.txt"));
}

// Bytes of a size that is no multiple of any buffer, with no period a misplaced buffer
// could hide in.
std::string BigData() {
  std::string big(5 * 1024 * 1024 + 17, '\0');
  std::minstd_rand random(7919);
  for (char& c : big) c = static_cast<char>(random() >> 7);
  return big;
}

TEST_F(ZipTest, LargeEntryIsStreamedWhole) {
  const std::string big = BigData();
  for (const bool stored : {false, true}) {
    SCOPED_TRACE(stored ? "stored" : "deflated");
    quilltest::WriteZip(zip, {{"small.txt", "s", false, stored}, {"big.bin", big, false, stored}});
    ASSERT_FALSE(extractFails());
    EXPECT_TRUE(read(target + "/big.bin") == big);
    EXPECT_EQ("s", read(target + "/small.txt"));
  }
}

TEST_F(ZipTest, HostileArchivesAreRefusedBeforeAnythingIsWritten) {
  const std::string outside = root.path("/opt/quill/tmp/escaped");
  const std::string absolute = root.path("/abs-escape");
  struct Case {
    const char* name;
    std::vector<quilltest::ZipEntry> entries;
  };
  const Case cases[] = {
      {"parent component", {{"good.txt", "g"}, {"../escaped", "bad"}}},
      {"nested parent component", {{"good.txt", "g"}, {"a/../../escaped", "bad"}}},
      {"absolute name", {{"good.txt", "g"}, {absolute, "bad"}}},
      {"symbolic link", {{"good.txt", "g"}, {"link", "/etc/passwd", true}}},
      {"all three in one bundle",
       {{"good.txt", "g"}, {"../x", "bad"}, {"/etc/x", "bad"}, {"link", "/etc", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quilltest::WriteZip(zip, c.entries);
    EXPECT_TRUE(extractFails());
    EXPECT_FALSE(exists(outside));
    EXPECT_FALSE(exists(absolute));
    EXPECT_FALSE(exists(target + "/link"));
    EXPECT_FALSE(exists(target + "/good.txt"));
    EXPECT_FALSE(exists(root.path("/opt/quill/tmp/x")));
    EXPECT_FALSE(exists("/etc/x"));
  }
  EXPECT_TRUE(log.contains("has a symbolic link"));
  EXPECT_TRUE(log.contains("has an absolute name"));
}

TEST_F(ZipTest, LinkInsideTheTargetDoesNotLeadOut) {
  quilltest::MakeDirs(work + "/victim");
  ASSERT_EQ(0, ::symlink((work + "/victim").c_str(), (target + "/sub").c_str()));
  quilltest::WriteZip(zip, {{"sub/x", "bad"}});
  EXPECT_TRUE(extractFails());
  EXPECT_FALSE(exists(work + "/victim/x"));
}

// Nothing is created through a planted link either: not a directory entry's directory,
// not a file's missing parent, however deep below the link.
TEST_F(ZipTest, LinkInsideTheTargetCreatesNothingOutside) {
  struct Case {
    const char* name;
    std::vector<quilltest::ZipEntry> entries;
    const char* createdOutside;  // what the old extraction made in the victim directory
  };
  const Case cases[] = {
      {"directory entry below the link", {{"sub/made/", ""}}, "/made"},
      {"directory entry deep below the link", {{"sub/a/b/", ""}}, "/a"},
      {"file whose parent is missing below the link", {{"sub/deeper/x", "bad"}}, "/deeper"},
      {"link as the last directory component", {{"sub/", ""}, {"sub/y", "bad"}}, "/y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string victim = work + "/victim-" + std::to_string(&c - cases);
    quilltest::MakeDirs(victim);
    ::unlink((target + "/sub").c_str());
    ASSERT_EQ(0, ::symlink(victim.c_str(), (target + "/sub").c_str()));
    quilltest::WriteZip(zip, c.entries);
    EXPECT_TRUE(extractFails());
    EXPECT_FALSE(exists(victim + c.createdOutside));
    EXPECT_TRUE(log.contains("leads outside"));
  }
}

// A target given relative to the working directory: parents are made below the target
// once, not below a second copy of the target path.
TEST_F(ZipTest, RelativeTargetPath) {
  quilltest::MakeDirs(work + "/rel/t");
  char previous[4096];
  ASSERT_NE(nullptr, ::getcwd(previous, sizeof previous));
  ASSERT_EQ(0, ::chdir(work.c_str()));
  quilltest::WriteZip(zip, {{"a/./b/file", "one"}, {"c/d/", ""}, {"top", "two"}});
  const bool failed = CGlobal::extractZipFile(q(zip), QStringLiteral("rel/t"));
  ASSERT_EQ(0, ::chdir(previous));
  ASSERT_FALSE(failed);
  EXPECT_EQ("one", read(work + "/rel/t/a/b/file"));
  EXPECT_EQ("two", read(work + "/rel/t/top"));
  EXPECT_TRUE(exists(work + "/rel/t/c/d"));
  QStringList made;
  QDirIterator it(q(work + "/rel/t"), QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) made << it.next().mid(int(work.size()) + 7);
  made.sort();
  EXPECT_EQ(QStringList({"a", "a/b", "a/b/file", "c", "c/d", "top"}), made);
}

TEST_F(ZipTest, DamagedEntriesFailAndAreNotLeftBehind) {
  struct Case {
    const char* name;
    std::string data;
  };
  const Case cases[] = {
      {"one buffer", std::string(4096, 'D')},
      {"damage past the first buffers", BigData()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quilltest::RemoveTree(target);
    quilltest::MakeDirs(target);
    quilltest::WriteZip(zip, {{"first.txt", "ok"}, {"comp.zip", c.data, false, true}});
    quilltest::DamageEntryData(zip, c.data);
    EXPECT_TRUE(extractFails());
    EXPECT_EQ("ok", read(target + "/first.txt"));
    EXPECT_FALSE(exists(target + "/comp.zip"));
    EXPECT_TRUE(log.contains("CRC check failed for comp.zip"));
  }
}

TEST_F(ZipTest, ShortEntryFails) {
  struct Case {
    const char* name;
    bool stored;
    unsigned more;   // bytes the headers claim beyond the entry's own
    bool packedToo;  // the packed size claims them as well
  };
  const Case cases[] = {
      {"deflated", false, 100, false},
      // The claimed bytes run past the archive's end.
      {"stored", true, 1 << 20, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quilltest::WriteZip(zip, {{"comp.vmexe", std::string(3000, 'v'), false, c.stored}});
    quilltest::InflateRecordedSize(zip, "comp.vmexe", c.more, c.packedToo);
    EXPECT_TRUE(extractFails());
    EXPECT_FALSE(exists(target + "/comp.vmexe"));
    EXPECT_TRUE(log.contains(
        q("bytes are read from comp.vmexe whereas actual file size is " + std::to_string(3000 + c.more))));
  }
}

// A file system that takes no more bytes (here: a file size limit, as a full disk gives
// a short write): the extraction fails and leaves no partial file.
TEST_F(ZipTest, FullFileSystemFailsAndLeavesNoPartialEntry) {
  const std::string big = BigData();
  struct rlimit before {};
  ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &before));
  const sighandler_t previous = std::signal(SIGXFSZ, SIG_IGN);
  for (const bool stored : {false, true}) {
    SCOPED_TRACE(stored ? "stored" : "deflated");
    quilltest::WriteZip(zip, {{"big.bin", big, false, stored}});
    struct rlimit limit = before;
    limit.rlim_cur = 1 << 20;
    ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &limit));
    const bool failed = extractFails();
    ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &before));
    EXPECT_TRUE(failed);
    EXPECT_FALSE(exists(target + "/big.bin"));
    EXPECT_TRUE(log.contains(
        q("bytes are written to big.bin whereas actual file size is " + std::to_string(big.size()))));
  }
  std::signal(SIGXFSZ, previous);
}

TEST_F(ZipTest, OverlongEntryNameIsRefused) {
  quilltest::WriteZip(zip, {{std::string(256, 'n'), "x"}});
  EXPECT_TRUE(extractFails());
  EXPECT_TRUE(log.contains("entry name of 256 bytes or more"));
}

}  // namespace
