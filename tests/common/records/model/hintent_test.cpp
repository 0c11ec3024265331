// Record model, list attributes, child records and copying.
#include "hintent.h"

#include <gtest/gtest.h>

#include <QSequentialIterable>
#include <cmath>
#include <functional>

#include "testentities.h"

namespace {

// Exercises CHIntent in memory as a set of named, typed attributes: each test fills records
// through the setters, then reads them back through getters that report success in an ok argument.
// The tests go from single values over lists and child records to copying and resetting ids. Child
// records are cloned when stored and shared when read, so many checks compare addresses and parent
// pointers as well as values. Tables of cases run one set of checks over several inputs, and
// SCOPED_TRACE names the case that failed.
const QString kMissing = QStringLiteral("missing");

TEST(HIntentRecord, NewRecordIsEmpty) {
  CHIntent r;
  EXPECT_EQ(r.className(), "CHIntent");
  EXPECT_TRUE(r.attributeNames().isEmpty());
  // Zero is QMetaType::UnknownType, so a name without an attribute cannot be mistaken for one that
  // holds a real type.
  EXPECT_EQ(r.attributeType("x"), 0);
  EXPECT_EQ(r.parent(), nullptr);
  EXPECT_EQ(CHIntent("Named").className(), "Named");
}

// Four names must fail alike: one never set, a null one, a list of integers and a child record.
// The integer list has a single element and is still refused, so it is not unwrapped into a number
// the way a one-element string list is unwrapped into a string.
TEST(HIntentRecord, GettersOnMissingEmptyNameAndMistypedGiveFixedDefaults) {
  CHIntent r;
  r.setIntList("ints", IntList() << 1);
  HSharedPtr child(new CHIntent("c"));
  r.setHIntent("child", child, false);
  for (const QString& name : {kMissing, QString(), QString("ints"), QString("child")}) {
    SCOPED_TRACE(name.toStdString());
    // ok is set to true before each getter, so the false seen afterwards must have been written by
    // that getter and is not left over from the one before.
    bool ok = true;
    EXPECT_EQ(r.getLongLong(name, ok), -3276890);
    EXPECT_FALSE(ok);
    ok = true;
    EXPECT_EQ(r.getInt(name, ok), -3276890);
    EXPECT_FALSE(ok);
    ok = true;
    EXPECT_EQ(r.getDouble(name, ok), -65335.0);
    EXPECT_FALSE(ok);
    ok = true;
    EXPECT_FALSE(r.getBool(name, ok));
    EXPECT_FALSE(ok);
    ok = true;
    // A null string is no proof of failure by itself: a stored null text also reads as null, but
    // with ok true. Callers have to look at ok.
    EXPECT_TRUE(r.getString(name, ok).isNull());
    EXPECT_FALSE(ok);
    ok = true;
    EXPECT_TRUE(r.getStringList(name, ok).isEmpty());
    EXPECT_FALSE(ok);
  }
}

TEST(HIntentRecord, GettersConvertBetweenScalars) {
  struct Case {
    const char* name;
    QVariant stored;
    qlonglong asLongLong;
    int asInt;
    QString asString;
    bool asBool;
  };
  // ok tells that a scalar attribute was found, not that its text made sense: "abc" reads as 0
  // with ok true. As a bool, text is false when empty or "false" in any case, so "abc" is true.
  // The value 2^32 + 1 is 4294967297; getInt keeps its low 32 bits and gives 1.
  const Case cases[] = {
      {"text number", QVariant(QString("12")), 12, 12, "12", true},
      {"text no number", QVariant(QString("abc")), 0, 0, "abc", true},
      {"text false", QVariant(QString("FALSE")), 0, 0, "FALSE", false},
      {"empty text", QVariant(QString("")), 0, 0, "", false},
      {"long long", QVariant(qlonglong(5)), 5, 5, "5", true},
      {"beyond 32 bits", QVariant(qlonglong((1LL << 32) + 1)), (1LL << 32) + 1, 1, "4294967297", true},
      {"bool", QVariant(true), 1, 1, "true", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CHIntent r;
    // The stored type picks the one setter that runs, so the value enters the record the way a
    // caller would put it there, not as a ready QVariant.
    if (c.stored.userType() == QMetaType::QString) r.setString("a", c.stored.toString());
    if (c.stored.userType() == QMetaType::LongLong) r.setLongLong("a", c.stored.toLongLong());
    if (c.stored.userType() == QMetaType::Bool) r.setBool("a", c.stored.toBool());
    bool ok = false;
    EXPECT_EQ(r.getLongLong("a", ok), c.asLongLong);
    EXPECT_TRUE(ok);
    EXPECT_EQ(r.getInt("a", ok), c.asInt);
    EXPECT_EQ(r.getString("a", ok), c.asString);
    EXPECT_TRUE(ok);
    EXPECT_EQ(r.getBool("a", ok), c.asBool);
    EXPECT_TRUE(ok);
    // Only ok matters here: a scalar, even a text, is not offered as a list of one.
    r.getStringList("a", ok);
    EXPECT_FALSE(ok);
  }
}

TEST(HIntentRecord, StringListReadsAsStringOnlyWithOneElement) {
  CHIntent r;
  r.setStringList("one", QStringList() << "x");
  r.setStringList("two", QStringList() << "x"
                                       << "y");
  bool ok = false;
  EXPECT_EQ(r.getString("one", ok), "x");
  EXPECT_TRUE(ok);
  // With two elements there is no single text to give, yet the attribute exists: the result is
  // null and ok stays true.
  EXPECT_TRUE(r.getString("two", ok).isNull());
  EXPECT_TRUE(ok);
  EXPECT_EQ(r.stringListAt("two", 1, ok), "y");
  EXPECT_TRUE(ok);
  // The indexes are one before the start, one past the end, and 2^40. The last has 32 zero low
  // bits, so an index cut down to 32 bits would become 0 and wrongly find "x".
  for (qint64 index : {qint64(-1), qint64(2), qint64(1) << 40}) {
    QString s = r.stringListAt("two", index, ok);
    EXPECT_FALSE(ok);
    // A bad index gives an empty string that is not null, unlike getString, whose failure value is
    // null.
    EXPECT_FALSE(s.isNull());
    EXPECT_TRUE(s.isEmpty());
  }
}

TEST(HIntentRecord, SettersFixTheTypeOnFirstSet) {
  struct Case {
    const char* name;
    std::function<void(CHIntent&)> first;
    std::function<bool(CHIntent&)> second;
    bool expected;
    int typeAfter;
    QString textAfter;
  };
  // The first set decides the type, and later numbers are converted to it: 3 set on a double stays
  // a double and reads "3". A double set on a long long is cut toward zero, so 2.9 gives 2 and
  // -2.9 gives -2, while NaN gives 0. Text, bool and lists do not replace each other; such a set
  // returns false.
  const Case cases[] = {
      {"bool on text", [](CHIntent& r) { r.setString("a", "x"); },
       [](CHIntent& r) { return r.setBool("a", true); }, false, QMetaType::QString, "x"},
      {"longlong on double", [](CHIntent& r) { r.setDouble("a", 1.5); },
       [](CHIntent& r) { return r.setLongLong("a", 3); }, true, QMetaType::Double, "3"},
      {"double on longlong", [](CHIntent& r) { r.setLongLong("a", 7); },
       [](CHIntent& r) { return r.setDouble("a", 2.9); }, true, QMetaType::LongLong, "2"},
      {"negative double on longlong", [](CHIntent& r) { r.setLongLong("a", 7); },
       [](CHIntent& r) { return r.setDouble("a", -2.9); }, true, QMetaType::LongLong, "-2"},
      {"nan on longlong", [](CHIntent& r) { r.setLongLong("a", 7); },
       [](CHIntent& r) { return r.setDouble("a", std::nan("")); }, true, QMetaType::LongLong, "0"},
      {"text on bool", [](CHIntent& r) { r.setBool("a", true); },
       [](CHIntent& r) { return r.setString("a", "y"); }, false, QMetaType::Bool, "true"},
      {"list on text", [](CHIntent& r) { r.setString("a", "x"); },
       [](CHIntent& r) { return r.setStringList("a", QStringList() << "y"); }, false, QMetaType::QString,
       "x"},
      {"int list on text", [](CHIntent& r) { r.setString("a", "x"); },
       [](CHIntent& r) { return r.setIntList("a", IntList() << 1); }, false, QMetaType::QString, "x"},
      {"same type replaces", [](CHIntent& r) { r.setString("a", "x"); },
       [](CHIntent& r) { return r.setString("a", "z"); }, true, QMetaType::QString, "z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CHIntent r;
    c.first(r);
    EXPECT_EQ(c.second(r), c.expected);
    EXPECT_EQ(r.attributeType("a"), c.typeAfter);
    bool ok = false;
    // For the refused cases this shows that the old value survived; for the others, that the new
    // one was converted before it was stored.
    EXPECT_EQ(r.getString("a", ok), c.textAfter);
  }
}

TEST(HIntentRecord, EverySetterRefusesAnEmptyName) {
  CHIntent r;
  // A real record is passed below, because a null child is refused for its own sake and would hide
  // whether the name was checked.
  CHIntent child;
  EXPECT_FALSE(r.setLongLong("", qlonglong(1)));
  EXPECT_FALSE(r.setLongLong(QString(), 1));
  EXPECT_FALSE(r.setBool("", true));
  EXPECT_FALSE(r.setDouble("", 1.0));
  EXPECT_FALSE(r.setString("", "x"));
  EXPECT_FALSE(r.setStringList("", QStringList()));
  EXPECT_FALSE(r.setIntList("", IntList()));
  EXPECT_FALSE(r.setDoubleList("", DoubleList()));
  EXPECT_FALSE(r.setBoolList("", BoolList()));
  EXPECT_FALSE(r.setHIntent("", &child, false));
  EXPECT_FALSE(r.setHIntentList("", HIntentList(), false));
  // A refused set must leave nothing behind, not even an attribute under the empty name.
  EXPECT_TRUE(r.attributeNames().isEmpty());
}

TEST(HIntentRecord, StringSetterForms) {
  CHIntent r;
  const char* nullText = nullptr;
  // A null C string is accepted and stored as a null text: the attribute exists afterwards, and
  // reading it sets ok to true.
  EXPECT_TRUE(r.setString("null", nullText));
  EXPECT_TRUE(r.setString("utf8", "gr\xc3\xbc\xc3\x9f"));
  // The explicit length of 5 carries the zero byte and "cd" into the std::string, but the stored
  // text ends at the zero byte, leaving "ab".
  EXPECT_TRUE(r.setString("std", std::string("ab\0cd", 5)));
  bool ok = false;
  EXPECT_TRUE(r.getString("null", ok).isNull());
  EXPECT_TRUE(ok);
  EXPECT_EQ(r.getString("utf8", ok), QString::fromUtf8("gr\xc3\xbc\xc3\x9f"));
  EXPECT_EQ(r.getString("std", ok), "ab");
}

TEST(HIntentRecord, NamesAreCaseSensitiveAndRemovable) {
  CHIntent r;
  r.setString("Name", "a");
  r.setLongLong("name", 2);
  EXPECT_EQ(r.attributeNames().size(), 2);
  EXPECT_FALSE(r.removeAttribute(kMissing));
  EXPECT_TRUE(r.removeAttribute("name"));
  // Removing an attribute also frees its type: "name" held a long long before and can now start
  // again as a bool.
  EXPECT_TRUE(r.setBool("name", true));
  EXPECT_EQ(r.attributeType("name"), QMetaType::Bool);
}

TEST(HIntentRecord, ReservedAttributesAndClear) {
  CHIntent r("C");
  // The id is set before the record becomes persistent, to show that enableActiveRecord puts -1
  // over a value already there.
  r.setLongLong("h_id", 42);
  r.enableActiveRecord();
  bool ok = false;
  EXPECT_EQ(r.getLongLong("h_id", ok), -1);
  EXPECT_EQ(r.getLongLong("attachable_id", ok), -1);
  EXPECT_EQ(r.getString("attachable_type", ok), "");
  EXPECT_FALSE(r.getString("created_at", ok).isNull());

  CHIntent t;
  t.setString("h_id", "text");
  t.addActiveRecordAttributes();
  // Unlike enableActiveRecord, addActiveRecordAttributes leaves an existing h_id alone, even one
  // of another type. The removal below goes by name, so it takes this text too.
  EXPECT_EQ(t.getString("h_id", ok), "text");
  t.removeActiveRecordAttributes();
  EXPECT_TRUE(t.attributeNames().isEmpty());

  // A cleared persistent record stays persistent: storing it with the reset flag resets it.
  r.setString("x", "y");
  r.clear();
  EXPECT_TRUE(r.attributeNames().isEmpty());
  EXPECT_EQ(r.className(), "");
  CHIntent holder;
  holder.setHIntent("c", &r, true);
  EXPECT_TRUE(holder.getHIntent("c", ok)->hasAttribute("h_id"));
}

TEST(HIntentRecord, ConvertAttribute) {
  struct Case {
    const char* name;
    QVariant stored;
    int target;
    bool expected;
    int typeAfter;
    QString textAfter;
  };
  // Conversion rounds where the setters cut: 2.5 becomes 3 here, while setting 2.9 on a long long
  // gives 2. A refused conversion keeps both type and value, and converting to the type already
  // held counts as success.
  const Case cases[] = {
      {"bool to text", QVariant(true), QMetaType::QString, true, QMetaType::QString, "true"},
      {"bool to list", QVariant(true), QMetaType::QStringList, false, QMetaType::Bool, "true"},
      {"text to longlong", QVariant(QString("17")), QMetaType::LongLong, true, QMetaType::LongLong, "17"},
      {"double to longlong", QVariant(2.5), QMetaType::LongLong, true, QMetaType::LongLong, "3"},
      {"same type", QVariant(qlonglong(4)), QMetaType::LongLong, true, QMetaType::LongLong, "4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CHIntent r;
    if (c.stored.userType() == QMetaType::QString) r.setString("a", c.stored.toString());
    if (c.stored.userType() == QMetaType::LongLong) r.setLongLong("a", c.stored.toLongLong());
    if (c.stored.userType() == QMetaType::Bool) r.setBool("a", c.stored.toBool());
    if (c.stored.userType() == QMetaType::Double) r.setDouble("a", c.stored.toDouble());
    EXPECT_EQ(r.convertAttribute("a", c.target), c.expected);
    EXPECT_EQ(r.attributeType("a"), c.typeAfter);
    bool ok = false;
    EXPECT_EQ(r.getString("a", ok), c.textAfter);
  }
  CHIntent r;
  r.setStringList("l", QStringList() << "x");
  // Even a list of one is not converted to text, although getString would read it as "x".
  EXPECT_FALSE(r.convertAttribute("l", QMetaType::QString));
  EXPECT_FALSE(r.convertAttribute(kMissing, QMetaType::QString));
}

// The store's readers and the reserved-attribute snapshot keep the address findAttribute
// gives while they set other attributes; copies of a record never write into each other.
TEST(HIntentRecord, FoundAttributeStaysPutAndCopiesStayApart) {
  CHIntent r("R");
  r.setString("kept", "a");
  QVariant* kept = r.findAttribute("kept");
  ASSERT_NE(kept, nullptr);
  for (int i = 0; i < 200; ++i) r.setLongLong(QString("n%1").arg(i), qlonglong(i));
  r.setString("kept", "b");
  // Neither 200 further attributes nor a new value for "kept" may move its QVariant: the setter
  // writes into the existing place instead of replacing it.
  EXPECT_EQ(r.findAttribute("kept"), kept);
  EXPECT_EQ(kept->toString(), "b");
  *kept = QVariant(QString("c"));
  bool ok = false;
  EXPECT_EQ(r.getString("kept", ok), "c");

  CHIntent copy(r);
  CHIntent assigned("A");
  assigned = r;
  // Writing through the pointer bypasses the setters, so a value still shared between the three
  // records would show up in the others.
  copy.findAttribute("kept")->setValue(QString("copy"));
  assigned.findAttribute("kept")->setValue(QString("assigned"));
  EXPECT_EQ(r.getString("kept", ok), "c");
  EXPECT_EQ(copy.getString("kept", ok), "copy");
  EXPECT_EQ(assigned.getString("kept", ok), "assigned");
  EXPECT_EQ(copy.getLongLong("n199", ok), 199);
  EXPECT_TRUE(r.removeAttribute("kept"));
  EXPECT_EQ(r.findAttribute("kept"), nullptr);
}

TEST(HIntentLists, NumericListsAndSizes) {
  CHIntent r;
  EXPECT_TRUE(r.setIntList("i", IntList()));
  // An empty list has size 0; -1 is kept for names that are missing or hold no list.
  EXPECT_EQ(r.listSize("i"), 0);
  EXPECT_TRUE(r.appendToIntList("i", 1LL << 40));
  EXPECT_TRUE(r.setBoolList("b", BoolList() << true << false));
  EXPECT_TRUE(r.setDoubleList("d", DoubleList() << 0.5));
  r.setString("s", "x");
  // Appending does not create a list. The check below makes sure that the failed call left no
  // empty attribute behind.
  EXPECT_FALSE(r.appendToIntList(kMissing, 1));
  EXPECT_FALSE(r.hasAttribute(kMissing));
  EXPECT_FALSE(r.appendToDoubleList("s", 1.0));
  EXPECT_TRUE(r.appendToBoolList("b", true));
  EXPECT_FALSE(r.appendToStringList("s", "y"));

  bool ok = false;
  EXPECT_EQ(r.getBoolList("b", ok), BoolList() << true << false << true);
  EXPECT_TRUE(ok);
  EXPECT_EQ(r.intListAt("i", 0, ok), 1LL << 40);
  EXPECT_TRUE(ok);
  // The failure value of intListAt is -32768, not the -3276890 that getLongLong and getInt give.
  EXPECT_EQ(r.intListAt("i", 1, ok), -32768);
  EXPECT_FALSE(ok);
  EXPECT_EQ(r.doubleListAt("d", -1, ok), -65335.0);
  EXPECT_FALSE(ok);
  EXPECT_FALSE(r.boolListAt("s", 0, ok));
  EXPECT_FALSE(ok);
  r.getDoubleList("i", ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(r.listSize("s"), -1);
  EXPECT_EQ(r.listSize(kMissing), -1);

  // The list holds true, false, true at this point, so 0 to 2 are valid. Both -1 and 3 are
  // refused, and removing 0 leaves false, true.
  EXPECT_FALSE(r.removeListItem("b", -1));
  EXPECT_FALSE(r.removeListItem("b", 3));
  EXPECT_TRUE(r.removeListItem("b", 0));
  EXPECT_EQ(r.getBoolList("b", ok), BoolList() << false << true);
  EXPECT_FALSE(r.removeListItem("s", 0));
}

TEST(HIntentLists, ListsHoldTheirRegisteredTypes) {
  // QMetaType::type gives 0 for an unknown name, so without this check an unregistered type would
  // pass the comparison below as 0 equal to 0.
  EXPECT_NE(g_hSharedPtrTypeId, 0);
  EXPECT_EQ(QMetaType::type("HSharedPtr"), g_hSharedPtrTypeId);
  EXPECT_EQ(QMetaType::type("HIntentList"), g_hIntentListTypeId);
  EXPECT_EQ(QMetaType::type("IntList"), g_intListTypeId);
  EXPECT_EQ(QMetaType::type("DoubleList"), g_doubleListTypeId);
  EXPECT_EQ(QMetaType::type("BoolList"), g_boolListTypeId);
  CHIntent r;
  r.setIntList("i", IntList() << 3 << 4);
  EXPECT_EQ(r.attributeType("i"), g_intListTypeId);
  QVariant v = *r.findAttribute("i");
  // Generic code can walk the list without knowing its element type only if the metatype system
  // offers this conversion for IntList.
  ASSERT_TRUE(v.canConvert<QVariantList>());
  QSequentialIterable it = v.value<QSequentialIterable>();
  EXPECT_EQ(it.size(), 2);
}

TEST(HIntentChildren, StoringClonesReadingShares) {
  CHIntent holder("H");
  HSharedPtr r(new CHIntent("c"));
  r->setString("v", "1");
  ASSERT_TRUE(holder.setHIntent("c", r, false));
  bool ok = false;
  HSharedPtr stored = holder.getHIntent("c", ok);
  ASSERT_TRUE(ok);
  EXPECT_NE(stored.data(), r.data());
  EXPECT_EQ(stored->parent(), &holder);
  // The original and the stored clone are separate: this change must not reach the holder. The
  // later change through stored must, because getHIntent hands out the held record itself.
  r->setString("v", "2");
  EXPECT_EQ(holder.getHIntent("c", ok)->getString("v", ok), "1");
  stored->setString("v", "3");
  EXPECT_EQ(holder.getHIntent("c", ok)->getString("v", ok), "3");

  holder.setString("s", "x");
  EXPECT_FALSE(holder.setHIntent("s", r, false));
  EXPECT_FALSE(holder.setHIntent("n", HSharedPtr(), false));
  EXPECT_FALSE(holder.hasAttribute("n"));
}

TEST(HIntentChildren, ChildListsSkipNullsAndAppendOnlyToExistingLists) {
  CHIntent holder;
  HSharedPtr a(new CHIntent("a")), b(new CHIntent("b"));
  EXPECT_FALSE(holder.appendToHIntentList("m", a, false));
  EXPECT_FALSE(holder.hasAttribute("m"));
  // The null in the middle is dropped and the order of the rest is kept, so three entries become a
  // list of two and the next append lands at index 2.
  ASSERT_TRUE(holder.setHIntentList("m", HIntentList() << a << HSharedPtr() << b, false));
  bool ok = false;
  HIntentList list = holder.getHIntentList("m", ok);
  ASSERT_EQ(list.size(), 2);
  EXPECT_EQ(list[0]->className(), "a");
  EXPECT_EQ(list[1]->className(), "b");
  EXPECT_NE(list[0].data(), a.data());
  EXPECT_TRUE(holder.appendToHIntentList("m", a, false));
  EXPECT_EQ(holder.listSize("m"), 3);
  EXPECT_EQ(holder.hIntentListAt("m", 2, ok)->parent(), &holder);
  EXPECT_TRUE(holder.hIntentListAt("m", 3, ok).isNull());
  EXPECT_FALSE(ok);
  // The list a caller holds is its own: the append did not change it.
  EXPECT_EQ(list.size(), 2);
}

TEST(HIntentChildren, ResetFlagResetsOnlyThePersistentClone) {
  CTestParent source;
  source.setLongLong("h_id", 7);
  source.setString("created_at", "then");
  bool ok = false;
  // The child exists as soon as a CTestParent is built. Reading shares it, so setting the id on
  // the returned pointer changes the child inside source.
  source.getHIntent("child", ok)->setLongLong("h_id", 8);
  CTestPlain plain;
  plain.setLongLong("h_id", 9);

  struct Case {
    const char* name;
    const CHIntent* record;
    bool reset;
    qlonglong id;
  };
  // Both source cases use the same record, so the 7 in the second also shows that the reset in the
  // first touched only the clone.
  const Case cases[] = {
      {"reset persistent", &source, true, -1},
      {"keep persistent", &source, false, 7},
      {"plain never reset", &plain, true, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CHIntent holder;
    ASSERT_TRUE(holder.setHIntent("c", c.record, c.reset));
    HSharedPtr stored = holder.getHIntent("c", ok);
    EXPECT_EQ(stored->getLongLong("h_id", ok), c.id);
    if (c.record == &source) {
      EXPECT_EQ(stored->getString("created_at", ok), c.reset ? "" : "then");
      // The reset on storing stops at the stored record: its child keeps 8 in both cases.
      // Resetting a whole tree is the work of resetIds.
      EXPECT_EQ(stored->getHIntent("child", ok)->getLongLong("h_id", ok), 8);
      EXPECT_NE(dynamic_cast<CTestParent*>(stored.data()), nullptr);
    }
  }
}

TEST(HIntentChildren, PathAndConvertToList) {
  CHIntent root;
  CHIntent a("a"), b("b");
  b.setString("leaf", "x");
  // The order matters: storing clones, so "b" has to be inside a before a is put into root, or the
  // clone in root would lack it.
  a.setHIntent("b", &b, false);
  root.setHIntent("a", &a, false);
  bool ok = false;
  // An empty path gives null, not the record it starts from.
  EXPECT_TRUE(root.getHIntentByPath(QStringList()).isNull());
  EXPECT_EQ(root.getHIntentByPath(QStringList() << "a").data(), root.getHIntent("a", ok).data());
  EXPECT_EQ(root.getHIntentByPath(QStringList() << "a"
                                                << "b")
                ->getString("leaf", ok),
            "x");
  EXPECT_TRUE(root.getHIntentByPath(QStringList() << "a"
                                                  << "zz")
                  .isNull());

  struct Case {
    const char* name;
    std::function<void(CHIntent&)> set;
    bool expected;
    int typeAfter;
  };
  // The result tells whether a conversion took place: an attribute that already is a string list
  // gives false and stays as it was, and a missing one gives false without being created.
  const Case cases[] = {
      {"text", [](CHIntent& r) { r.setString("x", "a"); }, true, QMetaType::QStringList},
      {"string list", [](CHIntent& r) { r.setStringList("x", QStringList()); }, false,
       QMetaType::QStringList},
      {"double", [](CHIntent& r) { r.setDouble("x", 1.5); }, true, g_doubleListTypeId},
      {"longlong", [](CHIntent& r) { r.setLongLong("x", 2); }, true, g_intListTypeId},
      {"bool", [](CHIntent& r) { r.setBool("x", true); }, true, g_boolListTypeId},
      {"missing", [](CHIntent&) {}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CHIntent r;
    c.set(r);
    EXPECT_EQ(r.convertToList("x"), c.expected);
    EXPECT_EQ(r.attributeType("x"), c.typeAfter);
  }
  CHIntent r;
  r.setStringList("x", QStringList());
  r.convertToList("x");
  CHIntent t;
  t.setString("x", "a");
  t.convertToList("x");
  EXPECT_EQ(t.getStringList("x", ok), QStringList() << "a");

  HSharedPtr former = root.getHIntent("a", ok);
  ASSERT_TRUE(root.convertToList("a"));
  HIntentList list = root.getHIntentList("a", ok);
  ASSERT_EQ(list.size(), 1);
  // The list gets a clone, not the former child. That one lives on through the pointer held here
  // and still names root as its parent.
  EXPECT_NE(list[0].data(), former.data());
  EXPECT_EQ(list[0]->parent(), &root);
  EXPECT_EQ(former->parent(), &root);
}

TEST(HIntentCopy, CopyConstructorClonesEveryChild) {
  CHIntent grand("g");
  CHIntent source("S");
  source.setParent(&grand);
  HSharedPtr e(new CHIntent("e"));
  // The same record is listed twice on purpose: each entry gets its own clone, in the source as
  // well as in the copy.
  source.setHIntentList("m", HIntentList() << e << e, false);
  source.setHIntent("c", e, false);
  CHIntent copy(source);
  bool ok = false;
  EXPECT_EQ(copy.className(), "S");
  // The copy takes over the parent of its source, while the cloned children point to the copy and
  // not to the source.
  EXPECT_EQ(copy.parent(), &grand);
  HIntentList a = source.getHIntentList("m", ok), b = copy.getHIntentList("m", ok);
  ASSERT_EQ(b.size(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_NE(a[i].data(), b[i].data());
    EXPECT_EQ(b[i]->parent(), &copy);
  }
  EXPECT_EQ(copy.getHIntent("c", ok)->parent(), &copy);
}

TEST(HIntentCopy, AssignmentTakesClassFlagAndContent) {
  CTestParent target;
  CHIntent plain("P");
  plain.setString("x", "1");
  // The cast is needed to reach the assignment of CHIntent, which the one of the derived class
  // hides.
  static_cast<CHIntent&>(target) = plain;
  EXPECT_EQ(target.className(), "P");
  EXPECT_EQ(target.attributeNames(), QStringList() << "x");
  // The flag went with the content: a reset store leaves the record without ids.
  CHIntent holder;
  holder.setHIntent("c", &target, true);
  bool ok = false;
  EXPECT_FALSE(holder.getHIntent("c", ok)->hasAttribute("h_id"));
  // Assignment replaces the content and the class name but not the C++ type, so cloning target
  // still builds a CTestParent.
  EXPECT_NE(dynamic_cast<CTestParent*>(holder.getHIntent("c", ok).data()), nullptr);
}

TEST(HIntentCopy, SelfAssignmentAndAssignmentFromOwnChild) {
  CHIntent r("R");
  r.setString("a", "1");
  CHIntent inner("I");
  inner.setString("deep", "2");
  CHIntent child("C");
  child.setHIntent("inner", &inner, false);
  r.setHIntent("child", &child, false);

  CHIntent& alias = r;
  r = alias;
  bool ok = false;
  EXPECT_EQ(r.getString("a", ok), "1");
  EXPECT_EQ(r.className(), "R");

  // The child is held only by r: assigning from it must copy before releasing it.
  CHIntent* owned = r.getHIntent("child", ok).data();
  r = *owned;
  EXPECT_EQ(r.className(), "C");
  EXPECT_EQ(r.getHIntent("inner", ok)->getString("deep", ok), "2");
  EXPECT_EQ(r.getHIntent("inner", ok)->parent(), &r);
  EXPECT_FALSE(r.hasAttribute("a"));

  HSharedPtr p(new CHIntent("P"));
  p->setHIntent("c", &child, false);
  HSharedPtr c = p->getHIntent("c", ok);
  *p = *c;
  EXPECT_EQ(p->className(), "C");
}

TEST(HIntentCopy, CopyAttributesToSkipsReservedAndXmlAttributes) {
  HSharedPtr source(new CHIntent("S"));
  source->enableActiveRecord();
  source->setString("v__attr", "x");
  HSharedPtr target(new CHIntent("T"));
  // So far the source holds only reserved attributes and one ending in "__attr". Nothing is left
  // to copy, which counts as false.
  EXPECT_FALSE(source->copyAttributesTo(target));
  EXPECT_TRUE(target->attributeNames().isEmpty());

  source->setLongLong("big", 1LL << 40);
  source->setString("skip", "s");
  source->setString("clash", "s");
  target->setBool("clash", true);
  CTestChild child;
  child.setLongLong("h_id", 5);
  source->setHIntent("c", &child, false);
  // Still true although "skip" is left out and "clash" cannot be stored over the bool in target:
  // the other attributes were copied.
  EXPECT_TRUE(CHIntent::copyAttributesTo(source, target, QStringList() << "skip"));
  bool ok = false;
  EXPECT_EQ(target->getLongLong("big", ok), 1LL << 40);
  EXPECT_FALSE(target->hasAttribute("skip"));
  EXPECT_EQ(target->attributeType("clash"), QMetaType::Bool);
  // A copied child is stored with the reset flag, so its id 5 becomes -1 in the target.
  EXPECT_EQ(target->getHIntent("c", ok)->getLongLong("h_id", ok), -1);
  EXPECT_FALSE(target->hasAttribute("h_id"));
  EXPECT_FALSE(CHIntent::copyAttributesTo(HSharedPtr(), target, QStringList()));
  EXPECT_FALSE(source->copyAttributesTo(HSharedPtr()));
}

TEST(HIntentCopy, ResetIdsWalksTheTree) {
  CTestParent root;
  root.setLongLong("h_id", 1);
  CTestChild child;
  child.setLongLong("h_id", 2);
  CHIntent grand("G");
  grand.setLongLong("h_id", 3);
  // The tree is built from the bottom up because each store clones. The grandchild is a plain
  // record, so resetIds must leave its 3 alone while both persistent records above it get -1.
  child.setHIntentList("below", HIntentList() << HSharedPtr(grand.clone()), false);
  root.setHIntent("child", &child, false);
  root.resetIds();
  bool ok = false;
  EXPECT_EQ(root.getLongLong("h_id", ok), -1);
  HSharedPtr c = root.getHIntent("child", ok);
  EXPECT_EQ(c->getLongLong("h_id", ok), -1);
  EXPECT_EQ(c->hIntentListAt("below", 0, ok)->getLongLong("h_id", ok), 3);
}

TEST(HIntentChildren, ChildOutlivesItsHolder) {
  HSharedPtr kept;
  {
    CHIntent holder;
    CHIntent c("c");
    holder.setHIntent("c", &c, false);
    bool ok = false;
    // This second reference becomes the only one when holder is destroyed at the closing brace,
    // and it must keep the child alive.
    kept = holder.getHIntent("c", ok);
  }
  EXPECT_EQ(kept->className(), "c");
}

}  // namespace
