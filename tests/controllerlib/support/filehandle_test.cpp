// The owning file handles: what they hold is closed exactly once, whichever way the
// owner goes, and a handed-over descriptor stays open.
#include "support/filehandle.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

namespace {

// Checks when the owning handles close their descriptor by asking the system about the raw number,
// since F_GETFD fails on a closed one. The tests note the number, let the owner act inside an
// inner block and probe after its destructor has run. Nothing may open another file between the
// close and the probe: the system reuses the lowest free number, and a closed descriptor would
// then look open.
bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

int openNull() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(FdHandle, ClosesOnceWhateverTheOwnerDoes) {
  struct Case {
    const char* name;
    void (*use)(tarnsrv::FdHandle&, int& other);
    bool openAfter;
  };
  // In the reset row the new descriptor is opened while the old one is still held, so the two
  // numbers differ and each can be probed.
  const Case cases[] = {
      {"goes out of scope", [](tarnsrv::FdHandle&, int&) {}, false},
      {"released", [](tarnsrv::FdHandle& h, int&) { EXPECT_GE(h.release(), 0); }, true},
      {"reset to another", [](tarnsrv::FdHandle& h, int& other) { h.reset(other = openNull()); }, false},
      {"moved away", [](tarnsrv::FdHandle& h, int&) { tarnsrv::FdHandle moved(std::move(h)); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = openNull();
    ASSERT_GE(fd, 0);
    int other = -1;
    {
      tarnsrv::FdHandle handle(fd);
      EXPECT_TRUE(handle.valid());
      c.use(handle, other);
    }
    EXPECT_EQ(c.openAfter, isOpen(fd));
    // After release the handle no longer owns the descriptor, so the test closes it.
    if (c.openAfter) ::close(fd);
    if (other >= 0) {
      EXPECT_FALSE(isOpen(other));
    }
  }
}

TEST(FdHandle, MoveAssignmentClosesWhatItHeld) {
  const int first = openNull();
  const int second = openNull();
  {
    tarnsrv::FdHandle a(first);
    tarnsrv::FdHandle b(second);
    // The old descriptor closes at once, and b is left empty so that second is closed by a alone.
    a = std::move(b);
    EXPECT_FALSE(isOpen(first));
    EXPECT_EQ(second, a.get());
    EXPECT_FALSE(b.valid());
  }
  EXPECT_FALSE(isOpen(second));
  EXPECT_FALSE(tarnsrv::FdHandle().valid());  // an empty handle closes nothing
}

TEST(FileHandle, ClosesTheStreamAndAMissingFileIsEmpty) {
  int fd = -1;
  {
    const tarnsrv::FileHandle file = tarnsrv::OpenFile("/dev/null", "rb");
    ASSERT_TRUE(file);
    fd = ::fileno(file.get());
    EXPECT_TRUE(isOpen(fd));
  }
  EXPECT_FALSE(isOpen(fd));
  // A file that can't be opened gives an empty handle that tests false, not an exception.
  EXPECT_FALSE(tarnsrv::OpenFile("/no/such/dir/file", "rb"));
}

}  // namespace
