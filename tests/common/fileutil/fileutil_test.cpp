// File and path helpers of the support library.
#include "support/fileutil.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>

#include "support/filebuffer.h"
#include "support/pathutil.h"
#include "support/textfile.h"
#include "testhostroot.h"

using namespace tarnsrv;

namespace {

// Copies exactly length bytes, so a result that is a slice of a longer path compares correctly
// without relying on a terminator.
std::string S(const CharString& c) { return std::string(c.data, c.length); }

}  // namespace

TEST(FileBuffer, LoadsWholeFilesWithTwoNulsAfterThem) {
  quilltest::TestHostRoot root;
  struct Case {
    const char* name;
    std::string content;
  } cases[] = {{"empty", ""}, {"text", "line one\nline two"}, {"binary", std::string("\0\x01\xff", 3)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    root.writeFile("/tmp/f", c.content);
    FileBuffer buffer;
    ASSERT_TRUE(buffer.Load(root.path("/tmp/f").c_str()));
    ASSERT_EQ(buffer.length, c.content.size());
    // Holds for the empty file too, because the checks below read data[0] and data[1] even when
    // length is 0.
    ASSERT_NE(buffer.data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data), buffer.length), c.content);
    // The two NULs lie outside length: for the three-byte case they sit at indexes 3 and 4.
    EXPECT_EQ(buffer.data[buffer.length], 0);
    EXPECT_EQ(buffer.data[buffer.length + 1], 0);
  }
  FileBuffer missing;
  EXPECT_FALSE(missing.Load(root.path("/tmp/none").c_str()));
}

TEST(FileBuffer, RefusesFilesAbove64MiB) {
  quilltest::TestHostRoot root;
  const std::string path = root.path("/tmp/big");
  root.writeFile("/tmp/big", "");
  // Growing an empty file with truncate sets its size without writing the content. 67108865 is 64
  // * 1024 * 1024 + 1, one byte past the limit.
  ASSERT_EQ(truncate(path.c_str(), 67108865), 0);
  FileBuffer buffer;
  EXPECT_FALSE(buffer.Load(path.c_str()));
  EXPECT_EQ(buffer.length, 0u);
  // Exactly 64 MiB is still accepted, and by the same buffer, so a refused Load must leave it
  // usable.
  ASSERT_EQ(truncate(path.c_str(), 67108864), 0);
  EXPECT_TRUE(buffer.Load(path.c_str()));
  EXPECT_EQ(buffer.length, 67108864u);
  // Appending may not pass the limit either.
  root.writeFile("/tmp/one", "x");
  // The buffer still holds the full 67108864 bytes here, so a single further byte is too many.
  EXPECT_FALSE(buffer.Append(root.path("/tmp/one").c_str()));
}

TEST(FileBuffer, AppendAndResize) {
  quilltest::TestHostRoot root;
  root.writeFile("/tmp/a", "abc");
  root.writeFile("/tmp/b", "de");
  FileBuffer buffer;
  ASSERT_TRUE(buffer.Load(root.path("/tmp/a").c_str()));
  ASSERT_TRUE(buffer.Append(root.path("/tmp/b").c_str()));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data), buffer.length), "abcde");
  // Growing from 5 to 8 keeps the old bytes and zeroes the three new ones; the expected string
  // needs its own length to include them.
  buffer.Resize(8);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data), buffer.length), std::string("abcde\0\0\0", 8));
}

