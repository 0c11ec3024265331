// Class registry, entity base and save validation.
#include <gtest/gtest.h>

#include <QTextCodec>
#include <cstdio>
#include <functional>

#include "hintent.h"
#include "testentities.h"

namespace {

// Runs validateForSave and returns what it printed.
bool validate(const CHIntent& record, std::string& printed) {
  // gtest allows one stdout capture at a time, so the capture is ended below before the function
  // returns its result.
  testing::internal::CaptureStdout();
  bool result = record.validateForSave();
  // Pushes out text still held in the stdio buffer, so that it belongs to this capture.
  fflush(stdout);
  printed = testing::internal::GetCapturedStdout();
  return result;
}

// Passing false makes createObject return null for an unregistered name instead of a plain record,
// so a mistyped class name cannot go unnoticed. The shared pointer takes over the new object.
HSharedPtr make(const char* className) { return HSharedPtr(CHIntent::createObject(className, false)); }

// Reads the state that the registrations in testentities.cpp left behind before the tests started.
// Class names are matched with their case.
TEST(HIntentRegistry, FirstRegistrationWinsAndPreparesTheProcess) {
  EXPECT_TRUE(CHIntent::isClassRegistered("CTestChild"));
  EXPECT_FALSE(CHIntent::isClassRegistered("ctestchild"));
  HSharedPtr child = make("CTestChild");
  ASSERT_TRUE(child);
  EXPECT_NE(dynamic_cast<CTestChild*>(child.data()), nullptr);
  EXPECT_EQ(CHIntent::registeredPrototype("CTestChild")->className(), "CTestChild");
  EXPECT_TRUE(CHIntent::registeredPrototype("Nope").isNull());
  // Nothing in this test sets the codec, so it must already be in place when the body starts.
  EXPECT_EQ(QTextCodec::codecForLocale()->name(), "UTF-8");
  // The names are sorted because the test does not count on an order of the registry. Six
  // registrations give five names, since "CTestChild" was used twice. An entity registered in
  // addition has to be added to this list.
  QStringList names;
  for (const auto& entry : CHIntent::registryEntries()) names << entry.first;
  names.sort();
  EXPECT_EQ(names, QStringList() << "CTestAlias"
                                 << "CTestChild"
                                 << "CTestEmpty"
                                 << "CTestParent"
                                 << "CTestPlain");
}

TEST(HIntentRegistry, CreateObject) {
  // With true, an unknown class name gives a plain record that carries the name and has no
  // attributes; with false it gives null.
  HSharedPtr plain(CHIntent::createObject("Unknown", true));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->className(), "Unknown");
  EXPECT_TRUE(plain->attributeNames().isEmpty());
  EXPECT_EQ(CHIntent::createObject("Unknown", false), nullptr);

  HSharedPtr parent = make("CTestParent");
  ASSERT_TRUE(parent);
  EXPECT_EQ(parent->className(), "CTestParent");
  bool ok = false;
  // The constructor of CTestParent sets neither h_id nor update_at by name; they are reserved
  // attributes that come with being an active record. -1 is the h_id of a fresh one.
  EXPECT_EQ(parent->getLongLong("h_id", ok), -1);
  EXPECT_TRUE(parent->hasAttribute("update_at"));
  EXPECT_TRUE(parent->getHIntent("child", ok));
  EXPECT_NE(dynamic_cast<CTestParent*>(parent.data()), nullptr);
}

