// The statements the store keeps per connection: every path out of an operation,
// failures included, leaves them rewound (no read left open, no binding kept), and
// changes of the schema, made by the store or by another process, are picked up.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>

#include "storefaults.h"
#include "storetestsupport.h"

namespace storetest {
namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

class StatementCache : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    startDatabase();
  }
  // Statements still stepping on any connection the pool holds (a cached one that was
  // not reset keeps its read open and would show the file as it was).
  static int busyStatements() {
    QList<QSharedPointer<CDBConnection>> held;
    for (int i = 0; i < 4; ++i) held << CDBConnectionPool::instance().acquire();
    int busy = 0;
    for (const auto& c : held) {
      if (!c->handle()) continue;
      for (sqlite3_stmt* s = sqlite3_next_stmt(c->handle(), nullptr); s;
           s = sqlite3_next_stmt(c->handle(), s))
        busy += sqlite3_stmt_busy(s) ? 1 : 0;
    }
    for (const auto& c : held) CDBConnectionPool::instance().release(c, false);
    return busy;
  }
};

TEST_F(StatementCache, EveryOperationLeavesItsStatementsRewound) {
  for (int i = 0; i < 3; ++i) ASSERT_GT(MakeParent(QString("p%1").arg(i), 2)->insert(-1, ""), 0);
  struct Case {
    const char* name;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"find one of several rows",
       [] {
         bool ok = false;
         CHIntent::findOne("CStoreParent", ok, "count", "2");
       }},
      {"exists stops after the first row",
       [] {
         bool ok = false;
         CHIntent::existsByAttribute("CStoreChild", ok, "weight", "0");
       }},
      {"a window of a list",
       [] {
         bool ok = false;
         CHIntent::findAllRecords("CStoreParent", ok, 0, 2, "h_id", true);
       }},
      {"find by condition",
       [] {
         bool ok = false;
         CHIntent::findAllByCondition("CStoreChild", ok, "weight < {5}", 0, 1, "", true);
       }},
      {"cross-class query with children",
       [] {
         bool ok = false;
         CHIntent::query({"CStoreParent.children(kids)", "CStoreParent.h_id"}, ok, "", "", false, 0, 1);
       }},
      {"reload",
       [] {
         bool ok = false;
         HSharedPtr r = CHIntent::findOne("CStoreParent", ok, "name", "p0");
         if (r) r->update(false);
       }},
      {"write-back",
       [] {
         bool ok = false;
         HSharedPtr r = CHIntent::findOne("CStoreParent", ok, "name", "p1");
         if (r) r->update(true);
       }},
      {"refused save",
       [] {
         HSharedPtr r = MakeParent("bad", 1);
         r->setStringList("tags", {"a|$|b"});
         r->insert(-1, "");
       }},
      {"save that fails on a constraint",
       [] {
         HSharedPtr r(CHIntent::createObject("CStoreLeaf", false));
         r->setString("note", "refused");
         r->insert(-1, "");
       }},
      {"step interrupted inside a load",
       [] {
         InterruptOnce fault(300);
         bool ok = false;
         CHIntent::findAllRecords("CStoreParent", ok, 0, -1, "h_id", true);
       }},
      {"deletion", [] { CHIntent::deleteWhere("CStoreParent", "name", "p2"); }},
  };
  // A leaf note "refused" breaks a trigger: the insert's step fails after binding.
  sql("CREATE TRIGGER refuse BEFORE INSERT ON CStoreLeaf WHEN NEW.note_h_STRING = 'refused' BEGIN SELECT "
      "RAISE(ABORT, 'refused'); END;");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureStdout();
    c.run();
    GetCapturedStdout();
    EXPECT_EQ(busyStatements(), 0);
    // Rows written by another process meanwhile are seen by the next lookups.
    sql("UPDATE CStoreParent SET count_h_LONGLONG = count_h_LONGLONG + 100;");
    bool ok = false;
    const HIntentList all = CHIntent::findAllRecords("CStoreParent", ok, 0, -1, "h_id", true);
    ASSERT_TRUE(ok);
    for (const HSharedPtr& r : all) EXPECT_GE(r->getLongLong("count", ok), 100);
    sql("UPDATE CStoreParent SET count_h_LONGLONG = count_h_LONGLONG - 100;");
  }
}

TEST_F(StatementCache, ColumnsChangedByAnotherProcessAreReadByName) {
  HSharedPtr first = MakeParent("first", 1);
  first->setLongLong("count", qlonglong(7));
  first->setBool("enabled", true);
  ASSERT_GT(first->insert(-1, ""), 0);
  bool ok = false;
  ASSERT_TRUE(
      CHIntent::findOne("CStoreParent", ok, "name", "first"));  // the load's statements are cached now

  // Another process drops a column: every column after it moves one place.
  std::string column =
      sql("SELECT name FROM pragma_table_info('CStoreParent') WHERE cid < (SELECT max(cid) FROM "
          "pragma_table_info('CStoreParent')) AND name NOT IN ('h_id_h_LONGLONG', 'name_h_STRING') ORDER BY "
          "cid LIMIT 1;");
  column.erase(column.find('\n'));
  ASSERT_EQ(sql("ALTER TABLE CStoreParent DROP COLUMN " + column + ";"), "");
  HSharedPtr back = CHIntent::findOne("CStoreParent", ok, "name", "first");
  ASSERT_TRUE(back);
  EXPECT_EQ(IdOf(back), IdOf(first));
  EXPECT_EQ(back->listSize("children"), 1);
  EXPECT_EQ(back->getHIntent("child", ok)->getString("label", ok), "first/child");

  // The next start-up adds the column again; saves work and load what they saved.
  startDatabase();
  HSharedPtr second = MakeParent("second", 2);
  second->setLongLong("count", qlonglong(9));
  second->setBool("enabled", true);
  ASSERT_GT(second->insert(-1, ""), 0);
  back = CHIntent::findOne("CStoreParent", ok, "name", "second");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->getLongLong("count", ok), 9);
  EXPECT_TRUE(back->getBool("enabled", ok));
  EXPECT_EQ(back->listSize("children"), 2);
}

TEST_F(StatementCache, DroppedAndRecreatedTablesWorkAgain) {
  HSharedPtr leaf(CHIntent::createObject("CStoreLeaf", false));
  leaf->setString("note", "before");
  ASSERT_GT(leaf->insert(-1, ""), 0);
  bool ok = false;
  ASSERT_TRUE(CHIntent::findOne("CStoreLeaf", ok, "note", "before"));
  ASSERT_TRUE(CHIntent::dropTables({"CStoreLeaf", "CStoreLeaf_polymorphic"}));
  CaptureStdout();
  EXPECT_FALSE(CHIntent::findOne("CStoreLeaf", ok, "note", "before"));
  EXPECT_FALSE(ok);
  GetCapturedStdout();
  startDatabase();
  HSharedPtr again(CHIntent::createObject("CStoreLeaf", false));
  again->setString("note", "after");
  ASSERT_GT(again->insert(-1, ""), 0);
  HSharedPtr back = CHIntent::findOne("CStoreLeaf", ok, "note", "after");
  ASSERT_TRUE(back);
  EXPECT_EQ(IdOf(back), 1);
  EXPECT_EQ(busyStatements(), 0);
}

}  // namespace
}  // namespace storetest