TEST(TextFile, LinesAndKeyValues) {
  quilltest::TestHostRoot root;
  // Mixes CRLF, LF, a blank line and a last line without a line feed. The carriage return must not
  // show up in "a".
  root.writeFile("/tmp/t", "a\r\nb\n\nlast");
  TextFile file;
  ASSERT_TRUE(file.Load(root.path("/tmp/t").c_str()));
  const char* expected[] = {"a", "b", "", "last"};
  for (const char* e : expected) {
    char* line = file.NextLine();
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line, e);
  }
  // Null means the end of the text, which keeps it distinct from the blank third line, returned as
  // "".
  EXPECT_EQ(file.NextLine(), nullptr);
  TextFile none;
  EXPECT_EQ(none.NextLine(), nullptr);
  EXPECT_FALSE(none.Load(root.path("/tmp/missing").c_str()));

  struct Case {
    const char* line;
    bool ok;
    const char* key;
    const char* value;
  } cases[] = {
      {"  user = my name  ", true, "user", "my name"},
      {"key=", true, "key", ""},
      {"a=b=c", true, "a", "b=c"},
      {"no separator", false, nullptr, nullptr},
      {"   ", false, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // SplitKeyValue takes a mutable char*, so each case works on its own copy, which stays alive
    // until key and value have been compared.
    std::string buf = c.line;
    // Starting from a non-null dummy proves that a failed split sets both pointers to null itself
    // instead of leaving them alone.
    char* key = reinterpret_cast<char*>(1);
    char* value = reinterpret_cast<char*>(1);
    // Only the first separator splits, so "a=b=c" gives "a" and "b=c". Blanks around key and value
    // go, those inside "my name" stay, and an empty value is still a success.
    ASSERT_EQ(SplitKeyValue(&buf[0], &key, &value, '='), c.ok);
    if (!c.ok) {
      EXPECT_EQ(key, nullptr);
      EXPECT_EQ(value, nullptr);
      continue;
    }
    EXPECT_STREQ(key, c.key);
    EXPECT_STREQ(value, c.value);
  }
}

