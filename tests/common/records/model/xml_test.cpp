// XML report files to records, and records to XML.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>

#include "hintent.h"
#include "testentities.h"

namespace {

// Gives each test a scratch directory and turns XML text into a file, since fromXmlFile takes a
// path. The directory and its files go away with the fixture.
class HIntentXml : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString write(const QByteArray& content) {
    // The counter gives report1.xml, report2.xml and so on, so several reads in one test do not
    // overwrite each other.
    const QString path = dir_.path() + QString("/report%1.xml").arg(++count_);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    // The QFile is closed and flushed when it goes out of scope here, so the caller can read the
    // complete file.
    return path;
  }
  HSharedPtr read(const QByteArray& content) { return CHIntent::fromXmlFile(write(content)); }
  QTemporaryDir dir_;
  int count_ = 0;
};

// The found flag is dropped, so this helper suits checks where the expected value itself shows
// that the attribute is there. Where an empty text is expected, the tests look at ok themselves.
QString text(const HSharedPtr& r, const char* name) {
  bool ok = false;
  return r->getString(name, ok);
}

// An empty path, a missing file and a directory cannot be read as a file, and each gives a null
// pointer.
TEST_F(HIntentXml, PathsThatGiveNull) {
  EXPECT_TRUE(CHIntent::fromXmlFile("").isNull());
  EXPECT_TRUE(CHIntent::fromXmlFile(dir_.path() + "/missing.xml").isNull());
  EXPECT_TRUE(CHIntent::fromXmlFile(dir_.path()).isNull());
}

TEST_F(HIntentXml, DocumentsThatGiveNull) {
  // Covers empty and blank input, a missing end tag, a wrong end tag, a prolog without an element
  // and a tag that is cut off.
  const char* documents[] = {
      "", "   \n", "<report><item>a</item>", "<report><item>a</report>", "<?xml version=\"1.0\"?>", "<a></a",
  };
  for (const char* d : documents) {
    SCOPED_TRACE(d);
    EXPECT_TRUE(read(d).isNull());
  }
}

// The top element has two forms. With XML attributes it becomes a record of its own name, holding
// each of them under name plus "__attr". With nothing but text it becomes an "anonymous" record
// with one attribute named after the element.
TEST_F(HIntentXml, AttributesOnlyAndTextOnlyTopElements) {
  HSharedPtr v = read("<version value=\"1.2\" revision=\"7\"/>");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->className(), "version");
  EXPECT_EQ(text(v, "value__attr"), "1.2");
  EXPECT_EQ(text(v, "revision__attr"), "7");
  // Just the two XML attributes are there; an element without text gets no entry for its text.
  EXPECT_EQ(v->attributeNames().size(), 2);

  HSharedPtr t = read("<status>Done &amp; dusted</status>");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->className(), "anonymous");
  EXPECT_EQ(text(t, "status"), "Done & dusted");

  HSharedPtr e = read("<status/>");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->className(), "anonymous");
  bool ok = false;
  QString empty = e->getString("status", ok);
  // An empty top element counts as empty text, and ok is what separates that from an attribute
  // that does not exist.
  EXPECT_TRUE(ok);
  EXPECT_TRUE(empty.isEmpty());
}

// Blank text between child elements is dropped when the parent has no XML attributes. When it has
// some, its character data is kept under the element name plus "__value".
TEST_F(HIntentXml, ChildrenTextsAndCharacterData) {
  HSharedPtr r = read("<r>\n  <a>x</a>\n  <b><![CDATA[<y>]]></b>\n</r>");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->className(), "r");
  EXPECT_EQ(text(r, "a"), "x");
  EXPECT_EQ(text(r, "b"), "<y>");
  EXPECT_EQ(r->attributeNames().size(), 2);

  HSharedPtr w = read("<r id=\"1\">\n  <a>x</a>\n</r>");
  ASSERT_TRUE(w);
  EXPECT_EQ(text(w, "id__attr"), "1");
  // The pieces around the child are joined: "\n  " before <a> and "\n" after it give "\n  \n". The
  // child's own text "x" is not part of it.
  EXPECT_EQ(text(w, "r__value"), "\n  \n");
}

