// The object store on SQLite: table layout, value encodings, saving and loading record
// trees, failures that must leave nothing behind, and finding one record.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>
#include <QSet>
#include <algorithm>

#include "dbconnection.h"
#include "dbconnectionpool.h"
#include "dbstatement.h"
#include "fakeclock.h"
#include "storetestsupport.h"

namespace storetest {
namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Each row comes back as "name type pk", sorted by name, so the comparison does not depend on the
// order in which columns were created. The pk figure is 1 for the primary key and 0 for other
// columns. SQLite reads a double-quoted word that matches no column as text, which this query and
// many later ones rely on.
std::string columnsOf(const std::string& file, const std::string& table) {
  return Sqlite3(file, "SELECT name || \" \" || type || \" \" || pk FROM pragma_table_info(\"" + table +
                           "\") ORDER BY name;");
}

// These tests call startDatabase themselves, because several must first write an older table by
// hand into the file.
class Schema : public StoreTest {};

TEST_F(Schema, FreshFileLayout) {
  startDatabase();
  // Read back by an independent reader: the sqlite3 command line.
  EXPECT_EQ(
      sql("SELECT type || \" \" || name FROM sqlite_master WHERE name LIKE \"CStoreParent%\" ORDER BY name;"),
      "table CStoreParent\n"
      "index CStoreParent_index_ONE\n"
      "index CStoreParent_index_THREE\n"
      "index CStoreParent_index_TWO\n"
      "table CStoreParent_polymorphic\n");
  // A column name is the attribute name, then _h_, then a type word: the attribute count of type
  // LONGLONG is stored in count_h_LONGLONG. The type is therefore part of the name, which is what
  // lets a later start notice that an attribute changed its type.
  EXPECT_EQ(columnsOf(dbFile, "CStoreParent"),
            "attachable_id_h_LONGLONG INTEGER 0\n"
            "attachable_type_h_STRING TEXT 0\n"
            "child_h_HINTENT TEXT 0\n"
            "children_h_HINTENTLIST TEXT 0\n"
            "count_h_LONGLONG INTEGER 0\n"
            "created_at_h_STRING TEXT 0\n"
            "enabled_h_BOOL VARCHAR(6) 0\n"
            "flags_h_BOOLLIST TEXT 0\n"
            "h_id_h_LONGLONG INTEGER 1\n"
            "name_h_STRING TEXT 0\n"
            "numbers_h_INTLIST TEXT 0\n"
            "ratio_h_DOUBLE DOUBLE 0\n"
            "tags_h_STRINGLIST TEXT 0\n"
            "update_at_h_STRING TEXT 0\n"
            "weights_h_DOUBLELIST TEXT 0\n");
  // In LIKE the underscore stands for exactly one character, so the pattern needs something after
  // CStoreParent and leaves the main table out. The statements are compared as SQLite stored them,
  // so even a changed space in the generated SQL fails here.
  EXPECT_EQ(
      sql("SELECT sql FROM sqlite_master WHERE name LIKE \"CStoreParent_%\" ORDER BY name;"),
      "CREATE INDEX CStoreParent_index_ONE ON CStoreParent_polymorphic ( parent_id ,child_name)\n"
      "CREATE INDEX CStoreParent_index_THREE ON CStoreParent_polymorphic ( parent_id ,child_id,child_type)\n"
      "CREATE INDEX CStoreParent_index_TWO ON CStoreParent_polymorphic ( parent_id )\n"
      "CREATE TABLE CStoreParent_polymorphic ( h_id INTEGER PRIMARY KEY AUTOINCREMENT,parent_id INTEGER NOT "
      "NULL,child_id INTEGER NOT NULL,child_type TEXT NOT NULL,child_name TEXT NOT NULL)\n");
  // A query without rows prints nothing at all, so the empty text means that the new table is
  // empty.
  EXPECT_EQ(sql("SELECT h_id_h_LONGLONG FROM CStoreParent;"), "");
  // No table for a class that is not persistent, and SQLite's own sequence table.
  EXPECT_EQ(sql("SELECT count(*) FROM sqlite_master WHERE name LIKE \"CStorePlain%\";"), "0\n");
  // SQLite creates this table by itself as soon as a table uses AUTOINCREMENT. IdsBeyond32Bits
  // writes to it to choose the next id.
  EXPECT_EQ(sql("SELECT count(*) FROM sqlite_master WHERE name = \"sqlite_sequence\";"), "1\n");
  // WAL mode is kept in the database file, so a reader that did not set it sees it as well.
  EXPECT_EQ(sql("PRAGMA journal_mode;"), "wal\n");
}

TEST_F(Schema, RestartCreatesNothing) {
  startDatabase();
  // SQLite raises schema_version with every schema change. An equal number after the second start
  // shows that it ran no CREATE and no ALTER, which a comparison of the final layout could not
  // show.
  const std::string before = sql("PRAGMA schema_version;");
  CaptureStdout();
  startDatabase();
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(sql("PRAGMA schema_version;"), before);
}

TEST_F(Schema, AddedAttributesGetOneAlterEachWithTypedDefaults) {
  // An older installation's table, written by hand: it lacks the three "added" members.
  sql("CREATE TABLE CStoreGrown (h_id_h_LONGLONG INTEGER PRIMARY KEY AUTOINCREMENT, attachable_id_h_LONGLONG "
      "INTEGER, attachable_type_h_STRING TEXT, created_at_h_STRING TEXT, update_at_h_STRING TEXT, "
      "first_h_STRING "
      "TEXT);"
      "INSERT INTO CStoreGrown (attachable_id_h_LONGLONG, attachable_type_h_STRING, first_h_STRING) VALUES "
      "(-1, \"\", \"old\");");
  startDatabase();
  // This number is the baseline for the next start: the table is complete now, so that start must
  // leave it unchanged.
  const int afterFirst = std::stoi(sql("PRAGMA schema_version;"));
  // The new columns, each added once; the missing link table of an existing class and its
  // indexes are made too, or every save with children and every delete would fail.
  EXPECT_EQ(
      sql("SELECT name FROM pragma_table_info(\"CStoreGrown\") WHERE name LIKE \"added%\" ORDER BY name;"),
      "addedflag_h_BOOL\naddednumber_h_LONGLONG\naddedtext_h_STRING\n");
  // The tbl_name of an index is the table it belongs to, so this one filter finds the link table
  // together with its three indexes.
  EXPECT_EQ(
      sql("SELECT name FROM sqlite_master WHERE tbl_name = \"CStoreGrown_polymorphic\" ORDER BY name;"),
      "CStoreGrown_index_ONE\nCStoreGrown_index_THREE\nCStoreGrown_index_TWO\nCStoreGrown_polymorphic\n");
  // Old rows read the type's empty value, not the text "0".
  EXPECT_EQ(
      sql("SELECT quote(addedtext_h_STRING), addedflag_h_BOOL, addednumber_h_LONGLONG FROM CStoreGrown;"),
      "''|FALSE|0\n");
  startDatabase();
  EXPECT_EQ(std::stoi(sql("PRAGMA schema_version;")), afterFirst);

  // Dropping one column again (rebuilding the table) gives exactly one ALTER.
  sql("ALTER TABLE CStoreGrown DROP COLUMN addednumber_h_LONGLONG;");
  // The version is read after the drop because DROP COLUMN raises it too. From there one more step
  // means exactly one ALTER for the one missing column.
  const int dropped = std::stoi(sql("PRAGMA schema_version;"));
  startDatabase();
  EXPECT_EQ(std::stoi(sql("PRAGMA schema_version;")), dropped + 1);
}

TEST_F(Schema, RetypedAttributeGetsItsOwnColumn) {
  // The stored column of "addednumber" has another type than the attribute has now.
  sql("CREATE TABLE CStoreGrown (h_id_h_LONGLONG INTEGER PRIMARY KEY AUTOINCREMENT, attachable_id_h_LONGLONG "
      "INTEGER, attachable_type_h_STRING TEXT, created_at_h_STRING TEXT, update_at_h_STRING TEXT, "
      "first_h_STRING "
      "TEXT, addedtext_h_STRING TEXT, addedflag_h_BOOL VARCHAR(6), addednumber_h_STRING TEXT);");
  // The mismatch is reported during the start, so the capture has to begin before it. The class,
  // the attribute and the type found in the table are all part of the expected text.
  CaptureStdout();
  startDatabase();
  EXPECT_EQ(GetCapturedStdout(),
            "Error CStoreGrown data mismatch for variable addednumber got STRING type from table\n");
  // The column lookup goes by the full name with its type word, so addednumber_h_STRING does not
  // count as the column of a LONGLONG attribute and a second column is added.
  EXPECT_EQ(
      sql("SELECT count(*) FROM pragma_table_info(\"CStoreGrown\") WHERE name = \"addednumber_h_LONGLONG\";"),
      "1\n");
  // And the class can still be saved.
  HSharedPtr grown(CHIntent::createObject("CStoreGrown", false));
  // The insert needs a column for each attribute in its present type. Without the new column it
  // would fail although the start itself had gone through.
  EXPECT_GT(grown->insert(-1, ""), 0);
}

TEST_F(Schema, TypeWordsAndColumnTypes) {
  struct Case {
    const char* word;
    int type;
  };
  // Case and surrounding blanks do not matter, as " bool " and "Double" show. TEXT is an SQL type
  // but not one of the type words, and an unknown word gives 0.
  const Case cases[] = {{"LONGLONG", QMetaType::LongLong},
                        {" bool ", QMetaType::Bool},
                        {"Double", QMetaType::Double},
                        {"STRING", QMetaType::QString},
                        {"STRINGLIST", QMetaType::QStringList},
                        {"HINTENT", g_hSharedPtrTypeId},
                        {"HINTENTLIST", g_hIntentListTypeId},
                        {"INTLIST", g_intListTypeId},
                        {"DOUBLELIST", g_doubleListTypeId},
                        {"BOOLLIST", g_boolListTypeId},
                        {"TEXT", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(CHIntent::typeIdFromName(c.word), c.type);
  }
  // A bare record of a class that was never registered is enough here, since the column types
  // follow from the attributes set on it. The name h_id alone turns a LONGLONG into the primary
  // key; n has the same type and stays a plain INTEGER.
  CHIntent r("X");
  r.setLongLong("h_id", qlonglong(1));
  r.setLongLong("n", qlonglong(1));
  r.setStringList("l", QStringList());
  EXPECT_EQ(r.sqlColumnType("h_id"), "INTEGER PRIMARY KEY AUTOINCREMENT");
  EXPECT_EQ(r.sqlColumnType("n"), "INTEGER");
  EXPECT_EQ(r.columnName("missing"), "");
  // The first call for n is accepted; the repeat, the list attribute and the unknown name are
  // refused. The accepted call also changes the column type of n, from INTEGER before to INTEGER
  // NOT NULL after.
  EXPECT_TRUE(r.addUniqueMember("n"));
  EXPECT_FALSE(r.addUniqueMember("n"));
  EXPECT_FALSE(r.addUniqueMember("l"));
  EXPECT_FALSE(r.addUniqueMember("missing"));
  EXPECT_EQ(r.sqlColumnType("n"), "INTEGER NOT NULL");
}

// Tests on this fixture start with the tables already made. The base SetUp runs before the
// database is started.
class Store : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    startDatabase();
  }
};

