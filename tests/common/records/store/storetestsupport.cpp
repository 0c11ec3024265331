// Helpers of the store tests.
#include "storetestsupport.h"

#include <cstdio>

#include "dbconnectionpool.h"
#include "dbstatement.h"
#include "global.h"

namespace storetest {

// Gives the store tests a view of the database file from outside the store, through the sqlite3
// program, and builds the record trees they save. SetUp drops old connections and picks the file
// under the test's root, but the pool is opened only when a test calls startDatabase(); sql() and
// rows() then read that same file. TearDown drops the connections again.
std::string Sqlite3(const std::string& file, const std::string& sql) {
  // Both texts come from the tests themselves; quotes inside sql are written as '\''.
  std::string quoted;
  // A shell has no escape inside single quotes, so each one closes the text, adds a quote and
  // reopens it: it's becomes it'\''s.
  for (char c : sql) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  // Error messages join the output, so a failed statement shows up in the comparison.
  const std::string command = "sqlite3 -batch '" + file + "' '" + quoted + "' 2>&1";
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

void StoreTest::SetUp() {
  CDBConnectionPool::instance().reset();
  dbFile = root.path("/opt/quill/vital/quill.pdb");
}

void StoreTest::TearDown() {
  CDBConnectionPool::instance().reset();
  // The limit is static and would outlast a test that changed it.
  CDBStatement::setBusyWaitLimitMs(30000);
}

void StoreTest::startDatabase() { ASSERT_EQ(CGlobal::startDatabase(), 0); }

int StoreTest::rows(const std::string& table) const {
  // The leading "0" keeps std::stoi from throwing on empty output: "4\n" is read as "04\n", which
  // gives 4, and no output gives 0.
  return std::stoi("0" + sql("SELECT count(*) FROM " + table + ";"));
}

HSharedPtr MakeChild(const QString& label, double weight, int leaves) {
  HSharedPtr child(CHIntent::createObject("CStoreChild", false));
  child->setString("label", label);
  child->setDouble("weight", weight);
  for (int i = 0; i < leaves; ++i) {
    HSharedPtr leaf(CHIntent::createObject("CStoreLeaf", false));
    leaf->setString("note", QString("%1/leaf%2").arg(label).arg(i));
    child->appendToHIntentList("leaves", leaf, true);
  }
  return child;
}

HSharedPtr MakeParent(const QString& name, int children) {
  HSharedPtr parent(CHIntent::createObject("CStoreParent", false));
  parent->setString("name", name);
  parent->setLongLong("count", qlonglong(children));
  parent->setHIntent("child", MakeChild(name + "/child", 0.5), true);
  // MakeParent("p", 2) gives a single child "p/child" of weight 0.5 and list children "p/0" and
  // "p/1" of weights 0 and 1, all without leaves.
  for (int i = 0; i < children; ++i)
    parent->appendToHIntentList("children", MakeChild(QString("%1/%2").arg(name).arg(i), i), true);
  return parent;
}

qlonglong IdOf(const HSharedPtr& record) {
  bool ok = false;
  return record ? record->getLongLong("h_id", ok) : -1;
}

}  // namespace storetest
