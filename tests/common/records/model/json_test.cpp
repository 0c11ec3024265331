// JSON text to records and back.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <locale>
#include <string>

#include "hintent.h"
#include "testentities.h"

// glibc keeps the search path it builds for a locale loaded through LOCPATH; that is
// the C library's own allocation, not one of ours. Without llvm-symbolizer the frame is
// named by its exported alias argz_add_sep, which the pattern matches as well.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
  // LeakSanitizer looks this hook up by its exported name, so it needs C linkage. The returned
  // text holds one suppression per line, and a leak is left out of the report when a frame of its
  // stack matches the pattern after "leak:".
  return "leak:argz_add_sep\nleak:_nl_find_locale\n";
}

namespace {

// Folds the stored type and the value into one string, so that a table row can check both with one
// compare: the integer -5 gives "int:-5". Records show just their class name and record lists just
// their size, so tests that care about deeper values must fetch them directly. A name that is not
// there gives "missing", without a colon.
QString typeAndText(const HSharedPtr& r, const QString& name) {
  bool ok = false;
  const int type = r->attributeType(name);
  QString kind;
  if (type == QMetaType::LongLong)
    kind = "int";
  else if (type == QMetaType::Double)
    kind = "double";
  else if (type == QMetaType::Bool)
    kind = "bool";
  else if (type == QMetaType::QString)
    kind = "text";
  else if (type == QMetaType::QStringList)
    return "texts:" + r->getStringList(name, ok).join("|");
  else if (type == g_hSharedPtrTypeId)
    return "record:" + r->getHIntent(name, ok)->className();
  else if (type == g_hIntentListTypeId)
    return "records:" + QString::number(r->listSize(name));
  else if (type == g_intListTypeId)
    kind = "ints";
  else if (type == g_doubleListTypeId)
    kind = "doubles";
  else if (type == 0)
    return "missing";
  // The chain above only named the list kinds; their elements are joined here. [1,2,-3] gives
  // "ints:1|2|-3", and an empty list would give "ints:" with nothing after the colon.
  if (type == g_intListTypeId) {
    QStringList parts;
    for (qlonglong v : r->getIntList(name, ok)) parts << QString::number(v);
    return kind + ":" + parts.join("|");
  }
  if (type == g_doubleListTypeId) {
    QStringList parts;
    // Seventeen significant digits tell any two doubles apart, so equal text means equal value.
    // The 'g' format drops trailing zeros, which is why 2.5 still prints as 2.5.
    for (double v : r->getDoubleList(name, ok)) parts << QString::number(v, 'g', 17);
    return kind + ":" + parts.join("|");
  }
  // A double without a fraction prints like an integer: 1.0 gives "double:1". Only the prefix
  // keeps it apart from "int:1".
  if (type == QMetaType::Double) return kind + ":" + QString::number(r->getDouble(name, ok), 'g', 17);
  // Integers, bools and texts share getString, so the expected strings also fix how it renders
  // them, such as "false" for a bool and "null" for a JSON null.
  return kind + ":" + r->getString(name, ok);
}

// Besides broken syntax and top-level values that are not objects, "{}" gives a null pointer too.
// That differs from an empty object below the top, which MemberValues expects to be kept as a
// record.
TEST(HIntentJsonRead, DocumentsThatGiveNoRecord) {
  const char* texts[] = {"",     "{}",      "null",      "[1,2]",   "\"lone\"",   "12",
                         "true", "{\"a\":", "{\"a\" 1}", "{'a':1}", "{\"a\":1,}", "// only a comment"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(CHIntent::fromJson(QString::fromUtf8(text)).isNull());
  }
}

// Reads one document per row and checks one member through typeAndText. Integers stay integers
// over the whole signed 64-bit range; 18446744073709551615 lies beyond it and becomes a double. A
// repeated key keeps its last value, and text after the closing brace of the top object is
// ignored.
TEST(HIntentJsonRead, MemberValues) {
  struct Case {
    const char* json;
    const char* member;
    QString expected;
  };
  // The array rows fix how mixed elements settle on one list type. Two records and one text give a
  // record list, while one record against one text gives a text list, so records must outnumber
  // the texts. Nulls and nested arrays are dropped, and an array with nothing left becomes an
  // empty text list. One fraction among integers makes the list a double list, and one text turns
  // numbers into texts.
  const Case cases[] = {
      {"{\"a\":1} trailing text", "a", "int:1"},
      {"/* lead */ {// line\n \"a\":2}", "a", "int:2"},
      {"{\"n\":null}", "n", "text:null"},
      {"{\"i\":-5}", "i", "int:-5"},
      {"{\"u\":3000000000}", "u", "int:3000000000"},
      {"{\"big\":4294967290}", "big", "int:4294967290"},
      {"{\"neg\":-2147483640}", "neg", "int:-2147483640"},
      {"{\"max\":9223372036854775807}", "max", "int:9223372036854775807"},
      {"{\"min\":-9223372036854775808}", "min", "int:-9223372036854775808"},
      {"{\"huge\":18446744073709551615}", "huge", "double:1.8446744073709552e+19"},
      {"{\"d\":2.50}", "d", "double:2.5"},
      {"{\"one\":1.0}", "one", "double:1"},
      {"{\"e\":1e-5}", "e", "double:1.0000000000000001e-05"},
      {"{\"s\":\"t\\u00e4\\n\\\"x\\\"\"}", "s", QString::fromUtf8("text:t\xc3\xa4\n\"x\"")},
      {"{\"N\":\"NULL\"}", "N", "text:NULL"},
      {"{\"b\":false}", "b", "bool:false"},
      {"{\"o\":{\"x\":true}}", "o", "record:o"},
      {"{\"o\":{}}", "o", "record:o"},
      {"{\"e\":[]}", "e", "texts:"},
      {"{\"m\":[{\"a\":1},{\"b\":2},\"s\"]}", "m", "records:2"},
      {"{\"m\":[{\"a\":1},\"s\",\"t\"]}", "m", "texts:s|t"},
      {"{\"m\":[{\"a\":1},\"s\"]}", "m", "texts:s"},
      {"{\"m\":[null,{\"a\":1}]}", "m", "records:1"},
      {"{\"m\":[null,null]}", "m", "texts:"},
      {"{\"m\":[\"a\",true]}", "m", "texts:a|true"},
      {"{\"m\":[1,2,-3]}", "m", "ints:1|2|-3"},
      {"{\"m\":[1,2.5]}", "m", "doubles:1|2.5"},
      {"{\"m\":[\"a\",1,2.5]}", "m", "texts:a|1|2.5"},
      {"{\"m\":[[1],[\"x\"]]}", "m", "texts:"},
      {"{\"m\":[[1],\"x\",{\"a\":1},{\"b\":1}]}", "m", "records:2"},
      {"{\"a\\\"b\":1}", "a\"b", "int:1"},
      {"{\"dup\":1,\"dup\":\"x\"}", "dup", "text:x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    HSharedPtr r = CHIntent::fromJson(QString::fromUtf8(c.json));
    // The lines below dereference r, so a null record has to end the test here; the remaining rows
    // are then not run.
    ASSERT_TRUE(r);
    // The top object has no key to take a class name from, so it gets the fixed name "anonymous".
    // Nested records are named after their key.
    EXPECT_EQ(r->className(), "anonymous");
    EXPECT_EQ(typeAndText(r, QString::fromUtf8(c.member)), c.expected);
  }
}

// Covers a record in a record and records in a list. Each list element takes its class name from
// the key of the list, "m", and has the record holding the list as its parent.
TEST(HIntentJsonRead, ChildrenKnowTheirParentAndClass) {
  HSharedPtr r = CHIntent::fromJson("{\"o\":{\"x\":true,\"p\":{\"q\":1}},\"m\":[{\"a\":1},{\"a\":2}]}");
  ASSERT_TRUE(r);
  bool ok = false;
  HSharedPtr o = r->getHIntent("o", ok);
  // Parents are compared by address, so this holds only if the child points at the very object r
  // refers to and not at a copy of it.
  EXPECT_EQ(o->parent(), r.data());
  EXPECT_EQ(o->getHIntent("p", ok)->parent(), o.data());
  EXPECT_EQ(o->getHIntent("p", ok)->className(), "p");
  for (const HSharedPtr& e : r->getHIntentList("m", ok)) {
    EXPECT_EQ(e->className(), "m");
    EXPECT_EQ(e->parent(), r.data());
  }
}

// A key that matches a registered class makes the reader start from that class instead of a plain
// record, and the JSON values then go over its defaults. The test needs the start-up registrations
// in testentities.cpp to be linked in.
TEST(HIntentJsonRead, KeyNamingARegisteredClassStartsFromItsDefaults) {
  HSharedPtr r = CHIntent::fromJson("{\"CTestChild\":{\"label\":\"x\",\"weight\":2}}");
  ASSERT_TRUE(r);
  bool ok = false;
  HSharedPtr c = r->getHIntent("CTestChild", ok);
  // A plain record could carry the class name "CTestChild" as well, so only the cast proves the
  // C++ type. It also gives null for a null c, which stops the test before c is used.
  ASSERT_NE(dynamic_cast<CTestChild*>(c.data()), nullptr);
  EXPECT_EQ(c->getString("label", ok), "x");
  // weight was declared double: the integer 2 is stored as the double 2.0.
  EXPECT_EQ(c->attributeType("weight"), QMetaType::Double);
  // The JSON does not mention h_id, so finding it shows that the record holds more than the two
  // members that were read.
  EXPECT_TRUE(c->hasAttribute("h_id"));
}

// Both texts are balanced and well formed, so the null result can come only from their depth.
// Objects and arrays are nested in separate texts because a limit on one kind would not prove a
// limit on the other.
TEST(HIntentJsonRead, DeepNestingGivesNullNotACrash) {
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "{\"a\":";
  deep += "1";
  for (int i = 0; i < 5000; ++i) deep += "}";
  EXPECT_TRUE(CHIntent::fromJson(QString::fromStdString(deep)).isNull());
  std::string arrays = "{\"a\":";
  for (int i = 0; i < 5000; ++i) arrays += "[";
  for (int i = 0; i < 5000; ++i) arrays += "]";
  arrays += "}";
  EXPECT_TRUE(CHIntent::fromJson(QString::fromStdString(arrays)).isNull());
}

// Gives a fresh record one attribute and compares the whole output. With a single attribute the
// result does not depend on the order in which members are written.
TEST(HIntentJsonWrite, SingleAttributeTexts) {
  struct Case {
    const char* name;
    std::function<void(CHIntent&)> set;
    const char* expected;
  };
  // The number rows fit %g with just enough digits to hold the value: 1e6 needs one digit and
  // turns into 1e+06, while 1234567 needs seven and stays plain. 2.0 is written as 2, so a plain
  // record reads it back as an integer. NaN has no JSON form and becomes null. Non-ASCII
  // characters and the solidus are written unescaped.
  const Case cases[] = {
      {"bool", [](CHIntent& r) { r.setBool("b", true); }, "{\"b\":true}"},
      {"negative", [](CHIntent& r) { r.setLongLong("i", qlonglong(-5)); }, "{\"i\":-5}"},
      {"64-bit", [](CHIntent& r) { r.setLongLong("i", qlonglong(1) << 40); }, "{\"i\":1099511627776}"},
      {"half", [](CHIntent& r) { r.setDouble("d", 0.5); }, "{\"d\":0.5}"},
      {"two", [](CHIntent& r) { r.setDouble("d", 2.0); }, "{\"d\":2}"},
      {"tiny", [](CHIntent& r) { r.setDouble("d", 0.00001); }, "{\"d\":1e-05}"},
      {"million", [](CHIntent& r) { r.setDouble("d", 1e6); }, "{\"d\":1e+06}"},
      {"seven digits", [](CHIntent& r) { r.setDouble("d", 1234567.0); }, "{\"d\":1234567}"},
      {"pi", [](CHIntent& r) { r.setDouble("d", 3.14159265); }, "{\"d\":3.14159265}"},
      {"nan", [](CHIntent& r) { r.setDouble("d", std::nan("")); }, "{\"d\":null}"},
      {"text", [](CHIntent& r) { r.setString("s", "a\"b\\c\n"); }, "{\"s\":\"a\\\"b\\\\c\\n\"}"},
      {"controls", [](CHIntent& r) { r.setString("s", QString("\x01\t\b\f\r\x1f")); },
       "{\"s\":\"\\u0001\\t\\b\\f\\r\\u001f\"}"},
      {"non-ascii and solidus", [](CHIntent& r) { r.setString("s", QString::fromUtf8("\xc3\xa4/")); },
       "{\"s\":\"\xc3\xa4/\"}"},
      {"name with quote", [](CHIntent& r) { r.setLongLong("a\"b", qlonglong(1)); }, "{\"a\\\"b\":1}"},
      {"user text null", [](CHIntent& r) { r.setString("s", "null"); }, "{\"s\":\"null\"}"},
      {"user text NULL", [](CHIntent& r) { r.setString("s", "NULL"); }, "{\"s\":\"NULL\"}"},
      {"texts",
       [](CHIntent& r) {
         r.setStringList("l", QStringList() << "a"
                                            << "\"");
       },
       "{\"l\":[\"a\",\"\\\"\"]}"},
      {"empty list", [](CHIntent& r) { r.setStringList("l", QStringList()); }, "{\"l\":[]}"},
      {"ints", [](CHIntent& r) { r.setIntList("l", IntList() << 1 << -2); }, "{\"l\":[1,-2]}"},
      {"doubles", [](CHIntent& r) { r.setDoubleList("l", DoubleList() << 0.5 << 2); }, "{\"l\":[0.5,2]}"},
      {"bools", [](CHIntent& r) { r.setBoolList("l", BoolList() << true << false); }, "{\"l\":[true,false]}"},
      {"child",
       [](CHIntent& r) {
         // c is gone once the lambda returns, and toJson runs after that, so this row depends on
         // setHIntent keeping a copy of the child.
         CHIntent c;
         c.setBool("x", true);
         r.setHIntent("o", &c, false);
       },
       "{\"o\":{\"x\":true}}"},
      {"empty child",
       [](CHIntent& r) {
         CHIntent c;
         r.setHIntent("o", &c, false);
       },
       "{\"o\":{}}"},
      {"child list",
       [](CHIntent& r) {
         // a and b live on the stack and must not be put under a shared pointer, which would
         // delete them. The clones are heap objects that the pointers can own.
         CHIntent a, b;
         a.setLongLong("a", qlonglong(1));
         r.setHIntentList("m", HIntentList() << HSharedPtr(a.clone()) << HSharedPtr(b.clone()), false);
       },
       "{\"m\":[{\"a\":1},{}]}"},
      {"reserved only", [](CHIntent& r) { r.enableActiveRecord(); }, "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CHIntent r;
    c.set(r);
    // The comparison is made on UTF-8 bytes because the expected texts are byte strings, as in the
    // row with \xc3\xa4.
    EXPECT_EQ(r.toJson().toUtf8().toStdString(), c.expected);
  }
}

// A JSON null is read as the text "null" with a mark on it, and the writer needs that mark to tell
// it from a text that a user happened to set to "null".
TEST(HIntentJsonWrite, OnlyNullsReadFromJsonAreWrittenAsNull) {
  HSharedPtr r = CHIntent::fromJson("{\"n\":null,\"t\":\"null\"}");
  ASSERT_TRUE(r);
  HSharedPtr n(new CHIntent());
  bool ok = false;
  // The value passes through a plain QString into another record, so the mark has to travel with
  // the string itself and not with the record it was read into.
  n->setString("n", r->getString("n", ok));
  EXPECT_EQ(n->toJson(), "{\"n\":null}");
  HSharedPtr t(new CHIntent());
  t->setString("t", r->getString("t", ok));
  EXPECT_EQ(t->toJson(), "{\"t\":\"null\"}");
  // A copy keeps the mark; a changed text loses it.
  CHIntent copy(*n);
  EXPECT_EQ(copy.toJson(), "{\"n\":null}");
  // The text goes from "null" to "nullx" and back to "null". It ends up equal in value but has
  // been edited, so it is written in quotes.
  QString changed = r->getString("n", ok);
  changed.append("x");
  changed.chop(1);
  n->setString("n", changed);
  EXPECT_EQ(n->toJson(), "{\"n\":\"null\"}");
}

TEST(HIntentJsonWrite, ReadWriteRoundTrip) {
  const char* text =
      "{\"a\":[{\"x\":1,\"y\":[\"p\",\"q\"]},{\"z\":{\"w\":-4.25}}],\"big\":123456789012345,"
      "\"n\":null,\"s\":\"\\u0007 tab\\t\",\"ints\":[1,2,3],\"reals\":[0.1,1e300]}";
  HSharedPtr r = CHIntent::fromJson(text);
  ASSERT_TRUE(r);
  // The second record is read from the writer's output and not from the original text, so the
  // checks below cover one full pass through writer and reader.
  HSharedPtr again = CHIntent::fromJson(r->toJson());
  ASSERT_TRUE(again);
  // Only the lengths are compared, which holds even when the two records list their members in a
  // different order.
  EXPECT_EQ(again->toJson().size(), r->toJson().size());
  // A member lost on the way shows up as "missing" for the second record and fails the comparison
  // under its own name.
  for (const QString& name : r->attributeNames()) {
    SCOPED_TRACE(name.toStdString());
    EXPECT_EQ(typeAndText(again, name), typeAndText(r, name));
  }
  bool ok = false;
  // typeAndText gives no more than the size of a record list, so the nested number is fetched by
  // hand. -4.25 has an exact binary form and can be compared with ==.
  EXPECT_EQ(again->hIntentListAt("a", 1, ok)->getHIntent("z", ok)->getDouble("w", ok), -4.25);
  EXPECT_EQ(again->getDoubleList("reals", ok), DoubleList() << 0.1 << 1e300);
}

// Builds a German locale in a scratch directory; the build has no installed locales.
class GermanLocale : public testing::Test {
 protected:
  // Builds the locale, points the C library at it and switches to it. A skip leaves SetUp early
  // and the test body does not run, but gtest still calls TearDown, which must therefore cope with
  // a locale that was not set.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // With LOCPATH set, glibc looks for a directory named after the locale, so the last part of
    // the path must equal the name given to setlocale.
    const QString target = dir_.path() + "/de_DE.UTF-8";
    int rc = QProcess::execute("localedef", QStringList() << "-i"
                                                          << "de_DE"
                                                          << "-f"
                                                          << "UTF-8" << target);
    // localedef returns 1 when it gave warnings but still wrote its output, so that counts as
    // built. Other results, including the negative ones QProcess returns when the program cannot
    // be started or crashes, skip the test.
    if (rc != 0 && rc != 1) GTEST_SKIP() << "localedef cannot build de_DE here";
    // This must come before setlocale, since glibc reads LOCPATH while it looks the locale up.
    setenv("LOCPATH", dir_.path().toLocal8Bit().constData(), 1);
    if (!setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 not loadable";
    ASSERT_EQ(std::string(localeconv()->decimal_point), ",");
  }
  void TearDown() override {
    // The locale belongs to the whole process, so it is put back for the tests that follow, while
    // the scratch directory still exists.
    setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
  }
  // As a member, the directory lasts through the test body and TearDown, and its files are removed
  // with the fixture object.
  QTemporaryDir dir_;
};

// A decimal comma would turn 0.5 into 0,5, which a JSON reader takes for two list elements.
// Writing and reading are both checked, under the C locale and then under the C++ global locale
// too.
TEST_F(GermanLocale, NumbersUseTheDecimalPoint) {
  char printed[32];
  snprintf(printed, sizeof printed, "%g", 0.5);
  ASSERT_STREQ(printed, "0,5");  // the process locale really is German
  CHIntent r;
  // 1234567 would show digit grouping if a German stream formatted it, and 3.25e-7 covers the
  // exponent form.
  r.setDoubleList("l", DoubleList() << 0.5 << 1234567.0 << 3.25e-7);
  EXPECT_EQ(r.toJson(), "{\"l\":[0.5,1234567,3.25e-07]}");
  // Both the C locale and the C++ global locale German.
  const std::locale previous = std::locale::global(std::locale("de_DE.UTF-8"));
  HSharedPtr back = CHIntent::fromJson("{\"d\":2.5,\"e\":-1.5e3}");
  EXPECT_EQ(r.toJson(), "{\"l\":[0.5,1234567,3.25e-07]}");
  // The global locale must still be the German one after a read and a write, so neither call may
  // leave another one behind.
  EXPECT_NE(std::locale().name(), "C");
  // Restored before the next ASSERT, because a failing ASSERT returns from the function at once
  // and would leave later tests with the German locale.
  std::locale::global(previous);
  ASSERT_TRUE(back);
  bool ok = false;
  EXPECT_EQ(back->getDouble("d", ok), 2.5);
  EXPECT_EQ(back->getDouble("e", ok), -1500.0);
}

// What the writer produces parses with python3's json module to the values we meant.
TEST(HIntentJsonWrite, PythonReadsTheSameValues) {
  // An independent parser can show mistakes that a round trip hides when our writer and reader
  // share them.
  CHIntent r;
  r.setString("quote\"name", "a\"b\\c\n\x01\x1f");
  r.setString("unicode", QString::fromUtf8("\xe2\x82\xac \xf0\x9f\x98\x80"));
  // This is 2^53 + 1, the first positive integer a double cannot hold. Passing through a double
  // would change it to 9007199254740992.
  r.setLongLong("big", qlonglong(9007199254740993LL));
  // The smallest 64-bit value is built by subtraction because the literal 9223372036854775808, to
  // which the minus sign would apply, does not fit a signed 64-bit type.
  r.setLongLong("neg", qlonglong(-9223372036854775807LL - 1));
  r.setDouble("pi", 3.14159265358979);
  r.setDouble("tiny", 1e-300);
  r.setDouble("third", 1.0 / 3.0);
  r.setBool("flag", false);
  r.setString("usernull", "null");
  HSharedPtr parsed = CHIntent::fromJson("{\"jsonnull\":null}");
  bool ok = false;
  // The marked null is obtained by reading one. Python must see None here but the string 'null'
  // for "usernull".
  r.setString("jsonnull", parsed->getString("jsonnull", ok));
  r.setStringList("texts", QStringList() << "x"
                                         << "\t");
  r.setIntList("ints", IntList() << 1 << (qlonglong(1) << 53));
  r.setDoubleList("reals", DoubleList() << 0.1 << 2.0);
  r.setBoolList("bools", BoolList() << true);
  CHIntent child;
  child.setString("k", "v");
  r.setHIntent("child", &child, false);
  r.setHIntentList("list", HIntentList() << HSharedPtr(child.clone()), false);
  // The expected dictionary has no entries for the reserved attributes this adds, so the
  // comparison also shows that the writer leaves them out.
  r.enableActiveRecord();

  const char* expected =
      "{'quote\"name': 'a\"b\\\\c\\n\\x01\\x1f', 'unicode': '\\u20ac \\U0001F600',"
      " 'big': 9007199254740993, 'neg': -9223372036854775808, 'pi': 3.14159265358979,"
      " 'tiny': 1e-300, 'third': 1.0/3.0, 'flag': False, 'usernull': 'null', 'jsonnull': None,"
      " 'texts': ['x', '\\t'], 'ints': [1, 2**53], 'reals': [0.1, 2], 'bools': [True],"
      " 'child': {'k': 'v'}, 'list': [{'k': 'v'}]}";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile file(dir.path() + "/out.json");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(r.toJson().toUtf8());
  // Closing flushes the buffered text, so the Python process finds the complete file.
  file.close();
  // The expected literal is pasted in for %1 and evaluated by Python. Comparing dictionaries
  // ignores the order of the keys.
  const QString script = QString(
                             "import json,sys\n"
                             "got = json.load(open(sys.argv[1], encoding='utf-8'))\n"
                             "want = %1\n"
                             "if got != want:\n"
                             "    print('got', got); print('want', want); sys.exit(1)\n")
                             .arg(QString::fromUtf8(expected));
  QProcess python;
  python.start("python3", QStringList() << "-c" << script << file.fileName());
  // This is false after 30 seconds, but also when python3 could not be started, so the test fails
  // on a machine without it.
  ASSERT_TRUE(python.waitForFinished(30000));
  // A mismatch exits with 1 after printing both values, and a parse error ends the script with a
  // traceback on stderr. Both streams are shown for that reason.
  EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardOutput().toStdString()
                                  << python.readAllStandardError().toStdString();
}

}  // namespace