// The stamps of a save read as the C locale's "MMM-dd-yyyy hh:mm:ss:zzz ap" of the
// clock's time, round the clock and the year.
TEST_F(Store, StampsAreTheClockInTheStampFormat) {
  // The cases sit on the edges of the format: midnight is 12 am and not 00, noon is 12 pm, 13:04
  // is 01:04 pm, 7 milliseconds need leading zeros, and there are a leap day, the last millisecond
  // of a year and a year below 1000.
  const QDateTime times[] = {
      QDateTime(QDate(2026, 1, 5), QTime(0, 0, 0, 0)),
      QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59, 999)),
      QDateTime(QDate(2028, 2, 29), QTime(12, 0, 0, 7)),
      QDateTime(QDate(2026, 7, 14), QTime(11, 59, 30, 120)),
      QDateTime(QDate(2026, 10, 1), QTime(13, 4, 5, 60)),
      QDateTime(QDate(999, 3, 3), QTime(9, 8, 7, 6)),
  };
  for (const QDateTime& when : times) {
    const std::string expected =
        QLocale::c().toString(when, QStringLiteral("MMM-dd-yyyy hh:mm:ss:zzz ap")).toStdString();
    SCOPED_TRACE(expected);
    // The stamps are taken during the save, so the fake clock has to be in place before the
    // insert. It lives for one pass of the loop, and each case gets a clock of its own.
    quilltest::FakeClock clock(when);
    HSharedPtr parent = MakeParent("stamped", 0);
    ASSERT_GT(parent->insert(-1, ""), 0);
    bool ok = false;
    EXPECT_EQ(parent->getString("created_at", ok).toStdString(), expected);
    // The first save gives both columns the same stamp, and the stored text equals the one the
    // record holds in memory.
    EXPECT_EQ(sql("SELECT DISTINCT created_at_h_STRING, update_at_h_STRING FROM CStoreParent WHERE "
                  "h_id_h_LONGLONG = " +
                  std::to_string(IdOf(parent)) + ";"),
              expected + "|" + expected + "\n");
  }
}