// Builds a record per row, validates it and compares the result together with the exact printed
// text.
TEST(HIntentValidate, Messages) {
  struct Case {
    const char* name;
    std::function<HSharedPtr()> build;
    bool expected;
    std::string printed;
  };
  // A record is measured against the prototype registered under its class name. Replacing "label"
  // by "other" keeps the number of attributes equal, and the message then names the attribute that
  // was not found. Giving "label" another type passes. The one-attribute record of CTestEmpty is
  // refused without any message.
  const Case cases[] = {
      {"fresh entity with new values",
       [] {
         HSharedPtr r = make("CTestParent");
         r->setString("name", "n");
         r->setLongLong("count", 3);
         return r;
       },
       true, ""},
      {"unregistered class", [] { return HSharedPtr(new CHIntent("anonymous")); }, false,
       "Save failed : class anonymous is not registered with CHIntent\n"},
      {"retyped attribute passes",
       [] {
         HSharedPtr r = make("CTestChild");
         // Removing the attribute first drops its declared text type, so the new value is stored
         // as an integer.
         r->removeAttribute("label");
         r->setLongLong("label", 5);
         return r;
       },
       true, ""},
      {"one removed one added",
       [] {
         HSharedPtr r = make("CTestChild");
         r->removeAttribute("label");
         r->setString("other", "x");
         return r;
       },
       false,
       "Save failed : CTestChild registered member label type is different from the saving member type\n"},
      {"unregistered child record",
       [] {
         // The parent itself has the right attribute names. It fails because validation goes down
         // into the child, and the message names the child's class.
         HSharedPtr r = make("CTestParent");
         r->removeAttribute("child");
         r->setHIntent("child", HSharedPtr(new CHIntent("anonymous")), false);
         return r;
       },
       false, "Save failed : class anonymous is not registered with CHIntent\n"},
      {"empty prototype, empty record", [] { return make("CTestEmpty"); }, true, ""},
      {"empty prototype, one attribute",
       [] {
         HSharedPtr r = make("CTestEmpty");
         r->setString("x", "y");
         return r;
       },
       false, ""},
      {"prototype of another class name", [] { return HSharedPtr(new CHIntent("CTestAlias")); }, false,
       "Save failed : Original class name CTestPlain is different from the registered class name "
       "CTestAlias\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string printed;
    HSharedPtr r = c.build();
    EXPECT_EQ(validate(*r, printed), c.expected);
    EXPECT_EQ(printed, c.printed);
  }
}

TEST(HIntentValidate, DuplicateNameKeepsFirstPrototype) {
  // "CTestChild" was registered twice; the second (a CTestPlain) was ignored.
  HSharedPtr proto = CHIntent::registeredPrototype("CTestChild");
  // The cast tells the two prototypes apart: the ignored CTestPlain would give null here.
  EXPECT_NE(dynamic_cast<CTestChild*>(proto.data()), nullptr);
}

TEST(HIntentValidate, ExtraAttributeShowsBothLists) {
  HSharedPtr r = make("CTestChild");
  r->setString("extra", "x");
  std::string printed;
  EXPECT_FALSE(validate(*r, printed));
  // Searching backwards from position 0 can match only at the very start, so this is a "starts
  // with" check.
  EXPECT_EQ(printed.rfind("Save failed : Original registered members list:\n ", 0), 0u) << printed;
  const size_t current = printed.find(" \n Current saveing members list: \n ");
  ASSERT_NE(current, std::string::npos);
  // Names come in attribute-table order, so "extra" may open the current list.
  EXPECT_EQ(printed.find("extra"), printed.find("extra", current));
  // Needed next to the comparison above, which would also hold if "extra" were in neither list,
  // because both searches would then return npos.
  EXPECT_NE(printed.find("extra", current), std::string::npos);
}

// Validates three parents: one with an unsaveable element of the right class, one with an element
// of another class, and one whose elements are fine.
TEST(HIntentValidate, ChildListElements) {
  HSharedPtr good = make("CTestChild");
  HSharedPtr bad = make("CTestChild");
  bad->setString("extra", "x");
  HSharedPtr foreign(new CTestPlain());
  // The foreign record has an unregistered attribute too, yet the parent must still report the
  // class mismatch.
  foreign->setString("extra", "y");

  HSharedPtr sameClass = make("CTestParent");
  sameClass->setHIntentList("children", HIntentList() << good << bad << good, false);
  std::string printed;
  // An element that cannot be saved fails its parent, whatever its class.
  EXPECT_FALSE(validate(*sameClass, printed));
  EXPECT_NE(printed.find("Current saveing members list"), std::string::npos);
  // The elements here share one class, so the failure must not be reported as a mismatch.
  EXPECT_EQ(printed.find("mismatched"), std::string::npos);

  HSharedPtr mixed = make("CTestParent");
  mixed->setHIntentList("children", HIntentList() << good << foreign, false);
  EXPECT_FALSE(validate(*mixed, printed));
  EXPECT_NE(printed.find("Save failed : HIntent array children has mismatched objects. Array start with = "),
            std::string::npos)
      << printed;
  // Indexes count from 0. The element at 0 sets the class the others must match, and foreign is
  // the second element, which gives 1.
  EXPECT_NE(printed.find(" at index 1\n"), std::string::npos);

  HSharedPtr fine = make("CTestParent");
  fine->setHIntentList("children", HIntentList() << good << good, false);
  EXPECT_TRUE(validate(*fine, printed));
}

}  // namespace
