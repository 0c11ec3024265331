// The cross-class query: qualified members with labels, star selections, products and
// joins by condition, children from the link tables, and labels and names from outside
// that must not change the statement.
#include <gtest/gtest.h>

#include <algorithm>

#include "storefaults.h"
#include "storetestsupport.h"

namespace storetest {
namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Gives each test its own started database, as gtest builds a new fixture object and runs SetUp
// for every TEST_F.
class CrossQuery : public StoreTest {
 protected:
  void SetUp() override {
    // The override replaces the base version, so the base set-up has to be called by hand, and it
    // runs before the database starts.
    StoreTest::SetUp();
    startDatabase();
  }
};

// Takes the list by value, so the caller's list keeps its order. Sorting is needed because SQL
// promises no row order without ORDER BY.
QStringList sorted(QStringList list) {
  std::sort(list.begin(), list.end());
  return list;
}

// Each record as "label=value" pairs of its text, number and bool attributes.
QStringList rowsOf(const HIntentList& records, const QStringList& labels) {
  QStringList out;
  for (const HSharedPtr& r : records) {
    QStringList cells;
    for (const QString& label : labels) {
      bool ok = false;
      // The query gives generic records whose attributes depend on the selection, so the getter is
      // chosen by the type found under each label.
      const int type = r->attributeType(label);
      if (type == QMetaType::QString)
        cells << r->getString(label, ok);
      else if (type == QMetaType::LongLong)
        cells << QString::number(r->getLongLong(label, ok));
      else if (type == QMetaType::Double)
        cells << QString::number(r->getDouble(label, ok));
      else
        cells << "-";
    }
    out << cells.join("|");
  }
  // Row order is lost here, so tests that use this helper check which rows came back and how
  // often, not their sequence.
  return sorted(out);
}

TEST_F(CrossQuery, StarSelectionGivesEveryAttributeAndTheChildren) {
  // The child gets two leaves, which live in another table; the star selection has to fetch them
  // as well as the columns.
  HSharedPtr child = MakeChild("c", 1.5, 2);
  ASSERT_GT(child->insert(-1, ""), 0);
  bool ok = false;
  // The arguments after ok are the condition, the group member, distinct, offset and limit. Empty
  // texts mean no condition and no grouping, and -1 means no limit.
  const HIntentList records = CHIntent::query({"CStoreChild.*"}, ok, "", "", false, 0, -1);
  ASSERT_TRUE(ok);
  ASSERT_EQ(records.size(), 1);
  const HSharedPtr& r = records.first();
  // The record is a plain CHIntent, not a CStoreChild, yet its attribute names have to equal those
  // of the registered class.
  EXPECT_EQ(r->className(), "CHIntent");
  EXPECT_EQ(sorted(r->attributeNames()),
            sorted(CHIntent::registeredPrototype("CStoreChild")->attributeNames()));
  EXPECT_EQ(r->getLongLong("h_id", ok), IdOf(child));
  EXPECT_EQ(r->getString("label", ok), "c");
  EXPECT_EQ(r->getDouble("weight", ok), 1.5);
  const HIntentList leaves = r->getHIntentList("leaves", ok);
  ASSERT_EQ(leaves.size(), 2);
  QStringList notes;
  for (const HSharedPtr& leaf : leaves) notes << leaf->getString("note", ok);
  EXPECT_EQ(sorted(notes), (QStringList{"c/leaf0", "c/leaf1"}));
}

TEST_F(CrossQuery, LabelsProductsAndJoins) {
  // Each insert also stores one child record and one list child, so CStoreChild holds four rows
  // for the joins below.
  for (const char* name : {"a", "b"}) ASSERT_GT(MakeParent(name, 1)->insert(-1, ""), 0);
  HSharedPtr leaf(CHIntent::createObject("CStoreLeaf", false));
  leaf->setString("note", "n");
  ASSERT_GT(leaf->insert(-1, ""), 0);
  bool ok = false;

  // No condition: the product of the classes' tables; added ids never show.
  HIntentList records =
      CHIntent::query({"CStoreParent.name(parent)", "CStoreLeaf.note"}, ok, "", "", false, 0, -1);
  ASSERT_TRUE(ok);
  // Two parents times one leaf gives two rows, with the leaf's note repeated.
  EXPECT_EQ(rowsOf(records, {"parent", "note"}), (QStringList{"a|n", "b|n"}));
  EXPECT_EQ(sorted(records.first()->attributeNames()), (QStringList{"note", "parent"}));

  // Parents with their list children, joined by the condition alone (CStoreChild is
  // only named there), and a literal bound as a value.
  records = CHIntent::query({"CStoreParent.name(p)", "CStoreParent.count(n)"}, ok,
                            "CStoreChild.attachable_id = CStoreParent.h_id and CStoreChild.label like {%/0}",
                            "", false, 0, -1);
  ASSERT_TRUE(ok);
  // The pattern %/0 matches the list children a/0 and b/0 but not a/child, so each parent joins
  // with one row only.
  EXPECT_EQ(rowsOf(records, {"p", "n"}), (QStringList{"a|1", "b|1"}));

  // Each parent has two children (its child record and one list child): the join gives
  // every parent twice, DISTINCT once.
  const QString joined = "CStoreChild.attachable_id = CStoreParent.h_id";
  records = CHIntent::query({"CStoreParent.name(p)"}, ok, joined, "", false, 0, -1);
  EXPECT_EQ(rowsOf(records, {"p"}), (QStringList{"a", "a", "b", "b"}));
  records = CHIntent::query({"CStoreParent.name(p)"}, ok, joined, "", true, 0, -1);
  ASSERT_TRUE(ok);
  EXPECT_EQ(rowsOf(records, {"p"}), (QStringList{"a", "b"}));

  // Distinct keeps the records of a selected class apart; grouping and the window.
  records = CHIntent::query({"CStoreChild.weight(w)"}, ok, "", "", true, 0, -1);
  // Four children share two different weights, but DISTINCT still returns four rows because their
  // records differ.
  EXPECT_EQ(records.size(), 4);
  records = CHIntent::query({"CStoreChild.weight(w)"}, ok, "", "CStoreChild.weight", false, 0, -1);
  // Grouping by weight merges those four rows into one for each weight.
  EXPECT_EQ(rowsOf(records, {"w"}), (QStringList{"0", "0.5"}));
  records = CHIntent::query({"CStoreParent.name"}, ok, "", "", false, 1, 1);
  // Offset 1 and limit 1 leave one of the two parents.
  EXPECT_EQ(records.size(), 1);
  records = CHIntent::query({"CStoreParent.name"}, ok, "", "", false, 1, -1);
  // With limit -1 the offset of 1 has no effect: both parents come back.
  EXPECT_EQ(records.size(), 2);

  // The same label from two classes: the later column wins.
  records = CHIntent::query({"CStoreLeaf.note(x)", "CStoreParent.name(x)"}, ok, "CStoreParent.name = {b}", "",
                            false, 0, -1);
  // The row holds the leaf's note "n" and the parent's name "b" under x; the parent's name is
  // selected second and replaces the note.
  EXPECT_EQ(rowsOf(records, {"x"}), QStringList{"b"});

  // A child record is read back from the link table under its label.
  records = CHIntent::query({"CStoreParent.child(kid)", "CStoreParent.h_id"}, ok, "CStoreParent.name = {a}",
                            "", false, 0, -1);
  ASSERT_EQ(records.size(), 1);
  HSharedPtr kid = records.first()->getHIntent("kid", ok);
  ASSERT_TRUE(kid);
  EXPECT_EQ(kid->getString("label", ok), "a/child");
}

// Each refusal has to return an empty list, set ok to false and print exactly the given text. The
// comparison of dumps at the end shows that none of the calls changed the file.
TEST_F(CrossQuery, RefusedMembersLabelsAndConditions) {
  ASSERT_GT(MakeParent("a", 1)->insert(-1, ""), 0);
  const std::string before = Dump(dbFile);
  struct Case {
    const char* name;
    QStringList members;
    const char* condition;
    const char* group;
    const char* printed;
  };
  // A refusal can be silent: an empty list, a member without exactly one dot and a star as group
  // print nothing. Labels are reported with their spaces removed. A star in the condition fails in
  // the parser, before any column is looked up.
  const Case cases[] = {
      {"empty list", {}, "", "", ""},
      {"no dot", {"CStoreParent"}, "", "", ""},
      {"three parts", {"CStoreParent.name.x"}, "", "", ""},
      {"unregistered", {"Nobody.name"}, "", "", "Class Nobody not registered or doesn't exist\n"},
      {"not persistent",
       {"CStorePlain.note"},
       "",
       "",
       "Class CStorePlain is not an active record enabled class\n"},
      {"star of plain",
       {"CStorePlain.*"},
       "",
       "",
       "Class CStorePlain is not an active record enabled class\n"},
      {"unknown attribute",
       {"CStoreParent.nosuch"},
       "",
       "",
       "Variable nosuch not found in class CStoreParent\n"},
      {"label with a subquery",
       {"CStoreParent.name(x,(SELECT sql FROM sqlite_master))"},
       "",
       "",
       "Label x,(SELECTsqlFROMsqlite_master is not a plain name; query refused\n"},
      {"label with a comment",
       {"CStoreParent.name(x--)"},
       "",
       "",
       "Label x-- is not a plain name; query refused\n"},
      {"label with a mark",
       {"CStoreParent.name(a___b)"},
       "",
       "",
       "Label a___b is not a plain name; query refused\n"},
      {"bad condition",
       {"CStoreParent.name"},
       "CStoreParent.name = ",
       "",
       "Error parsing ident/value at CStoreParent.name \n"},
      {"condition names no column",
       {"CStoreParent.name"},
       "CStoreParent.name = CStoreParent.nosuch",
       "",
       "Variable nosuch not found in class CStoreParent\n"},
      {"condition star",
       {"CStoreParent.name"},
       "CStoreParent.name = CStoreParent.*",
       "",
       "Error parsing string operator at CStoreParent.name = CStoreParent\n"},
      {"unknown group",
       {"CStoreParent.name"},
       "",
       "CStoreParent.nosuch",
       "Variable nosuch not found in class CStoreParent\n"},
      {"group by star", {"CStoreParent.name"}, "", "CStoreParent.*", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as true, so the query itself has to write the failure.
    bool ok = true;
    CaptureStdout();
    EXPECT_TRUE(CHIntent::query(c.members, ok, c.condition, c.group, false, 0, -1).isEmpty());
    EXPECT_EQ(GetCapturedStdout(), c.printed);
    EXPECT_FALSE(ok);
  }
  // A literal that reads like SQL is only a value.
  bool ok = false;
  EXPECT_TRUE(CHIntent::query({"CStoreParent.name"}, ok,
                              "CStoreParent.name = {'); DROP TABLE CStoreParent;--}", "", false, 0, -1)
                  .isEmpty());
  // No parent has that name, but the query was valid and ran, so an empty result comes with ok
  // true.
  EXPECT_TRUE(ok);
  EXPECT_EQ(Dump(dbFile), before);
}

TEST_F(CrossQuery, StepErrorAfterRowsIsAFailure) {
  // One recursive statement makes 300 leaves, enough rows for an error to strike after reading has
  // begun.
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) INSERT INTO CStoreLeaf "
      "(note_h_STRING, attachable_id_h_LONGLONG, attachable_type_h_STRING, created_at_h_STRING, "
      "update_at_h_STRING) "
      "SELECT 'n' || i, -1, '', '', '' FROM n;");
  bool ok = false;
  // The same query first runs undisturbed, so that a later failure can be put down to the fault.
  ASSERT_EQ(CHIntent::query({"CStoreLeaf.note"}, ok, "", "", false, 0, -1).size(), 300);
  ASSERT_TRUE(ok);
  InterruptOnce fault(500);
  CaptureStdout();
  const HIntentList partial = CHIntent::query({"CStoreLeaf.note"}, ok, "", "", false, 0, -1);
  const std::string printed = GetCapturedStdout();
  // Zero means that the fault was used up. If a change to the query makes it finish sooner, this
  // message tells that the number above no longer fits.
  EXPECT_EQ(InterruptOnce::left(), 0) << "the fault never fired";
  EXPECT_FALSE(ok);
  // Rows read before the error must not be handed out as if they were the full result.
  EXPECT_TRUE(partial.isEmpty());
  // Searches for SQLite's own word for an interrupted statement and leaves the rest of the message
  // open.
  EXPECT_NE(printed.find("interrupted"), std::string::npos) << printed;
}

}  // namespace
}  // namespace storetest
