// Helpers of the store tests: a fresh host root with the pool opened on its product
// database, and reads of that file through the sqlite3 command line.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <string>

#include "hintent.h"
#include "testhostroot.h"

namespace storetest {

// Output of `sqlite3 -batch FILE SQL` (rows on lines, columns split by "|").
std::string Sqlite3(const std::string& file, const std::string& sql);

class StoreTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Opens the pool on the product database and creates the tables.
  void startDatabase();
  std::string sql(const std::string& statement) const { return Sqlite3(dbFile, statement); }
  // Row count of a table, by the sqlite3 command line.
  int rows(const std::string& table) const;

  quilltest::TestHostRoot root;
  std::string dbFile;
};

HSharedPtr MakeChild(const QString& label, double weight, int leaves = 0);
HSharedPtr MakeParent(const QString& name, int children);
// h_id of a record (-1 when not stored).
qlonglong IdOf(const HSharedPtr& record);

}  // namespace storetest
