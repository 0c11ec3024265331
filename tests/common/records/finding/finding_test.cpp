// Finding and deleting stored records: finders with windows and ordering, existence,
// counting and tables, deletions by value and of everything, recursive removal with its
// rollback, and names and values from outside that must not change any SQL.
#include <gtest/gtest.h>

#include "storefaults.h"
#include "storetestsupport.h"

namespace storetest {
namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Starts a database for each test and adds two ways to fill it: saveParents goes through the store
// and gives complete trees, while storeLeaves writes rows directly in SQL for bulk.
class Finding : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    startDatabase();
  }
  // Saves parents named by the texts, with counts as given, each with one child and
  // `children` list elements.
  QList<qlonglong> saveParents(const QList<QPair<QString, int>>& parents, int children = 0) {
    QList<qlonglong> ids;
    for (const auto& p : parents) {
      HSharedPtr parent = MakeParent(p.first, children);
      parent->setLongLong("count", qlonglong(p.second));
      // EXPECT and not ASSERT, because gtest's fatal assertions return without a value and so
      // can't be used in a function that returns a list.
      EXPECT_GT(parent->insert(-1, ""), 0);
      // The ids follow the order of the argument, so a test can use ids.at(0) for the first parent
      // it named.
      ids << IdOf(parent);
    }
    return ids;
  }
  // Stores many leaves in one statement, as the store itself would take minutes for it.
  void storeLeaves(int n, const std::string& note) {
    // The leaves get parent id -1 and an empty parent type, so they belong to no record. The note
    // is pasted between single quotes and must not contain one.
    sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(n) +
        ") INSERT INTO CStoreLeaf (note_h_STRING, attachable_id_h_LONGLONG, attachable_type_h_STRING, "
        "created_at_h_STRING, update_at_h_STRING) SELECT '" +
        note + "', -1, '', '', '' FROM n;");
  }
};

// Keeps the order of the records, as the order is part of what the window tests check.
QStringList namesOf(const HIntentList& list) {
  QStringList names;
  bool ok = false;
  for (const HSharedPtr& r : list) names << r->getString("name", ok);
  return names;
}