TEST(PathUtil, SplitsAndExtensions) {
  // The directory keeps its trailing slash, so directory plus name gives the path again. The
  // extension starts after the last dot of the name alone: "/a.d/b" has none, while ".bashrc" is
  // all extension with an empty stem.
  struct Case {
    const char* path;
    const char* directory;
    const char* name;
    const char* stem;
    const char* extension;
    bool hasExtension;
  } cases[] = {
      {"/", "/", "", "", "", false},
      {"name", "", "name", "name", "", false},
      {"/a/b.txt", "/a/", "b.txt", "b", "txt", true},
      {"/a.d/b", "/a.d/", "b", "b", "", false},
      {"/a/.bashrc", "/a/", ".bashrc", "", "bashrc", true},
      {"/a/b.tar.gz", "/a/", "b.tar.gz", "b.tar", "gz", true},
      {"c:file", "", "c:file", "c:file", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    CharString dir, name;
    SplitPath(c.path, &dir, &name);
    EXPECT_EQ(S(dir), c.directory);
    EXPECT_EQ(S(name), c.name);
    EXPECT_EQ(S(DirectoryPart(c.path)), c.directory);
    EXPECT_EQ(S(FileNamePart(c.path)), c.name);
    EXPECT_EQ(S(FileNameWithoutExtension(c.path)), c.stem);
    EXPECT_EQ(S(FileExtension(c.path)), c.extension);
    EXPECT_EQ(HasExtension(c.path), c.hasExtension);
  }
  // The new extension may come with or without its dot: ".log" is used as it is, "x" gets a dot
  // put before it, and "" removes the old dot as well.
  EXPECT_EQ(S(ChangeExtension("/a/b.txt", ".log")), "/a/b.log");
  EXPECT_EQ(S(ChangeExtension("/a/b.txt", "")), "/a/b");
  EXPECT_EQ(S(ChangeExtension("/a.d/b", "x")), "/a.d/b.x");
  // "b" occurs at 1 and 4; the bound of 3 keeps the later one out of reach.
  EXPECT_EQ(FindLastOf(CharString("abcabc"), "b", 3), 1u);
  EXPECT_EQ(FindLastOf(CharString("abc"), "z"), kNotFound);
  EXPECT_EQ(FindLastOf(CharString(""), "a"), kNotFound);
}

TEST(PathUtil, JoinAndNormalize) {
  // An absolute piece discards everything joined before it, so "a" disappears.
  const char* abc[] = {"a", "/b", "c"};
  EXPECT_EQ(S(JoinPath(3, abc)), "/b/c");
  const char* xy[] = {"/x/", "y"};
  EXPECT_EQ(S(JoinPath(2, xy)), "/x/y");
  // Null and empty pieces are skipped and add no extra slash.
  const char* gaps[] = {"a", nullptr, "", "b"};
  EXPECT_EQ(S(JoinPath(4, gaps)), "a/b");
  EXPECT_EQ(S(JoinWithCurrentDirectory("f")), "./f");
  // A ".." at the root has nothing to remove: in "/a/../../b" the first cancels "a" and the second
  // is dropped, leaving "/b". A trailing slash goes too, unless the path is the root itself.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"/a//b", "/a/b"}, {"/a/./b", "/a/b"}, {"/a/b/../c", "/a/c"}, {"/a/../../b", "/b"},
               {"/..", "/"},      {"/a/b/", "/a/b"},  {"///", "/"},          {"//a", "/a"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(S(NormalizePath(c.in)), c.out);
  }
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(S(AbsolutePath("rel")), std::string(cwd) + "/rel");
  EXPECT_EQ(S(AbsolutePath("/abs")), "/abs");
  EXPECT_TRUE(IsAbsolutePath("/x"));
  EXPECT_FALSE(IsAbsolutePath("x"));
}

TEST(FileUtil, TestsAndListings) {
  quilltest::TestHostRoot root;
  root.writeFile("/tmp/d/one.log", "1");
  root.writeFile("/tmp/d/two.log", "2");
  // Ends in .log like the other two but must not be listed: a leading dot hides it from the "*"
  // pattern.
  root.writeFile("/tmp/d/.hidden.log", "3");
  root.writeFile("/tmp/d/other.txt", "4");
  const std::string d = root.path("/tmp/d");
  EXPECT_TRUE(FileExists((d + "/one.log").c_str()));
  EXPECT_TRUE(IsRegularFile((d + "/one.log").c_str()));
  EXPECT_FALSE(IsDirectory((d + "/one.log").c_str()));
  EXPECT_TRUE(IsDirectory(d.c_str()));
  EXPECT_TRUE(PathExists(d.c_str()));
  EXPECT_FALSE(PathExists((d + "/none").c_str()));

  StringList list = ListFiles((d + "/*.log").c_str());
  // A set makes the comparison independent of the order in which the directory is read.
  std::set<std::string> names;
  for (uint64_t i = 0; i < list.Count(); ++i) names.insert(S(list.At(i)));
  EXPECT_EQ(names, (std::set<std::string>{d + "/one.log", d + "/two.log"}));
  EXPECT_EQ(ListFiles("*.log").Count(), 0u);  // no directory part
  EXPECT_EQ(ListFiles((d + "/none/*").c_str()).Count(), 0u);
  EXPECT_EQ(S(FirstFile((d + "/other.*").c_str())), d + "/other.txt");
  EXPECT_EQ(S(FirstFile((d + "/*.none").c_str())), "");
}

TEST(FileUtil, TempFileNames) {
  quilltest::TestHostRoot root;
  const CharString made = MakeTempFileName();
  // rfind with position 0 can only match at the very start, so this is a prefix test.
  EXPECT_EQ(S(made).rfind(root.path("/tmp/tarnex"), 0), 0u) << S(made);
  EXPECT_TRUE(IsRegularFile(made.c_str()));
  // Without a writable /tmp the names come from the counter.
  quilltest::RemoveTree(root.path("/tmp"));
  // The earlier successful call used up no number, so the fallback starts at 1. These names carry
  // no directory part.
  EXPECT_EQ(S(MakeTempFileName()), "tarnex000001.tmp");
  EXPECT_EQ(S(MakeTempFileName()), "tarnex000002.tmp");
}