// Each case sets one attribute on a new record, saves it and reads the raw cell. The lambdas
// capture nothing, so they convert to the plain function pointer in the table.
TEST_F(Store, ValueEncodings) {
  struct Case {
    const char* name;
    void (*set)(CHIntent&);
    const char* column;
    const char* stored;  // quote() of the stored value
  };
  // quote() puts text in single quotes and leaves numbers bare, so the ratio case also shows that
  // a double is stored as a number. List items are joined with |$|: "a", "" and "b c" become
  // a|$||$|b c. An empty list and a list of one empty text both become the empty text, so the cell
  // cannot tell them apart.
  const Case cases[] = {
      {"bool true", [](CHIntent& r) { r.setBool("enabled", true); }, "enabled_h_BOOL", "'TRUE'"},
      {"bool false", [](CHIntent& r) { r.setBool("enabled", false); }, "enabled_h_BOOL", "'FALSE'"},
      {"double keeps full precision", [](CHIntent& r) { r.setDouble("ratio", 3.14159265358979); },
       "ratio_h_DOUBLE", "3.14159265358979"},
      {"string list",
       [](CHIntent& r) {
         r.setStringList("tags", {"a", "", "b c"});
       },
       "tags_h_STRINGLIST", "'a|$||$|b c'"},
      {"empty string list", [](CHIntent& r) { r.setStringList("tags", {}); }, "tags_h_STRINGLIST", "''"},
      {"list of one empty text", [](CHIntent& r) { r.setStringList("tags", {""}); }, "tags_h_STRINGLIST",
       "''"},
      {"int list with 64-bit values",
       [](CHIntent& r) {
         // 1LL << 40 is 1099511627776, which no 32-bit integer can hold; a list narrowed to int on
         // its way to the text would show another number.
         r.setIntList("numbers", {-1, 1LL << 40});
       },
       "numbers_h_INTLIST", "'-1|$|1099511627776'"},
      {"double list has 6 digits",
       [](CHIntent& r) {
         r.setDoubleList("weights", {3.14159265, 0.5});
       },
       "weights_h_DOUBLELIST", "'3.14159|$|0.5'"},
      {"bool list as 1 and 0",
       [](CHIntent& r) {
         r.setBoolList("flags", {true, false});
       },
       "flags_h_BOOLLIST", "'1|$|0'"},
      {"child holds its class", [](CHIntent&) {}, "child_h_HINTENT", "'CStoreChild'"},
      {"empty child list", [](CHIntent&) {}, "children_h_HINTENTLIST", "''"},
      {"text stays as typed", [](CHIntent& r) { r.setString("name", "x'); DROP TABLE CStoreParent;--"); },
       "name_h_STRING", "'x''); DROP TABLE CStoreParent;--'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HSharedPtr r(CHIntent::createObject("CStoreParent", false));
    c.set(*r);
    // The two arguments are the attachable id and type. A record without a parent passes -1 and an
    // empty text, and gets exactly these values back in its own attributes. A failed save answers
    // 0, so a result above 0 means success.
    const int id = r->insert(-1, "");
    ASSERT_GT(id, 0);
    EXPECT_EQ(sql("SELECT quote(" + std::string(c.column) +
                  ") FROM CStoreParent WHERE h_id_h_LONGLONG = " + std::to_string(id) + ";"),
              std::string(c.stored) + "\n");
  }
}

TEST_F(Store, ListsLoadBack) {
  struct Case {
    const char* name;
    QStringList tags;
    QStringList loaded;
  };
  // Joining and splitting must undo each other. The last case is stored as a|$b|$|||$|$|; taking
  // the separators from the left gives a|$b, then |, then $| again. The pair "a" and "" is stored
  // as a|$|, whose end still marks a second item, while a single empty item leaves no trace.
  const Case cases[] = {
      {"plain", {"a", "b"}, {"a", "b"}},
      {"trailing empty item kept", {"a", ""}, {"a", ""}},
      {"one empty item loads as no item", {""}, {}},
      {"separator parts inside an item stay", {"a|$b", "|", "$|"}, {"a|$b", "|", "$|"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HSharedPtr r(CHIntent::createObject("CStoreParent", false));
    r->setStringList("tags", c.tags);
    r->setBoolList("flags", {true, false, true});
    r->setDoubleList("weights", {0.25, -2});
    r->setIntList("numbers", {5, -6});
    ASSERT_GT(r->insert(-1, ""), 0);
    bool ok = false;
    // The lists are checked on a second object found by id, so they come from the stored text and
    // not from what was set on r.
    HSharedPtr back = CHIntent::findOne("CStoreParent", ok, "h_id", QString::number(IdOf(r)));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->getStringList("tags", ok), c.loaded);
    EXPECT_EQ(back->getBoolList("flags", ok), BoolList({true, false, true}));
    EXPECT_EQ(back->getDoubleList("weights", ok), DoubleList({0.25, -2}));
    EXPECT_EQ(back->getIntList("numbers", ok), IntList({5, -6}));
  }
}

TEST_F(Store, ParentWithChildAndListRoundTrip) {
  HSharedPtr parent = MakeParent("p", 3);
  parent->setBool("enabled", true);
  parent->setDouble("ratio", 0.125);
  const int id = parent->insert(-1, "");
  ASSERT_GT(id, 0);
  EXPECT_EQ(rows("CStoreParent"), 1);
  // The three list elements and the single child are of the same class and share one table, hence
  // 4 rows. What tells them apart is child_name in the link table, which holds the name of the
  // attribute they hang on.
  EXPECT_EQ(rows("CStoreChild"), 4);
  EXPECT_EQ(sql("SELECT child_name, count(*) FROM CStoreParent_polymorphic GROUP BY child_name ORDER BY 1;"),
            "child|1\nchildren|3\n");
  // The tree in memory carries its ids, attachables and stamps.
  bool ok = false;
  HSharedPtr child = parent->getHIntent("child", ok);
  EXPECT_GT(IdOf(child), 0);
  // A child points back at its owner through the attachable pair: the id of the parent row and the
  // name of the parent's class.
  EXPECT_EQ(child->getLongLong("attachable_id", ok), id);
  EXPECT_EQ(child->getString("attachable_type", ok), "CStoreParent");
  EXPECT_EQ(parent->getString("attachable_type", ok), "");
  EXPECT_EQ(parent->getLongLong("attachable_id", ok), -1);
  EXPECT_TRUE(QRegExp("[A-Z][a-z]{2}-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d:\\d{3} (am|pm)")
                  .exactMatch(parent->getString("created_at", ok)))
      << parent->getString("created_at", ok).toStdString();

  HSharedPtr back = CHIntent::findOne("CStoreParent", ok, "name", "p");
  ASSERT_TRUE(ok);
  ASSERT_TRUE(back);
  EXPECT_EQ(IdOf(back), id);
  EXPECT_TRUE(back->getBool("enabled", ok));
  EXPECT_DOUBLE_EQ(back->getDouble("ratio", ok), 0.125);
  EXPECT_EQ(back->getHIntent("child", ok)->getString("label", ok), "p/child");
  // The labels are collected in a set, so this check covers which elements came back and not their
  // order.
  QSet<QString> labels;
  for (const HSharedPtr& c : back->getHIntentList("children", ok)) labels.insert(c->getString("label", ok));
  EXPECT_EQ(labels, QSet<QString>({"p/0", "p/1", "p/2"}));
  EXPECT_EQ(back->getString("created_at", ok), parent->getString("created_at", ok));

  // insert of a stored record writes it back: no second row.
  back->setString("name", "p2");
  // The record already has an id, so insert acts as a write-back and returns that same id.
  EXPECT_EQ(back->insert(-1, ""), id);
  EXPECT_EQ(rows("CStoreParent"), 1);
  EXPECT_EQ(sql("SELECT name_h_STRING FROM CStoreParent;"), "p2\n");
}

TEST_F(Store, ReplaceChildAndRemoveListElement) {
  HSharedPtr parent = MakeParent("p", 3);
  ASSERT_GT(parent->insert(-1, ""), 0);
  bool ok = false;
  // One list element has leaves of its own: removing it removes its subtree.
  HSharedPtr second = parent->hIntentListAt("children", 1, ok);
  HSharedPtr leaf(CHIntent::createObject("CStoreLeaf", false));
  second->appendToHIntentList("leaves", leaf, true);
  // One update on the parent is enough to store the new leaf two levels below it: the save walks
  // the whole tree and inserts what has no row yet.
  ASSERT_GT(parent->update(true), 0);
  EXPECT_EQ(rows("CStoreLeaf"), 1);
  // Both ids are noted before the change. Afterwards they show which row was kept and which one
  // had to go.
  const qlonglong firstId = IdOf(parent->hIntentListAt("children", 0, ok));
  const qlonglong oldChildId = IdOf(parent->getHIntent("child", ok));

  parent->setHIntent("child", MakeChild("new child", 9), true);
  ASSERT_TRUE(parent->removeListItem("children", 1));
  ASSERT_GT(parent->update(true), 0);

  // Of the 4 rows, the old child and the removed element go and the new child is added: 4 - 2 + 1
  // = 3.
  EXPECT_EQ(rows("CStoreChild"), 3);  // new child + two list elements
  EXPECT_EQ(rows("CStoreLeaf"), 0);
  // The link between the removed element and its leaf must go along with them, or it would name a
  // parent and a child that no longer exist.
  EXPECT_EQ(rows("CStoreChild_polymorphic"), 0);
  EXPECT_EQ(
      sql("SELECT count(*) FROM CStoreChild WHERE h_id_h_LONGLONG = " + std::to_string(oldChildId) + ";"),
      "0\n");
  EXPECT_EQ(sql("SELECT child_name, count(*) FROM CStoreParent_polymorphic GROUP BY child_name ORDER BY 1;"),
            "child|1\nchildren|2\n");
  // An untouched element is written back to its row. Deleting and inserting the whole list anew
  // would also give the right counts, but with other ids.
  EXPECT_EQ(IdOf(parent->hIntentListAt("children", 0, ok)), firstId);  // kept its row
  HSharedPtr back = CHIntent::findOne("CStoreParent", ok, "name", "p");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->getHIntent("child", ok)->getString("label", ok), "new child");
  EXPECT_EQ(back->listSize("children"), 2);
}

TEST_F(Store, FailedListElementLeavesNoRowAndRestoresIds) {
  // The trigger refuses a child by its label, which makes a save fail in the middle of a tree that
  // is otherwise valid. RAISE(ABORT) reaches the caller as SQLite's constraint error, number 19,
  // with the text given here.
  sql("CREATE TRIGGER refuse BEFORE INSERT ON CStoreChild WHEN NEW.label_h_STRING = \"bad\" "
      "BEGIN SELECT RAISE(ABORT, \"refused\"); END;");
  HSharedPtr parent = MakeParent("p", 2);
  // The refused element is the last of the list, so everything the save has written by then must
  // be taken back, and the ids and stamps set in memory as well.
  parent->appendToHIntentList("children", MakeChild("bad", 0), true);
  CaptureStdout();
  EXPECT_EQ(parent->insert(-1, ""), 0);
  const std::string out = GetCapturedStdout();
  EXPECT_NE(out.find("CStoreChild Error 19 :: refused"), std::string::npos) << out;
  EXPECT_EQ(rows("CStoreParent"), 0);
  EXPECT_EQ(rows("CStoreChild"), 0);
  EXPECT_EQ(rows("CStoreParent_polymorphic"), 0);
  bool ok = false;
  EXPECT_EQ(IdOf(parent), -1);
  EXPECT_EQ(IdOf(parent->getHIntent("child", ok)), -1);
  for (const HSharedPtr& c : parent->getHIntentList("children", ok)) EXPECT_EQ(IdOf(c), -1);
  EXPECT_EQ(parent->getString("created_at", ok), "");

  // The same tree saves once the cause is gone, as a new record.
  sql("DROP TRIGGER refuse;");
  // This works because the failed save put the ids back to -1. A record that still had an id would
  // be written back to a row that does not exist, and that fails, as the next test shows.
  EXPECT_GT(parent->insert(-1, ""), 0);
  EXPECT_EQ(rows("CStoreParent"), 1);
  EXPECT_EQ(rows("CStoreChild"), 4);
}

TEST_F(Store, WriteBackOfADeletedRowFails) {
  HSharedPtr parent = MakeParent("p", 1);
  ASSERT_GT(parent->insert(-1, ""), 0);
  sql("DELETE FROM CStoreParent;");  // another process removes the row
  parent->setString("name", "changed");
  CaptureStdout();
  // The record still carries its old id. A missing row is reported as a failure; it is not quietly
  // replaced by a new row, which would bring back a record that someone else deleted.
  EXPECT_EQ(parent->update(true), 0);
  EXPECT_NE(GetCapturedStdout().find("Save failed : CStoreParent record"), std::string::npos);
  EXPECT_EQ(rows("CStoreParent"), 0);
  bool ok = false;
  EXPECT_EQ(CHIntent::findOne("CStoreParent", ok, "name", "changed"), nullptr);
  // update(false) of that record changes nothing in memory.
  EXPECT_EQ(parent->update(false), 0);
  EXPECT_EQ(parent->getString("name", ok), "changed");
}

TEST_F(Store, NestedWriteBackFailureRollsBackTheSave) {
  HSharedPtr parent = MakeParent("p", 1);
  bool ok = false;
  // The leaf hangs two levels below the parent, so its failure has to travel up through the child
  // to the save that began at the parent.
  parent->hIntentListAt("children", 0, ok)
      ->appendToHIntentList("leaves", HSharedPtr(CHIntent::createObject("CStoreLeaf", false)), true);
  ASSERT_GT(parent->insert(-1, ""), 0);
  // The trigger is made after the first save and fires on UPDATE only. The write-back reaches the
  // leaf although nothing but the parent's name was changed.
  sql("CREATE TRIGGER refuse BEFORE UPDATE ON CStoreLeaf BEGIN SELECT RAISE(ABORT, \"refused\"); END;");
  parent->setString("name", "changed");
  CaptureStdout();
  EXPECT_EQ(parent->update(true), 0);
  // Fetching the text also ends the capture. gtest permits one capture of stdout at a time, so it
  // must be ended even where the output is of no interest.
  GetCapturedStdout();
  EXPECT_EQ(sql("SELECT name_h_STRING FROM CStoreParent;"), "p\n");
}

TEST_F(Store, FailedCommitThenWorkingSave) {
  // A deferred foreign key makes COMMIT itself fail for a record named "bad".
  sql("CREATE TABLE guard (x INTEGER REFERENCES CStoreLeaf(h_id_h_LONGLONG) DEFERRABLE INITIALLY DEFERRED);"
      "CREATE TRIGGER guardit AFTER INSERT ON CStoreParent WHEN NEW.name_h_STRING = \"bad\" "
      "BEGIN INSERT INTO guard VALUES (424242); END;");
  {
    // SQLite keeps foreign_keys per connection and has it off by default, so setting it from the
    // command line would not reach the saves below. It is set on a pooled connection that goes
    // back to the pool for the next save to take. The statement is released before its connection.
    QSharedPointer<CDBConnection> c = CDBConnectionPool::instance().acquire();
    CDBStatement* s = c->createStatement("PRAGMA foreign_keys = ON");
    ASSERT_TRUE(s->execute());
    c->releaseStatement(s);
    CDBConnectionPool::instance().release(c, false);
  }
  HSharedPtr bad = MakeParent("bad", 1);
  CaptureStdout();
  EXPECT_EQ(bad->insert(-1, ""), 0);
  EXPECT_NE(GetCapturedStdout().find("FOREIGN KEY constraint failed"), std::string::npos);
  // The inserts had succeeded and given out ids, so the commit failure has to reset them just as a
  // failed insert does.
  EXPECT_EQ(IdOf(bad), -1);
  // The pooled connection is usable again: its failed transaction was ended.
  HSharedPtr good = MakeParent("good", 1);
  EXPECT_GT(good->insert(-1, ""), 0);
  EXPECT_EQ(sql("SELECT name_h_STRING FROM CStoreParent;"), "good\n");
}

TEST_F(Store, NamesThatDifferOnlyInUnderscoresAndId) {
  // A name comparison that ignored underscores would take a_b and ab for one attribute and lose a
  // value. The attribute id is an ordinary one beside the key h_id, and must not be mistaken for
  // it.
  HSharedPtr r(CHIntent::createObject("CStoreNames", false));
  r->setString("a_b", "first");
  r->setString("ab", "second");
  r->setLongLong("id", qlonglong(5));
  ASSERT_GT(r->insert(-1, ""), 0);
  EXPECT_EQ(sql("SELECT a_b_h_STRING, ab_h_STRING, id_h_LONGLONG FROM CStoreNames;"), "first|second|5\n");
  r->setLongLong("id", qlonglong(6));  // an attribute named id is written back too
  ASSERT_GT(r->update(true), 0);
  EXPECT_EQ(sql("SELECT id_h_LONGLONG FROM CStoreNames;"), "6\n");
}

TEST_F(Store, ListItemHoldingTheSeparatorIsRefused) {
  HSharedPtr r(CHIntent::createObject("CStoreParent", false));
  // Stored as it is, this one item would come back as two, "a" and "b". The save is refused before
  // that can happen, and the message names the attribute.
  r->setStringList("tags", {"a|$|b"});
  CaptureStdout();
  EXPECT_EQ(r->insert(-1, ""), 0);
  EXPECT_NE(
      GetCapturedStdout().find("Save failed : CStoreParent attribute tags holds an item containing the list "
                               "separator \"|$|\""),
      std::string::npos);
  EXPECT_EQ(rows("CStoreParent"), 0);
  EXPECT_EQ(IdOf(r), -1);

  // A stored record keeps its stored list when the write-back is refused.
  r->setStringList("tags", {"a", "b"});
  ASSERT_GT(r->insert(-1, ""), 0);
  // One bad item refuses the whole write-back: the harmless item "ok" is not stored either, and
  // the cell keeps a|$|b, which here really is two items.
  r->setStringList("tags", {"ok", "x|$|y"});
  CaptureStdout();
  EXPECT_EQ(r->update(true), 0);
  GetCapturedStdout();
  EXPECT_EQ(sql("SELECT tags_h_STRINGLIST FROM CStoreParent;"), "a|$|b\n");
}

TEST_F(Store, OnlyTheExactWordTrueLoadsTrue) {
  HSharedPtr r(CHIntent::createObject("CStoreParent", false));
  ASSERT_GT(r->insert(-1, ""), 0);
  const char* const stored[] = {"TRUE", "true", "True", "1", "FALSE", ""};
  for (const char* text : stored) {
    SCOPED_TRACE(text);
    // The word is written past the store, because the store itself writes only TRUE or FALSE for a
    // bool. "true", "True" and "1" must all load as false.
    sql(std::string("UPDATE CStoreParent SET enabled_h_BOOL = \"") + text + "\";");
    bool ok = false;
    HSharedPtr back = CHIntent::findOne("CStoreParent", ok, "h_id", QString::number(IdOf(r)));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->getBool("enabled", ok), std::string(text) == "TRUE");
    // The cross-class query reads bool cells the same way.
    const HIntentList rowsRead = CHIntent::query({"CStoreParent.enabled"}, ok, "", "", false, 0, -1);
    ASSERT_EQ(rowsRead.size(), 1);
    EXPECT_EQ(rowsRead.first()->getBool("enabled", ok), std::string(text) == "TRUE");
  }
}