// Uses three elements because the second turns the single value into a list, while the third has
// to join a list that already exists.
TEST_F(HIntentXml, RepeatedNamesBecomeLists) {
  HSharedPtr texts = read("<r><item>a</item><item>b</item><item>c</item></r>");
  ASSERT_TRUE(texts);
  bool ok = false;
  EXPECT_EQ(texts->getStringList("item", ok), QStringList() << "a"
                                                            << "b"
                                                            << "c");

  HSharedPtr records = read("<r><item n=\"1\"/><item n=\"2\"/><item n=\"3\"/></r>");
  ASSERT_TRUE(records);
  HIntentList list = records->getHIntentList("item", ok);
  ASSERT_EQ(list.size(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(list[i]->className(), "item");
    // The parent must be right for the first element as well, which was a single record before the
    // list was formed.
    EXPECT_EQ(list[i]->parent(), records.data());
    EXPECT_EQ(text(list[i], "n__attr"), QString::number(i + 1));
  }

  // The first occurrence decides the kind.
  HSharedPtr textAfterRecord = read("<r><i n=\"1\"/><i>t</i><i>u</i></r>");
  ASSERT_TRUE(textAfterRecord);
  // The record came first, so the two texts after it are left out. The attribute is a record list
  // even though one record is all it holds.
  EXPECT_EQ(textAfterRecord->listSize("i"), 1);
  EXPECT_EQ(textAfterRecord->attributeType("i"), g_hIntentListTypeId);
  HSharedPtr recordAfterText = read("<r><i>t</i><i n=\"1\">u</i></r>");
  ASSERT_TRUE(recordAfterText);
  // In the opposite order the list stays a text list, and the element with an XML attribute adds
  // only its text "u".
  EXPECT_EQ(recordAfterText->getStringList("i", ok), QStringList() << "t"
                                                                   << "u");
}

// An element inside another of the same name must not be mistaken for it when an end tag arrives.
// The rows differ in what stands between the end of the inner element and that of the outer one.
TEST_F(HIntentXml, SameNamedNestedElements) {
  struct Case {
    const char* name;
    const char* xml;
  };
  const Case cases[] = {
      {"blank between end tags", "<r><a k=\"1\"><a k=\"2\"/> </a><b>t</b></r>"},
      {"adjacent end tags", "<r><a k=\"1\"><a k=\"2\"/></a><b>t</b></r>"},
      {"sibling after inner", "<r><a k=\"1\"><a k=\"2\"/><c>z</c></a><b>t</b></r>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HSharedPtr r = read(c.xml);
    ASSERT_TRUE(r);
    bool ok = false;
    HSharedPtr outer = r->getHIntent("a", ok);
    ASSERT_TRUE(ok) << "outer element attached once, as a record";
    EXPECT_EQ(text(outer, "k__attr"), "1");
    HSharedPtr inner = outer->getHIntent("a", ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(text(inner, "k__attr"), "2");
    // b follows the outer end tag and so belongs to r. It would land elsewhere if the two ends
    // were mixed up.
    EXPECT_EQ(text(r, "b"), "t");
    // This matters for the third row, where c comes after the inner element has ended and belongs
    // to the outer one.
    EXPECT_FALSE(inner->hasAttribute("c"));
  }
  HSharedPtr top = read("<a k=\"1\"><a k=\"2\"/></a>");
  ASSERT_TRUE(top);
  EXPECT_EQ(text(top, "k__attr"), "1");
}

// Declarations, comments, a DOCTYPE and processing instructions leave no trace in the record.
// Namespace prefixes are cut from the names, and a second element after the top one is ignored.
TEST_F(HIntentXml, PrologBeforeTopElement) {
  const char* documents[] = {
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- generated --><r><a>x</a></r>",
      "<!DOCTYPE r>\n<r><a>x</a></r>",
      "<?xml-stylesheet href=\"s.xsl\"?><r><a>x</a></r>",
      "<r><!-- inside --><?pi x?><a>x</a></r><second/>",
      "<p:r xmlns:p=\"urn:x\" xmlns=\"urn:y\"><p:a>x</p:a></p:r>",
  };
  for (const char* d : documents) {
    SCOPED_TRACE(d);
    HSharedPtr r = read(d);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->className(), "r");
    EXPECT_EQ(text(r, "a"), "x");
    // Comparing the full list of names shows that the xmlns declarations do not turn into "__attr"
    // entries.
    EXPECT_EQ(r->attributeNames(), QStringList() << "a");
  }
}

// The tags are balanced, so the null result comes from the depth of 20000 levels alone.
TEST_F(HIntentXml, DeepNestingGivesNull) {
  QByteArray deep;
  for (int i = 0; i < 20000; ++i) deep += "<a>";
  for (int i = 0; i < 20000; ++i) deep += "</a>";
  EXPECT_TRUE(read(deep).isNull());
}

TEST_F(HIntentXml, AttributeFormatWritesAndReadsBack) {
  HSharedPtr r = read(
      "<bundle name=\"b\">\n  <item id=\"1\"><state>ok</state></item>\n  <item id=\"2\"/>\n"
      "  <tag>x</tag><tag>y</tag>\n</bundle>");
  ASSERT_TRUE(r);
  // True picks the format that turns "__attr" members back into XML attributes, the form
  // fromXmlText reads. False, used further down, picks the Member format.
  const QString xml = r->toXml(true);
  EXPECT_FALSE(xml.startsWith("<?xml"));
  HSharedPtr again = CHIntent::fromXmlText(xml);
  ASSERT_TRUE(again) << xml.toStdString();
  bool ok = false;
  EXPECT_EQ(text(again, "name__attr"), "b");
  EXPECT_EQ(again->getStringList("tag", ok), QStringList() << "x"
                                                           << "y");
  ASSERT_EQ(again->listSize("item"), 2);

  CHIntent single("version");
  single.setString("value__attr", "1 & <2>");
  // The suffix "__attr" is cut from the name, and the markup characters in the value are escaped.
  // The output begins with a line break.
  EXPECT_EQ(single.toXml(true).toStdString(), "\n<version value=\"1 &amp; &lt;2&gt;\"/>");
  CHIntent numbers("n");
  // 1234567 must be written in full; six significant digits would give 1.23457e+06.
  numbers.setDouble("d", 1234567.0);
  EXPECT_EQ(numbers.toXml(true).toStdString(), "\n<n>\n  <d>1234567</d>\n</n>");
}

// The Member format stores the type next to each name, so an otherwise empty record gets its types
// back without a registered class. Unlike the JSON text, it carries the reserved attributes too.
TEST(HIntentXmlMember, RoundTripKeepsTypes) {
  CHIntent r("CTestThing");
  r.setLongLong("i", qlonglong(1) << 40);
  r.setBool("b", true);
  r.setDouble("d", 0.1);
  // "]]>" is the end mark of a CDATA section, so this text would be cut short if it were put into
  // one unchanged.
  r.setString("s", "a]]>b <c>");
  // The empty second text must come back as an element of its own and not vanish from the list.
  r.setStringList("l", QStringList() << "x"
                                     << "");
  r.setIntList("il", IntList() << -1 << 2);
  r.setDoubleList("dl", DoubleList() << 2.5);
  r.setBoolList("bl", BoolList() << false << true);
  CHIntent child("Kid");
  child.setString("k", "v");
  r.setHIntent("c", &child, false);
  r.setHIntentList("cl", HIntentList() << HSharedPtr(child.clone()) << HSharedPtr(child.clone()), false);
  r.enableActiveRecord();

  HSharedPtr back = CHIntent::fromXmlMemberText(r.toXml(false));
  ASSERT_TRUE(back) << r.toXml(false).toStdString();
  EXPECT_EQ(back->className(), "CTestThing");
  QStringList names = back->attributeNames(), expected = r.attributeNames();
  // Both lists are sorted, so the comparison does not depend on the order of the attributes.
  names.sort();
  expected.sort();
  EXPECT_EQ(names, expected);
  for (const QString& name : expected) {
    SCOPED_TRACE(name.toStdString());
    EXPECT_EQ(back->attributeType(name), r.attributeType(name));
  }
  bool ok = false;
  EXPECT_EQ(back->getLongLong("i", ok), qlonglong(1) << 40);
  EXPECT_EQ(back->getDouble("d", ok), 0.1);
  EXPECT_EQ(back->getString("s", ok), "a]]>b <c>");
  EXPECT_EQ(back->getStringList("l", ok), QStringList() << "x"
                                                        << "");
  EXPECT_EQ(back->getIntList("il", ok), IntList() << -1 << 2);
  EXPECT_EQ(back->getBoolList("bl", ok), BoolList() << false << true);
  EXPECT_EQ(back->getHIntent("c", ok)->getString("k", ok), "v");
  EXPECT_EQ(back->listSize("cl"), 2);
  EXPECT_EQ(back->getLongLong("h_id", ok), -1);
}

// For a bool, "True" and a number other than 0 count as true. A number that cannot be parsed and a
// record of type "NULL" leave their member out, and a "NULL" record at the top gives a null
// pointer.
TEST(HIntentXmlMember, BoolTextsAndNullRecords) {
  HSharedPtr r = CHIntent::fromXmlMemberText(
      "<CHIntent CType=\"X\"><Member Name=\"t\" Type=\"Bool\">True</Member>"
      "<Member Name=\"z\" Type=\"Bool\">0</Member><Member Name=\"two\" Type=\"Bool\">2</Member>"
      "<Member Name=\"bad\" Type=\"LongLong\">x</Member>"
      "<Member Name=\"n\" Type=\"CHIntent\"><CHIntent CType=\"NULL\"/></Member></CHIntent>");
  ASSERT_TRUE(r);
  bool ok = false;
  EXPECT_TRUE(r->getBool("t", ok));
  EXPECT_FALSE(r->getBool("z", ok));
  EXPECT_TRUE(r->getBool("two", ok));
  EXPECT_FALSE(r->hasAttribute("bad"));
  EXPECT_FALSE(r->hasAttribute("n"));
  EXPECT_TRUE(CHIntent::fromXmlMemberText("  \n ").isNull());
  EXPECT_TRUE(CHIntent::fromXmlMemberText("<CHIntent CType=\"NULL\"/>").isNull());
}

// An element named after a registered class starts from that class, and its texts are converted to
// the declared types: "12" becomes the integer 12 and "1" the bool true. Names without a
// declaration, such as v, stay texts.
TEST(HIntentXmlTyped, RegisteredClassesStartFromDefaults) {
  HSharedPtr r = CHIntent::fromXmlTypedText(
      "<top><CTestParent><name>n</name><count>12</count><enabled>1</enabled></CTestParent>"
      "<v>a</v><v>b</v></top>");
  ASSERT_TRUE(r);
  bool ok = false;
  HSharedPtr p = r->getHIntent("CTestParent", ok);
  ASSERT_NE(dynamic_cast<CTestParent*>(p.data()), nullptr);
  // A text that meets an existing text attribute adds to it, as repeated names do.
  EXPECT_EQ(p->getStringList("name", ok), QStringList() << ""
                                                        << "n");
  EXPECT_EQ(p->attributeType("count"), QMetaType::LongLong);
  EXPECT_EQ(p->getLongLong("count", ok), 12);
  EXPECT_TRUE(p->getBool("enabled", ok));
  EXPECT_EQ(r->getStringList("v", ok), QStringList() << "a"
                                                     << "b");
  EXPECT_TRUE(CHIntent::fromXmlTypedText("").isNull());
}

}  // namespace