TEST_F(Finding, WindowsAndOrdering) {
  // Names follow the id order while the counts don't, so sorting by id and sorting by count give
  // different lists: by rising count the order is p2, p4, p1, p5, p3.
  saveParents({{"p1", 30}, {"p2", 10}, {"p3", 50}, {"p4", 20}, {"p5", 40}});
  struct Case {
    const char* name;
    int offset;
    int limit;
    const char* order;
    bool ascending;
    QStringList expected;
  };
  // The window row skips p2 and p4 and takes the next two, p1 and p5. An unknown order member
  // falls back to the id but keeps the direction, hence p5 down to p1. An empty window, or one
  // past the end, is still a success.
  const Case cases[] = {
      {"all by id", 0, -1, "", true, {"p1", "p2", "p3", "p4", "p5"}},
      {"all by count down", 0, -1, "count", false, {"p3", "p5", "p1", "p4", "p2"}},
      {"window", 2, 2, "count", true, {"p1", "p5"}},
      {"first only", 0, 1, "name", false, {"p5"}},
      {"no rows", 0, 0, "", true, {}},
      {"unknown order member", 0, -1, "nosuch", false, {"p5", "p4", "p3", "p2", "p1"}},
      {"offset past the end", 9, 5, "", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool ok = false;
    EXPECT_EQ(namesOf(CHIntent::findAllRecords("CStoreParent", ok, c.offset, c.limit, c.order, c.ascending)),
              c.expected);
    EXPECT_TRUE(ok);
  }
  // Every finder loads whole records, children included.
  bool ok = false;
  const HIntentList found = CHIntent::findAll("CStoreParent", ok, "name", "p3", 0, -1, "", true);
  ASSERT_EQ(found.size(), 1);
  // The child record comes from another table, so its label shows that the finder loaded more than
  // the parent's row.
  EXPECT_EQ(found.first()->getHIntent("child", ok)->getString("label", ok), "p3/child");
}

TEST_F(Finding, FindersByAttributes) {
  // The twins agree in both attributes, so a search for one of them has to choose.
  const QList<qlonglong> ids = saveParents({{"twin", 1}, {"twin", 1}, {"other", 2}});
  bool ok = false;
  HSharedPtr one = CHIntent::findOneByAttributes("CStoreParent", ok, {"name", "count"}, {"twin", "1"});
  ASSERT_TRUE(one);
  EXPECT_TRUE(ok);
  // Among equal matches the record with the lowest id, the first one saved, is returned.
  EXPECT_EQ(IdOf(one), ids.at(0));

  EXPECT_EQ(namesOf(CHIntent::findAllByAttributes("CStoreParent", ok, {"count"}, {"2"}, 0, -1, "", true)),
            QStringList{"other"});
  // Every pair applies: an empty value matches the empty text only.
  EXPECT_TRUE(
      CHIntent::findAllByAttributes("CStoreParent", ok, {"name", "count"}, {"twin", ""}, 0, -1, "", true)
          .isEmpty());
  // Both pairs were valid, so finding nothing leaves ok true.
  EXPECT_TRUE(ok);
  // Now a parent with an empty name exists, and the same kind of search with an empty value has to
  // find it.
  saveParents({{"", 7}});
  EXPECT_EQ(namesOf(CHIntent::findAllByAttributes("CStoreParent", ok, {"name", "count"}, {"", "7"}, 0, -1, "",
                                                  true)),
            QStringList{""});
  EXPECT_TRUE(ok);

  struct Refused {
    const char* name;
    QStringList members;
    QStringList values;
  };
  // Most rows would match a stored record if the faulty part were ignored: {"nosuch", "name"} with
  // {"x", "other"} would find "other" if the unknown member were dropped. The whole call has to be
  // refused instead, since a dropped pair widens the search.
  const Refused refused[] = {
      {"lengths differ", {"name", "count"}, {"twin", "1", "x"}},
      {"no members", {}, {}},
      {"a member the class lacks", {"nosuch", "name"}, {"x", "other"}},
      {"an empty member", {"name", ""}, {"other", "x"}},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(CHIntent::findOneByAttributes("CStoreParent", ok, c.members, c.values));
    EXPECT_FALSE(ok);
    EXPECT_TRUE(
        CHIntent::findAllByAttributes("CStoreParent", ok, c.members, c.values, 0, -1, "", true).isEmpty());
    EXPECT_FALSE(ok);
  }
  // The finder for a single attribute follows the same rule: an unknown member or class is a
  // failure, not an empty result.
  EXPECT_TRUE(CHIntent::findAll("CStoreParent", ok, "nosuch", "twin", 0, -1, "", true).isEmpty());
  EXPECT_FALSE(ok);
  EXPECT_TRUE(CHIntent::findAll("NoSuchClass", ok, "name", "twin", 0, -1, "", true).isEmpty());
  EXPECT_FALSE(ok);
}

TEST_F(Finding, ExistenceCountAndTables) {
  saveParents({{"here", 1}});
  struct Case {
    const char* name;
    const char* member;
    const char* value;
    bool exists;
    bool ok;
  };
  // An empty value is refused here with ok false, unlike in findAllByAttributes, where it matches
  // the empty text.
  const Case cases[] = {
      {"match", "name", "here", true, true},
      {"no match", "name", "gone", false, true},
      {"empty value", "name", "", false, false},
      {"unknown member", "nosuch", "here", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as the opposite of the expected value, so a call that forgets to set ok is caught in
    // both directions.
    bool ok = !c.ok;
    EXPECT_EQ(CHIntent::existsByAttribute("CStoreParent", ok, c.member, c.value), c.exists);
    EXPECT_EQ(ok, c.ok);
  }
  bool ok = false;
  EXPECT_TRUE(CHIntent::existsByAttributes("CStoreParent", ok, {"name", "count"}, {"here", "1"}));
  EXPECT_FALSE(CHIntent::existsByAttributes("CStoreParent", ok, {"name", "count"}, {"here", "2"}));
  // The second search found nothing, yet ok is true: the false result means no match, not an
  // error.
  EXPECT_TRUE(ok);

  EXPECT_EQ(CHIntent::count("CStoreParent"), 1);
  EXPECT_EQ(CHIntent::count("CStoreChild"), 1);
  // Zero is for a stored class without rows; -1 below is for names that can't be counted, among
  // them a registered class that isn't stored.
  EXPECT_EQ(CHIntent::count("CStoreNames"), 0);
  EXPECT_EQ(CHIntent::count("NoSuchClass"), -1);
  EXPECT_EQ(CHIntent::count("CStorePlain"), -1);
  EXPECT_EQ(CHIntent::count(""), -1);

  // The list is not limited to the classes' own tables: link tables and SQLite's sqlite_sequence
  // are in it too.
  const QStringList tables = CHIntent::tableNames();
  for (const char* t : {"CStoreParent", "CStoreParent_polymorphic", "CStoreLeaf", "sqlite_sequence"})
    EXPECT_TRUE(tables.contains(t)) << t;
  EXPECT_FALSE(tables.contains("CStoreParent_index_ONE"));
}

TEST_F(Finding, FindersByCondition) {
  // Two records named alpha let findOneByCondition show which one it takes; the last name contains
  // "%20" to check that literals aren't decoded.
  const QList<qlonglong> ids = saveParents({{"alpha", 5}, {"beta", 7}, {"alpha", 9}, {"50%20off", 1}});
  bool ok = false;
  HSharedPtr first = CHIntent::findOneByCondition("CStoreParent", ok, "name = {alpha}");
  ASSERT_TRUE(first);
  EXPECT_EQ(IdOf(first), ids.at(0));
  // count > 6 leaves beta with 7 and alpha with 9, and the pattern a% then leaves alpha alone.
  EXPECT_EQ(namesOf(CHIntent::findAllByCondition("CStoreParent", ok, "count > {6} and name like {a%}", 0, -1,
                                                 "", true)),
            QStringList{"alpha"});
  // The first part gives beta, the second alpha with 5 and the last record with 1. By falling
  // count that makes 7, 5, 1.
  EXPECT_EQ(namesOf(CHIntent::findAllByCondition("CStoreParent", ok, "(name = {beta}) or count < {6}", 0, -1,
                                                 "count", false)),
            (QStringList{"beta", "alpha", "50%20off"}));
  // A literal comes back as typed, "%20" included.
  first = CHIntent::findOneByCondition("CStoreParent", ok, "name = {50%20off}");
  ASSERT_TRUE(first);
  EXPECT_EQ(IdOf(first), ids.at(3));
  // Nothing found is not a failure; a refused condition is.
  EXPECT_FALSE(CHIntent::findOneByCondition("CStoreParent", ok, "name = {nobody}"));
  EXPECT_TRUE(ok);
  // This capture spans all the refused calls below, so their output is checked together at the
  // end.
  CaptureStdout();
  EXPECT_FALSE(CHIntent::findOneByCondition("CStoreParent", ok, "name = "));
  EXPECT_FALSE(ok);
  EXPECT_TRUE(CHIntent::findAllByCondition("CStoreParent", ok, "count < 10", 0, -1, "", true).isEmpty());
  EXPECT_FALSE(ok);
  EXPECT_TRUE(CHIntent::findAllByCondition("CStoreParent", ok, "", 0, -1, "", true).isEmpty());
  EXPECT_FALSE(ok);
  // Only "name = " prints a line. The bare 10 is refused silently, and so is the empty condition,
  // although the parser on its own would report an empty text.
  EXPECT_EQ(GetCapturedStdout(), "Error parsing ident/value at name \n");
}

// A value in braces compares with any column as its text does, whether it reads as a
// number or not: the finders give what SQLite gives for the same text literal.
TEST_F(Finding, ValuesCompareAsTheirTextsWithEveryColumnType) {
  // The names are number-like texts and the counts and ratios don't always agree with them, so
  // comparing as text and comparing as number give different rows: "10" sorts before "9" as text
  // but after it as a number.
  const struct {
    const char* name;
    int count;
    double ratio;
    bool enabled;
  } rows[] = {{"7", 7, 7.0, true},    {"007", 10, 7.5, false}, {"10", -3, -3.0, true},
              {"abc", 0, 0.0, false}, {"-3", 7, 0.5, true},    {"9", 100, 1e3, false}};
  for (const auto& r : rows) {
    HSharedPtr parent = MakeParent(r.name, 0);
    parent->setLongLong("count", qlonglong(r.count));
    parent->setDouble("ratio", r.ratio);
    parent->setBool("enabled", r.enabled);
    ASSERT_GT(parent->insert(-1, ""), 0);
  }
  // The first entry is the member name for the condition, the second the column name for the plain
  // SQL.
  const char* const columns[][2] = {{"count", "count_h_LONGLONG"},
                                    {"ratio", "ratio_h_DOUBLE"},
                                    {"name", "name_h_STRING"},
                                    {"enabled", "enabled_h_BOOL"}};
  const char* const operators[] = {"=", ">=", "<", "!=", "like"};
  // Besides spellings of equal numbers such as 7, 007 and 7.0, the list has the largest and
  // smallest signed 64-bit integers and the value one above the largest, where a conversion to an
  // integer would overflow.
  const char* const values[] = {"7",
                                "007",
                                "-3",
                                "0",
                                "-0",
                                "7.0",
                                "abc",
                                "10",
                                "TRUE",
                                "9223372036854775807",
                                "9223372036854775808",
                                "-9223372036854775808",
                                "1e3"};
  // Runs 4 columns, 5 operators and 13 values, 260 conditions in all, so the expected rows are
  // asked from SQLite instead of being written out.
  for (const auto& column : columns) {
    for (const char* op : operators) {
      for (const char* value : values) {
        // Builds for example "count >= {007}", which is compared with count_h_LONGLONG >= '007' in
        // plain SQL.
        const std::string condition = std::string(column[0]) + " " + op + " {" + value + "}";
        SCOPED_TRACE(condition);
        bool ok = false;
        const HIntentList found = CHIntent::findAllByCondition(
            "CStoreParent", ok, QString::fromStdString(condition), 0, -1, "", true);
        ASSERT_TRUE(ok);
        std::string names;
        for (const QString& name : namesOf(found)) names += name.toStdString() + "\n";
        // Both sides need the same order and layout: the SQL sorts by id like the finder's
        // default, and each name ends with a newline as in the output of sql(). None of the values
        // contains a quote, so they can stand between quotes here.
        EXPECT_EQ(names, sql(std::string("SELECT name_h_STRING FROM CStoreParent WHERE ") + column[1] + " " +
                             op + " '" + value + "' ORDER BY h_id_h_LONGLONG;"));
      }
    }
  }
}

TEST_F(Finding, DeleteWhereTakesAtMost9999PerCall) {
  // One more match than a single call takes, so exactly one has to be left over.
  storeLeaves(10000, "same");
  storeLeaves(1, "other");
  ASSERT_EQ(CHIntent::count("CStoreLeaf"), 10001);
  // Returns true although a match remains: the result says that something was deleted, not that
  // everything is gone. A caller who wants all matches removed has to repeat the call until it
  // returns false.
  EXPECT_TRUE(CHIntent::deleteWhere("CStoreLeaf", "note", "same"));
  // The rows go in id order, 1 to 9999, so 10000 is the one that stays.
  EXPECT_EQ(sql("SELECT h_id_h_LONGLONG, note_h_STRING FROM CStoreLeaf ORDER BY h_id_h_LONGLONG;"),
            "10000|same\n10001|other\n");
  EXPECT_TRUE(CHIntent::deleteWhere("CStoreLeaf", "note", "same"));
  // No match, an empty value, an unknown member: false, nothing deleted.
  EXPECT_FALSE(CHIntent::deleteWhere("CStoreLeaf", "note", "same"));
  EXPECT_FALSE(CHIntent::deleteWhere("CStoreLeaf", "note", ""));
  EXPECT_FALSE(CHIntent::deleteWhere("CStoreLeaf", "nosuch", "other"));
  // The value "other" would match, but two values for one member are refused before any deletion.
  EXPECT_FALSE(CHIntent::deleteWhereAttributes("CStoreLeaf", {"note"}, {"other", "x"}));
  EXPECT_EQ(rows("CStoreLeaf"), 1);
  // A condition that cannot apply fails the call before anything goes.
  EXPECT_FALSE(CHIntent::deleteWhereAttributes("CStoreLeaf", {"note", "nosuch"}, {"other", "x"}));
  EXPECT_EQ(rows("CStoreLeaf"), 1);
  // An empty value is the empty text, not "any".
  EXPECT_FALSE(CHIntent::deleteWhereAttributes("CStoreLeaf", {"note"}, {""}));
  EXPECT_EQ(rows("CStoreLeaf"), 1);
  EXPECT_TRUE(CHIntent::deleteWhereAttributes("CStoreLeaf", {"note"}, {"other"}));
  EXPECT_EQ(rows("CStoreLeaf"), 0);
  // On an empty table deleteAll returns false, in line with deleteWhere when it finds no match.
  EXPECT_FALSE(CHIntent::deleteAll("CStoreLeaf"));
}

TEST_F(Finding, ChildDeletedDirectlyLeavesItsParentConsistent) {
  // Gives the list children p/0 and p/1; the second is deleted below and the first has to survive.
  HSharedPtr parent = MakeParent("p", 2);
  bool ok = false;
  parent->getHIntentList("children", ok).at(1)->appendToHIntentList("leaves", MakeChild("x", 0).data(), true);
  HSharedPtr leaf(CHIntent::createObject("CStoreLeaf", false));
  leaf->setString("note", "under p/1");
  // Replaces the whole leaves list, including the element appended just before; the row count
  // below confirms that one leaf is stored.
  parent->getHIntentList("children", ok).at(1)->setHIntentList("leaves", HIntentList() << leaf, true);
  ASSERT_GT(parent->insert(-1, ""), 0);
  ASSERT_EQ(rows("CStoreLeaf"), 1);

  // Goes straight to the child's class without touching the parent object, so the store has to
  // find the links in both directions from the rows.
  EXPECT_TRUE(CHIntent::deleteWhere("CStoreChild", "label", "p/1"));
  // The child's own leaf went with it, and so did the parent's link row for it.
  EXPECT_EQ(rows("CStoreLeaf"), 0);
  EXPECT_EQ(rows("CStoreChild_polymorphic"), 0);
  // Of the two link rows for the list, the one for p/0 is left. A leftover row for p/1 would point
  // to a record that no longer exists.
  EXPECT_EQ(sql("SELECT count(*) FROM CStoreParent_polymorphic WHERE child_name = 'children';"), "1\n");
  // Loads the parent afresh, as the object in memory still holds both children.
  HSharedPtr again = CHIntent::findOne("CStoreParent", ok, "name", "p");
  ASSERT_TRUE(again);
  const HIntentList children = again->getHIntentList("children", ok);
  ASSERT_EQ(children.size(), 1);
  EXPECT_EQ(children.first()->getString("label", ok), "p/0");

  // Deleting all parents also has to take their remaining children and the link rows of both
  // classes.
  EXPECT_TRUE(CHIntent::deleteAll("CStoreParent"));
  for (const char* t : {"CStoreParent", "CStoreChild", "CStoreParent_polymorphic", "CStoreChild_polymorphic"})
    EXPECT_EQ(rows(t), 0) << t;
}

TEST_F(Finding, DeletionInterruptedMidwayDeletesNothing) {
  storeLeaves(300, "same");
  const std::string before = Dump(dbFile);
  {
    // The surrounding block limits the fault's lifetime, so that the repeated deletion below runs
    // without it.
    InterruptOnce fault(2000);
    CaptureStdout();
    EXPECT_FALSE(CHIntent::deleteWhere("CStoreLeaf", "note", "same"));
    GetCapturedStdout();
    EXPECT_EQ(InterruptOnce::left(), 0) << "the fault never fired";
  }
  // The rows have to go together or not at all: an interruption partway must bring back those
  // already deleted.
  EXPECT_EQ(Dump(dbFile), before);
  // The same call now succeeds, so the failed one left nothing open that would block the next
  // deletion.
  EXPECT_TRUE(CHIntent::deleteWhere("CStoreLeaf", "note", "same"));
  EXPECT_EQ(rows("CStoreLeaf"), 0);
}

TEST_F(Finding, RemoveTakesTheWholeTree) {
  HSharedPtr parent = MakeParent("p", 2);
  bool ok = false;
  HSharedPtr leaf(CHIntent::createObject("CStoreLeaf", false));
  leaf->setString("note", "deep");
  // Puts a record on the third level, so that removal has to go deeper than the parent's direct
  // children.
  parent->getHIntentList("children", ok).at(0)->appendToHIntentList("leaves", leaf, true);
  ASSERT_GT(parent->insert(-1, ""), 0);
  // The child record and the two list children share one table.
  ASSERT_EQ(rows("CStoreChild"), 3);

  EXPECT_TRUE(parent->remove());
  for (const char* t :
       {"CStoreParent", "CStoreChild", "CStoreLeaf", "CStoreParent_polymorphic", "CStoreChild_polymorphic"})
    EXPECT_EQ(rows(t), 0) << t;
  // From here on the objects in memory are checked: on each level the id has to be -1 again, or a
  // later save would refer to a deleted row.
  EXPECT_EQ(IdOf(parent), -1);
  EXPECT_EQ(IdOf(parent->getHIntent("child", ok)), -1);
  const HIntentList children = parent->getHIntentList("children", ok);
  EXPECT_EQ(IdOf(children.at(0)), -1);
  EXPECT_EQ(IdOf(children.at(0)->getHIntentList("leaves", ok).at(0)), -1);
  EXPECT_EQ(parent->getString("attachable_type", ok), "");
  // Removed records are new ones again.
  EXPECT_GT(parent->insert(-1, ""), 0);
  // The second insert has to write the whole tree as new rows, which gives three children again.
  EXPECT_EQ(rows("CStoreChild"), 3);
}

TEST_F(Finding, RemoveAlsoDeletesChildrenTakenOutInMemory) {
  HSharedPtr parent = MakeParent("p", 2);
  ASSERT_GT(parent->insert(-1, ""), 0);
  // Takes the child out of the list in memory only; its row and its link row are still stored.
  ASSERT_TRUE(parent->removeListItem("children", 0));
  EXPECT_TRUE(parent->remove());
  // The removal therefore has to follow the stored links and not just the list in memory, or the
  // row taken out above would be left behind.
  EXPECT_EQ(rows("CStoreChild"), 0);
  EXPECT_EQ(rows("CStoreParent_polymorphic"), 0);

  // A record never stored: its reserved attributes are set afresh, nothing else happens.
  HSharedPtr fresh = MakeParent("fresh", 1);
  EXPECT_TRUE(fresh->remove());
  EXPECT_EQ(IdOf(fresh), -1);
}

TEST_F(Finding, RemoveRollsBackTheWholeTreeWhenOneRowStays) {
  HSharedPtr parent = MakeParent("p", 2);
  bool ok = false;
  HSharedPtr leaf(CHIntent::createObject("CStoreLeaf", false));
  leaf->setString("note", "kept");
  parent->getHIntentList("children", ok).at(1)->appendToHIntentList("leaves", leaf, true);
  ASSERT_GT(parent->insert(-1, ""), 0);
  // Makes SQLite refuse each deletion of a leaf. The leaf lies deep in the tree, so one refused
  // row has to undo the removal as a whole.
  sql("CREATE TRIGGER keep BEFORE DELETE ON CStoreLeaf BEGIN SELECT RAISE(ABORT, 'kept'); END;");
  // Taken after the trigger is created, so that the trigger itself makes no difference between the
  // two dumps.
  const std::string before = Dump(dbFile);
  const qlonglong id = IdOf(parent);
  const qlonglong firstChild = IdOf(parent->getHIntentList("children", ok).at(0));

  CaptureStdout();
  EXPECT_FALSE(parent->remove());
  // The trigger's own message has to reach the output, so the reason for the failure isn't lost.
  EXPECT_NE(GetCapturedStdout().find("kept"), std::string::npos);
  EXPECT_EQ(Dump(dbFile), before);
  // The in-memory tree still names its rows.
  EXPECT_EQ(IdOf(parent), id);
  EXPECT_EQ(IdOf(parent->getHIntentList("children", ok).at(0)), firstChild);
  parent->setString("name", "still saved");
  // Shows what the kept id is for: the save reaches the old row and returns its id, and the row
  // count confirms that no second parent appeared.
  EXPECT_EQ(parent->update(true), id);
  EXPECT_EQ(rows("CStoreParent"), 1);
}

// Texts from outside the program reach SQL only as bound values or as names checked
// against the registry: nothing else in the file may change.
TEST_F(Finding, InjectionLeavesSchemaAndRowsAlone) {
  saveParents({{"p", 1}}, 2);
  // All calls below are measured against this one dump, so a change made by any of them shows at
  // the end.
  const std::string before = Dump(dbFile);
  bool ok = false;
  CaptureStdout();
  EXPECT_TRUE(CHIntent::findAllByCondition("CStoreParent", ok, "name = {'); DROP TABLE CStoreParent;--}", 0,
                                           -1, "", true)
                  .isEmpty());
  // The text is a valid literal that matches no name, so the search succeeds with an empty result.
  EXPECT_TRUE(ok);
  EXPECT_FALSE(CHIntent::findOne("CStoreParent", ok, "name", "x' OR '1'='1"));
  EXPECT_FALSE(CHIntent::existsByAttribute("CStoreParent", ok, "name", "'; DELETE FROM CStoreParent;--"));
  EXPECT_FALSE(CHIntent::deleteWhere("CStoreParent", "name", "' OR 1=1 --"));
  EXPECT_FALSE(CHIntent::deleteWhere("CStoreParent", "name; DROP TABLE CStoreParent", "p"));
  // An order text that is no member is replaced by the id, so the search still finds its record
  // and the text stays out of the statement.
  EXPECT_TRUE(CHIntent::findAll("CStoreParent", ok, "name", "p", 0, -1, "name; DROP TABLE CStoreParent", true)
                  .size() == 1);
  EXPECT_FALSE(CHIntent::dropTables({"x; DROP TABLE CStoreParent"}));
  // A name from the database isn't enough: SQLite's own table, a class that isn't stored and a
  // name with an index ending are all refused.
  EXPECT_FALSE(CHIntent::dropTables({"sqlite_sequence", "CStorePlain", "CStoreParent_index_ONE"}));
  EXPECT_EQ(CHIntent::count("CStoreParent; DROP TABLE CStoreChild"), -1);
  const std::string printed = GetCapturedStdout();
  EXPECT_NE(printed.find("Table x; DROP TABLE CStoreParent is not a table of a stored class; not dropped"),
            std::string::npos);
  EXPECT_EQ(Dump(dbFile), before);
}

// Deleting a child uses the parent type stored in its row to reach the parent's link table. That
// text comes from the file, so it has to be checked like a name passed in by a caller.
TEST_F(Finding, TamperedAttachableTypeIsRefused) {
  saveParents({{"p", 1}}, 2);
  sql("UPDATE CStoreChild SET attachable_type_h_STRING = 'CStoreParent_polymorphic; DROP TABLE "
      "CStoreParent;--' "
      "WHERE label_h_STRING = 'p/1';");
  // Taken after the change above, as the altered row itself has to stay exactly as it is.
  const std::string before = Dump(dbFile);
  CaptureStdout();
  EXPECT_FALSE(CHIntent::deleteWhere("CStoreChild", "label", "p/1"));
  // One row with a bad type stops the deletion of the whole table; the other children stay too.
  EXPECT_FALSE(CHIntent::deleteAll("CStoreChild"));
  const std::string printed = GetCapturedStdout();
  EXPECT_NE(printed.find("is not a stored class; nothing deleted"), std::string::npos) << printed;
  EXPECT_EQ(Dump(dbFile), before);
  // Link rows naming a class that is not ours are refused as well.
  sql("UPDATE CStoreParent_polymorphic SET child_type = 'CStoreChild; DROP TABLE CStoreLeaf' WHERE "
      "child_name = "
      "'child';");
  const std::string linked = Dump(dbFile);
  CaptureStdout();
  // The same check in the other direction: deleting a parent reads the child's class from the link
  // row, and an unknown name there has to stop the call.
  EXPECT_FALSE(CHIntent::deleteWhere("CStoreParent", "name", "p"));
  GetCapturedStdout();
  EXPECT_EQ(Dump(dbFile), linked);
}

TEST_F(Finding, DropTablesOfRegisteredClassesOnly) {
  CaptureStdout();
  // The list mixes two droppable tables with an unknown name. The result is false because of that
  // name, but the other two are still dropped, as the checks below show: false doesn't mean that
  // nothing happened.
  EXPECT_FALSE(CHIntent::dropTables({"CStoreNames", "NoSuchTable", "CStoreNames_polymorphic"}));
  // An empty list has nothing that could fail and counts as success.
  EXPECT_TRUE(CHIntent::dropTables({}));
  GetCapturedStdout();
  const QStringList tables = CHIntent::tableNames();
  EXPECT_FALSE(tables.contains("CStoreNames"));
  EXPECT_FALSE(tables.contains("CStoreNames_polymorphic"));
  EXPECT_TRUE(tables.contains("CStoreParent"));
  // Dropping what is gone already fails at the statement.
  CaptureStdout();
  // The class is still registered, so the name passes the check and it is SQLite that reports the
  // absent table.
  EXPECT_FALSE(CHIntent::dropTables({"CStoreNames"}));
  EXPECT_NE(GetCapturedStdout().find("CStoreNames Error"), std::string::npos);
}

}  // namespace
}  // namespace storetest