TEST_F(Store, IdsBeyond32Bits) {
  // Ids whose low 32 bits read as 0 or as a negative int: the save still answers success.
  struct Case {
    const char* name;
    long long sequence;
  };
  // AUTOINCREMENT gives the next row the stored sequence plus one. 4294967295 leads to 2^32, whose
  // low 32 bits are 0 and would look like a failed save. 6442450943 leads to 2^32 + 2^31, whose
  // low bits read as -2147483648.
  const Case cases[] = {{"id 2^32", 4294967295LL}, {"id 2^32 + 2^31", 6442450943LL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The old entry is deleted first, because sqlite_sequence has no unique key on the name and
    // the second case would otherwise leave two entries for the class.
    sql("DELETE FROM sqlite_sequence WHERE name = \"CStoreLeaf\"; INSERT INTO sqlite_sequence (name, seq) "
        "VALUES "
        "(\"CStoreLeaf\", " +
        std::to_string(c.sequence) + ");");
    HSharedPtr leaf(CHIntent::createObject("CStoreLeaf", false));
    EXPECT_GT(leaf->insert(-1, ""), 0);
    // The int that insert returns cannot hold such an id, so it serves only as a sign of success.
    // The exact id is read from the record.
    EXPECT_EQ(IdOf(leaf), c.sequence + 1);
    leaf->setString("note", "written back");
    EXPECT_GT(leaf->update(true), 0);
    EXPECT_GT(leaf->insert(-1, ""), 0);
  }

  // Both tables start at 2^33, so the link row holds wide ids on its parent side and on its child
  // side. Cutting either one to 32 bits would lose the children on loading.
  sql("INSERT INTO sqlite_sequence (name, seq) VALUES (\"CStoreParent\", 8589934592), (\"CStoreChild\", "
      "8589934592);");
  HSharedPtr parent = MakeParent("big", 1);
  const int result = parent->insert(-1, "");
  EXPECT_GT(result, 0);
  EXPECT_EQ(IdOf(parent), 8589934593LL);
  bool ok = false;
  HSharedPtr back = CHIntent::findOne("CStoreParent", ok, "name", "big");
  ASSERT_TRUE(back);
  EXPECT_EQ(IdOf(back), 8589934593LL);
  EXPECT_EQ(back->listSize("children"), 1);
  EXPECT_EQ(IdOf(back->getHIntent("child", ok)), IdOf(parent->getHIntent("child", ok)));
}

TEST_F(Store, LinkRowsLeadingBackOntoTheirPathAreRefused) {
  struct Case {
    const char* name;
    const char* table;
    const char* childType;  // the link row added under the stored child record
    bool toParent;
  };
  // The two loops run parent, child, child and parent, child, parent. Following the links without
  // remembering the path would never end in either case.
  const Case cases[] = {
      {"a child linked under itself", "CStoreChild_polymorphic", "CStoreChild", false},
      {"a child linked back to its parent", "CStoreChild_polymorphic", "CStoreParent", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sql("DELETE FROM CStoreParent; DELETE FROM CStoreChild; DELETE FROM CStoreParent_polymorphic; DELETE "
        "FROM "
        "CStoreChild_polymorphic;");
    HSharedPtr parent = MakeParent("loop", 0);
    ASSERT_GT(parent->insert(-1, ""), 0);
    bool ok = false;
    const qlonglong childId = IdOf(parent->getHIntent("child", ok));
    const qlonglong target = c.toParent ? IdOf(parent) : childId;
    sql(std::string("INSERT INTO ") + c.table + " (parent_id, child_id, child_type, child_name) VALUES (" +
        std::to_string(childId) + ", " + std::to_string(target) + ", \"" + c.childType + "\", \"leaves\");");
    // The dump is the whole database as text. Comparing it at the end covers every table at once,
    // including rows that a half-finished delete would have removed.
    const std::string before = sql(".dump");

    CaptureStdout();
    HSharedPtr back = CHIntent::findOne("CStoreParent", ok, "name", "loop");
    EXPECT_FALSE(back);
    EXPECT_FALSE(ok);
    // An empty list alone could also mean that nothing matched, so ok is what tells the damaged
    // tree from a search without a result.
    EXPECT_TRUE(CHIntent::findAll("CStoreParent", ok, "name", "loop", 0, -1, "", true).isEmpty());
    EXPECT_FALSE(ok);
    // Reloading, deleting by value and removing the record itself walk the same links, and each
    // must stop at the loop too.
    EXPECT_EQ(parent->update(false), 0);
    EXPECT_FALSE(CHIntent::deleteWhere("CStoreParent", "name", "loop"));
    EXPECT_FALSE(parent->remove());
    const std::string out = GetCapturedStdout();
    EXPECT_NE(out.find("which is already on the path; the database is damaged, nothing loaded"),
              std::string::npos);
    EXPECT_NE(out.find("which is already on the path; the database is damaged, nothing deleted"),
              std::string::npos);
    EXPECT_EQ(sql(".dump"), before);
    EXPECT_EQ(IdOf(parent), IdOf(parent));
  }
}

TEST_F(Store, MissingLinkTableIsMadeAtStartUp) {
  HSharedPtr first = MakeParent("first", 1);
  ASSERT_GT(first->insert(-1, ""), 0);
  CDBConnectionPool::instance().reset();
  sql("DROP TABLE CStoreParent_polymorphic;");
  startDatabase();
  // Saves with children and deletes work again; the rows already linked stay stored.
  HSharedPtr second = MakeParent("second", 2);
  EXPECT_GT(second->insert(-1, ""), 0);
  bool ok = false;
  HSharedPtr back = CHIntent::findOne("CStoreParent", ok, "name", "second");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->listSize("children"), 2);
  EXPECT_TRUE(CHIntent::deleteWhere("CStoreParent", "name", "second"));
  // The links of "first" went away with the dropped table, so a delete can no longer reach its
  // children. It still succeeds, and the count below looks at the parent rows only.
  EXPECT_TRUE(CHIntent::deleteWhere("CStoreParent", "name", "first"));
  EXPECT_EQ(rows("CStoreParent"), 0);
}

TEST_F(Store, FindOne) {
  HSharedPtr a = MakeParent("same", 0);
  HSharedPtr b = MakeParent("same", 0);
  ASSERT_GT(a->insert(-1, ""), 0);
  ASSERT_GT(b->insert(-1, ""), 0);
  struct Case {
    const char* name;
    const char* cls;
    const char* member;
    const char* value;
    bool ok;
    qlonglong id;  // 0: null
  };
  // A search that ran and matched nothing gives null with ok true; one that could not run, for
  // want of a value, an attribute, a class or a table, gives null with ok false. Both records keep
  // enabled at its default, stored as FALSE, so the last case matches both and returns the lower
  // id, that of a.
  const Case cases[] = {
      {"lowest id of two matches", "CStoreParent", "name", "same", true, IdOf(a)},
      {"no match", "CStoreParent", "name", "other", true, 0},
      {"value that looks like SQL is only a value", "CStoreParent", "name", "same' OR '1'='1", true, 0},
      {"empty value runs no query", "CStoreParent", "name", "", false, 0},
      {"empty member", "CStoreParent", "", "same", false, 0},
      {"unknown member", "CStoreParent", "nosuch", "same", false, 0},
      {"unregistered class", "CNoSuchClass", "name", "same", false, 0},
      {"class without table", "CStorePlain", "note", "x", false, 0},
      {"bool member compares with its stored word", "CStoreParent", "enabled", "FALSE", true, IdOf(a)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The flag starts as the opposite of what is expected, so a findOne that forgot to set it
    // would fail the check.
    bool ok = !c.ok;
    CaptureStdout();
    HSharedPtr found = CHIntent::findOne(c.cls, ok, c.member, c.value);
    GetCapturedStdout();
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(found ? IdOf(found) : 0, c.id);
  }
  // None of the searches has removed or added a row, not even the value written like SQL.
  EXPECT_EQ(rows("CStoreParent"), 2);
}

TEST_F(Store, QueryBuilders) {
  HSharedPtr p = CHIntent::registeredPrototype("CStoreParent");
  // An empty or unknown sort attribute falls back to h_id and keeps the requested direction.
  EXPECT_EQ(p->orderByClause("", true), " ORDER BY h_id_h_LONGLONG ASC");
  EXPECT_EQ(p->orderByClause("nosuch", false), " ORDER BY h_id_h_LONGLONG DESC");
  EXPECT_EQ(p->orderByClause("name", true), " ORDER BY name_h_STRING ASC");
  // The arguments are offset and count. An offset of 0 is left out, while 20 and 10 become LIMIT
  // 20 , 10, which skips 20 rows and returns 10.
  EXPECT_EQ(CHIntent::windowClause(0, 1), " LIMIT 1 ");
  EXPECT_EQ(CHIntent::windowClause(20, 10), " LIMIT 20 , 10");
  // The value does not appear in the SQL; it travels in values and is bound to ?1. That is why
  // text with quotes in it cannot change the statement.
  const CIdQuery q = p->sqlSelectIdsByAttribute("name", "v", 0, 1, "h_id", true, true);
  EXPECT_EQ(q.sql,
            "SELECT h_id_h_LONGLONG, attachable_type_h_STRING, attachable_id_h_LONGLONG FROM CStoreParent "
            "WHERE name_h_STRING = ?1 ORDER BY h_id_h_LONGLONG ASC LIMIT 1 ");
  EXPECT_EQ(q.values, QStringList({"v"}));
  // An unknown attribute gives an empty query instead of one without its condition, which would
  // have matched every row.
  EXPECT_TRUE(p->sqlSelectIdsByAttribute("nosuch", "v", 0, 1, "", true, false).isEmpty());

  ASSERT_GT(MakeParent("x", 0)->insert(-1, ""), 0);
  ASSERT_GT(MakeParent("y", 0)->insert(-1, ""), 0);
  bool ok = false;
  // A count of -1 sets no limit. The order is by name descending, so "y" comes before "x".
  const HIntentList all = CHIntent::loadList(
      p->sqlSelectIdsByAttribute("count", "0", 0, -1, "name", false, false), "CStoreParent", ok);
  EXPECT_TRUE(ok);
  ASSERT_EQ(all.size(), 2);
  EXPECT_EQ(all.at(0)->getString("name", ok), "y");
  bool found = false;
  EXPECT_TRUE(CHIntent::queryHasRow(p->sqlSelectIdsByAttribute("name", "x", 0, 1, "", true, false), found));
  EXPECT_TRUE(found);
  // No row matches "z", yet the flag stays true. Whether there is a row is told by the return
  // value and not by the flag.
  EXPECT_FALSE(CHIntent::queryHasRow(p->sqlSelectIdsByAttribute("name", "z", 0, 1, "", true, false), found));
  EXPECT_TRUE(found);
}

// Every attribute of a record tree as sorted text, list elements in their order.
std::string Dump(const HSharedPtr& record) {
  // Two loads that both find nothing therefore compare as equal texts.
  if (!record) return "null";
  QStringList names = record->attributeNames();
  // Sorting makes the text independent of the order in which attributes were added to a record.
  // The function calls itself for child records, so it must be given a tree without loops.
  names.sort();
  std::string out = record->className().toStdString() + "{";
  bool ok = false;
  for (const QString& name : names) {
    out += name.toStdString() + "=";
    const int type = record->attributeType(name);
    if (type == g_hSharedPtrTypeId) {
      out += Dump(record->getHIntent(name, ok));
    } else if (type == g_hIntentListTypeId) {
      out += "[";
      for (const HSharedPtr& element : record->getHIntentList(name, ok)) out += Dump(element) + ",";
      out += "]";
    } else {
      out += record->findAttribute(name)->toString().toStdString();
    }
    out += ";";
  }
  return out + "}";
}

// The finders read their records straight from the whole rows of their query; a query
// without that form takes the ids first, then the rows by id. Both give the same trees.
TEST_F(Store, RecordsReadFromTheirRowsMatchTheLoadById) {
  for (const auto& made :
       {qMakePair(QString("a"), 2), qMakePair(QString("b"), 0), qMakePair(QString("c"), 3)}) {
    HSharedPtr parent = MakeParent(made.first, made.second);
    parent->setLongLong("count", qlonglong(made.second));
    ASSERT_GT(parent->insert(-1, ""), 0);
  }
  const HSharedPtr p = CHIntent::registeredPrototype("CStoreParent");
  struct Case {
    const char* name;
    CIdQuery query;
    int size;
  };
  // The three records have the counts 2, 0 and 3, so count >= 0 matches all of them. The window
  // case sorts them by name as a, b, c, skips one and takes one, which leaves b.
  const Case cases[] = {
      {"one attribute", p->sqlSelectIdsByAttribute("name", "c", 0, -1, "h_id", true, false), 1},
      {"several attributes",
       p->sqlSelectIdsByAttributes({"name", "count"}, {"a", "2"}, 0, -1, "", true, false), 1},
      {"condition, newest first", p->sqlSelectIdsByCondition("count >= {0}", 0, -1, "h_id", false), 3},
      {"window", p->sqlSelectIdsByCondition("count >= {0}", 1, 1, "name", true), 1},
      {"nothing matches", p->sqlSelectIdsByAttribute("name", "none", 0, -1, "h_id", true, false), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a rowSql both loads would take the same way and the comparison would prove nothing.
    // Clearing it in the copy is what forces the load by id.
    ASSERT_FALSE(c.query.rowSql.isEmpty());
    CIdQuery byId = c.query;
    byId.rowSql.clear();
    bool okRows = false;
    bool okIds = false;
    const HIntentList rows = CHIntent::loadList(c.query, "CStoreParent", okRows);
    const HIntentList ids = CHIntent::loadList(byId, "CStoreParent", okIds);
    EXPECT_TRUE(okRows);
    EXPECT_TRUE(okIds);
    ASSERT_EQ(rows.size(), c.size);
    ASSERT_EQ(ids.size(), c.size);
    for (int i = 0; i < c.size; ++i) EXPECT_EQ(Dump(rows.at(i)), Dump(ids.at(i)));

    // loadFirst receives a new record each time, so the second load cannot profit from what the
    // first one filled in.
    const HSharedPtr one =
        CHIntent::loadFirst(HSharedPtr(CHIntent::createObject("CStoreParent", false)), c.query, okRows);
    const HSharedPtr oneById =
        CHIntent::loadFirst(HSharedPtr(CHIntent::createObject("CStoreParent", false)), byId, okIds);
    EXPECT_TRUE(okRows);
    EXPECT_TRUE(okIds);
    EXPECT_EQ(Dump(one), Dump(oneById));
    EXPECT_EQ(one != nullptr, c.size > 0);
  }
}

// A loaded record whose stored child has no link row keeps the placeholder that a new
// record of the child's class is, never its constructor's own default child; a record
// the caller already holds gets new children, so the caller's child is never refilled.
TEST_F(Store, ChildWithoutLinkRowLoadsAsANewRecordOfItsClass) {
  struct Case {
    const char* name;
    const char* cls;
    bool dropLinks;
    const char* label;
  };
  const Case cases[] = {
      {"holder, child stored", "CStoreHolder", false, "stored"},
      {"holder, link row gone", "CStoreHolder", true, ""},
      {"parent, link rows gone", "CStoreParent", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sql(std::string("DELETE FROM ") + c.cls + "; DELETE FROM " + c.cls + "_polymorphic;");
    HSharedPtr record(CHIntent::createObject(c.cls, false));
    record->setString("name", "n");
    record->setHIntent("child", MakeChild("stored", 1.0), true);
    ASSERT_GT(record->insert(-1, ""), 0);
    // The parent row still says that it has a child of class CStoreChild; only the link that would
    // lead to the child's row is gone.
    if (c.dropLinks) sql(std::string("DELETE FROM ") + c.cls + "_polymorphic;");
    bool ok = false;
    const HIntentList all = CHIntent::findAllRecords(c.cls, ok, 0, -1, "h_id", true);
    ASSERT_TRUE(ok);
    ASSERT_EQ(all.size(), 1);
    const HSharedPtr child = all.first()->getHIntent("child", ok);
    ASSERT_TRUE(child);
    EXPECT_EQ(child->getString("label", ok), c.label);
    EXPECT_EQ(child->className(), "CStoreChild");

    // The caller's record reloaded: its old child object is left as it was.
    sql(std::string("UPDATE CStoreChild SET label_h_STRING = 'changed';"));
    // The old child is held here before the reload. A reload that filled the same object again
    // would change its label, and the next lines would notice.
    const HSharedPtr held = all.first()->getHIntent("child", ok);
    EXPECT_GT(all.first()->update(false), 0);
    EXPECT_EQ(held->getString("label", ok), c.label);
    // With its link the new child shows "changed" from the table. Without one the reload gives an
    // empty placeholder again, although a changed child row still exists.
    EXPECT_EQ(all.first()->getHIntent("child", ok)->getString("label", ok), c.dropLinks ? "" : "changed");
  }
}

// The records of one load are copies of one new record of their class: each holds child
// objects of its own (its default child kept or replaced as its own row says), so a change
// to one loaded record never shows in another.
TEST_F(Store, RecordsOfOneLoadHoldChildrenOfTheirOwn) {
  sql("DELETE FROM CStoreHolder; DELETE FROM CStoreHolder_polymorphic; DELETE FROM CStoreParent; "
      "DELETE FROM CStoreParent_polymorphic; DELETE FROM CStoreChild;");
  qlonglong unlinked = 0;
  for (const char* name : {"first", "unlinked", "third"}) {
    HSharedPtr holder(CHIntent::createObject("CStoreHolder", false));
    holder->setString("name", name);
    holder->setHIntent("child", MakeChild(QString(name) + "/child", 1.0), true);
    ASSERT_GT(holder->insert(-1, ""), 0);
    if (std::string(name) == "unlinked") unlinked = IdOf(holder);
    ASSERT_GT(MakeParent(name, 2)->insert(-1, ""), 0);
  }
  // The record in the middle loses its link, so a default child that was shared or carried over
  // from one row to the next would show up as a wrong label on a neighbour.
  sql("DELETE FROM CStoreHolder_polymorphic WHERE parent_id = " + std::to_string(unlinked) + ";");
  bool ok = false;
  const HIntentList holders = CHIntent::findAllRecords("CStoreHolder", ok, 0, -1, "h_id", true);
  ASSERT_TRUE(ok);
  ASSERT_EQ(holders.size(), 3);
  const char* const labels[] = {"first/child", "", "third/child"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const HSharedPtr child = holders.at(i)->getHIntent("child", ok);
    ASSERT_TRUE(child);
    EXPECT_EQ(child->getString("label", ok), labels[i]);
    // Each child must name the very record that holds it as its parent, and not the record the
    // copies were made from.
    EXPECT_EQ(child->parent(), holders.at(i).data());
  }
  holders.at(0)->getHIntent("child", ok)->setString("label", "changed");
  EXPECT_EQ(holders.at(2)->getHIntent("child", ok)->getString("label", ok), "third/child");
  EXPECT_EQ(holders.at(1)->getHIntent("child", ok)->getString("label", ok), "");

  const HIntentList parents = CHIntent::findAllRecords("CStoreParent", ok, 0, -1, "h_id", true);
  ASSERT_TRUE(ok);
  ASSERT_EQ(parents.size(), 3);
  QSet<const CHIntent*> seen;
  for (const HSharedPtr& parent : parents) {
    ASSERT_EQ(parent->listSize("children"), 2);
    for (const HSharedPtr& element : parent->getHIntentList("children", ok)) {
      EXPECT_EQ(element->parent(), parent.data());
      seen.insert(element.data());
    }
    seen.insert(parent->getHIntent("child", ok).data());
  }
  // Three parents with two list elements and one child each make 9 objects. A set of pointers
  // keeps a shared object only once, so any sharing would lower the number.
  EXPECT_EQ(seen.size(), 9) << "every child a record of its own";
  parents.at(0)->getHIntentList("children", ok).first()->setString("label", "changed");
  for (const HSharedPtr& element : parents.at(1)->getHIntentList("children", ok))
    EXPECT_NE(element->getString("label", ok), "changed");
}

// Two link rows naming one child record of a parent: the record is read once, from the
// row the later link (by child id) names, as loading the links one after the other would.
TEST_F(Store, ChildNamedByTwoLinkRowsIsReadFromTheLaterOne) {
  struct Case {
    const char* name;
    bool extraIsLater;
    const char* label;
    int leaves;
  };
  // The child ids rise in the order of the inserts: earlier/child, a/child, second. A link to
  // second has the higher id and wins over a's own child; a link to earlier/child has the lower id
  // and loses to it.
  const Case cases[] = {
      {"extra link to a later row", true, "second", 2},
      {"extra link to an earlier row", false, "a/child", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sql("DELETE FROM CStoreParent; DELETE FROM CStoreParent_polymorphic; DELETE FROM CStoreChild;");
    HSharedPtr earlier = MakeParent("earlier", 0);
    earlier->setHIntent("child", MakeChild("earlier/child", 1.0, 2), true);
    ASSERT_GT(earlier->insert(-1, ""), 0);
    HSharedPtr a = MakeParent("a", 0);
    ASSERT_GT(a->insert(-1, ""), 0);
    HSharedPtr second = MakeChild("second", 2.0, 2);
    ASSERT_GT(second->insert(-1, ""), 0);
    bool ok = false;
    const qlonglong extra = c.extraIsLater ? IdOf(second) : IdOf(earlier->getHIntent("child", ok));
    // The extra link is the last one written in both cases. If the order of the link rows decided,
    // it would win both times; the second case shows that the child id decides.
    sql("INSERT INTO CStoreParent_polymorphic (parent_id,child_id,child_type,child_name) VALUES(" +
        std::to_string(IdOf(a)) + "," + std::to_string(extra) + ",'CStoreChild','child');");

    const HIntentList all = CHIntent::findAllRecords("CStoreParent", ok, 0, -1, "h_id", true);
    ASSERT_TRUE(ok);
    ASSERT_EQ(all.size(), 2);
    // The records come in the order of their ids and "earlier" was saved first, so a is at index
    // 1. The number of leaves shows that the subtree belongs to the same child as the label, and
    // is not a mixture of both.
    EXPECT_EQ(all.at(1)->getHIntent("child", ok)->getString("label", ok), c.label);
    EXPECT_EQ(all.at(1)->getHIntent("child", ok)->listSize("leaves"), c.leaves);
    const HSharedPtr one = CHIntent::findOne("CStoreParent", ok, "name", "a");
    ASSERT_TRUE(one);
    EXPECT_EQ(one->getHIntent("child", ok)->getString("label", ok), c.label);
    EXPECT_EQ(one->getHIntent("child", ok)->listSize("leaves"), c.leaves);
  }
}

TEST_F(Store, ValidationAndPlainRecords) {
  struct Case {
    const char* name;
    HSharedPtr record;
    const char* printed;
  };
  HSharedPtr extra = MakeParent("x", 0);
  // The registered class has no attribute of this name, so there is no column for it and the
  // record is refused as a whole.
  extra->setString("extra", "y");
  HSharedPtr plain(CHIntent::createObject("CStorePlain", false));
  HSharedPtr anonymous(new CHIntent("anonymous"));
  const Case cases[] = {
      {"unregistered class", anonymous, "Save failed : class anonymous is not registered with CHIntent\n"},
      {"extra attribute", extra, "Save failed : Original registered members list:"},
      {"registered class without a table", plain, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureStdout();
    EXPECT_EQ(c.record->insert(-1, ""), 0);
    EXPECT_EQ(c.record->update(true), 0);
    // rfind with position 0 matches only at the start of the output, so this is a prefix check on
    // the first message printed. The empty text of the last case matches any output.
    EXPECT_EQ(GetCapturedStdout().rfind(c.printed, 0), 0u);
  }
  HSharedPtr fresh = MakeParent("new", 0);
  // A new record has no row to reload from, so update(false) answers 0, while update(true) below
  // saves it as insert would.
  EXPECT_EQ(fresh->update(false), 0);  // nothing stored, nothing touched
  EXPECT_EQ(rows("CStoreParent"), 0);
  EXPECT_GT(fresh->update(true), 0);  // a new record is inserted
  EXPECT_EQ(rows("CStoreParent"), 1);
}

TEST_F(Store, ReloadWithUpdateFalse) {
  HSharedPtr parent = MakeParent("p", 2);
  ASSERT_GT(parent->insert(-1, ""), 0);
  bool ok = false;
  // Now two objects stand for the same row. The change is saved through copy, and parent knows
  // nothing of it until it is reloaded.
  HSharedPtr copy = CHIntent::findOne("CStoreParent", ok, "name", "p");
  copy->setString("name", "q");
  copy->removeListItem("children", 0);
  ASSERT_GT(copy->update(true), 0);
  // The reload overwrites the values held in memory and also shortens the list, from 2 elements to
  // 1; merely adding or refreshing elements would leave the removed one behind.
  EXPECT_EQ(parent->update(false), IdOf(parent));
  EXPECT_EQ(parent->getString("name", ok), "q");
  EXPECT_EQ(parent->listSize("children"), 1);
}

}  // namespace
}  // namespace storetest
