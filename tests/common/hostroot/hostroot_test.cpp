// Fixed host paths land under QUILL_HOST_ROOT, and only there.
#include "support/hostroot.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "support/fixedhostpath.h"
#include "testhostroot.h"

namespace {

struct Case {
  const char* name;
  const char* root;  // nullptr: unset
  const char* in;
  const char* out;
};

TEST(HostRoot, ResolvesFixedPaths) {
  const Case cases[] = {
      {"unset", nullptr, "/opt/quill/vital/quill.pdb", "/opt/quill/vital/quill.pdb"},
      {"set", "/r", "/opt/quill/tmp", "/r/opt/quill/tmp"},
      {"trailing slash on root", "/r//", "/var/run/quilld.pid", "/r/var/run/quilld.pid"},
      {"root is slash", "/", "/tmp/x", "/tmp/x"},
      {"empty root", "", "/tmp/x", "/tmp/x"},
      {"relative untouched", "/r", "../data/x", "../data/x"},
      {"double slashes kept", "/r", "//usr//lib64", "/r//usr//lib64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.root)
      ::setenv("QUILL_HOST_ROOT", c.root, 1);
    else
      ::unsetenv("QUILL_HOST_ROOT");
    EXPECT_EQ(quill::HostPath(c.in), c.out);
  }
  ::unsetenv("QUILL_HOST_ROOT");
}

// The type reads the root each time it is asked, so a path made before the root was set
// (a constant) still lands under it; its fixed name never changes.
TEST(FixedHostPath, ResolvesWhenAskedNotWhenMade) {
  static constexpr quill::FixedHostPath kPid("/var/run/quilld.pid");
  ::unsetenv("QUILL_HOST_ROOT");
  EXPECT_EQ(kPid.path(), "/var/run/quilld.pid");
  {
    quilltest::TestHostRoot r;
    EXPECT_EQ(kPid.path(), r.root() + "/var/run/quilld.pid");
    EXPECT_STREQ(kPid.fixed(), "/var/run/quilld.pid");
  }
  EXPECT_EQ(kPid.path(), "/var/run/quilld.pid");
}

TEST(HostRoot, FixtureRootIsPrivateAndRemoved) {
  std::string root;
  {
    quilltest::TestHostRoot r;
    root = r.root();
    EXPECT_EQ(quill::HostPath("/opt/quill/tmp"), root + "/opt/quill/tmp");
    r.writeFile("/usr/local/quill/x.dat", "abc");
    EXPECT_EQ(r.readFile("/usr/local/quill/x.dat"), "abc");
  }
  EXPECT_EQ(std::getenv("QUILL_HOST_ROOT"), nullptr);
  EXPECT_NE(::access(root.c_str(), F_OK), 0);
}

}  // namespace
