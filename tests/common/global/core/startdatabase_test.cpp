// Starting the product database: the answer the start-up reads to decide whether the
// stored controller credentials are there.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "dbconnectionpool.h"
#include "global.h"
#include "logcapture.h"
#include "testhostroot.h"

namespace {

TEST(StartDatabase, AnswersOneWhenTheDatabaseCannotBeOpened) {
  struct Case {
    const char* name;
    const char* inTheWay;  // "dir": a directory at the file's name, "file": a file at the directory's
    int result;
  };
  const Case cases[] = {
      {"fresh host root", "", 0},
      {"a directory at the database's name", "dir", 1},
      {"a file at the database directory's name", "file", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CDBConnectionPool::instance().reset();
    quilltest::TestHostRoot root;
    const std::string vital = root.path("/opt/quill/vital");
    if (std::string(c.inTheWay) == "dir") quilltest::MakeDirs(vital + "/quill.pdb");
    if (std::string(c.inTheWay) == "file") {
      quilltest::RemoveTree(vital);
      std::ofstream(vital) << "not a directory";
    }
    quilltest::LogCapture log;
    EXPECT_EQ(CGlobal::startDatabase(), c.result);
    EXPECT_EQ(log.contains("could not be opened or its tables set up"), c.result != 0);
    struct stat st {};
    if (c.result == 0) {
      ASSERT_EQ(::stat((vital + "/quill.pdb").c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
    }
    CDBConnectionPool::instance().reset();
  }
}

}  // namespace
