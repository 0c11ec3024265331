// The store tests' entity classes and their start-up registrations.
#include "storeentities.h"

#include "testentityregistration.h"

// Builds record classes whose constructors name the class, give each attribute its type and
// default and, except in CStorePlain, end with enableActiveRecord(). One macro writes the same
// clone() and create() for all of them. Objects at the end of the file register each class under
// its name at start-up, which lets the tests' helpers make records by name alone.
CStoreLeaf::CStoreLeaf() {
  setClassName("CStoreLeaf");
  setString("note", QString(""));
  enableActiveRecord();
}

CStoreChild::CStoreChild() {
  setClassName("CStoreChild");
  setString("label", QString(""));
  setDouble("weight", 0.0);
  setHIntentList("leaves", HIntentList(), false);
  enableActiveRecord();
}

CStoreParent::CStoreParent() {
  setClassName("CStoreParent");
  setString("name", QString(""));
  setLongLong("count", qlonglong(0));
  setBool("enabled", false);
  setDouble("ratio", 0.0);
  setStringList("tags", QStringList());
  setIntList("numbers", IntList());
  setDoubleList("weights", DoubleList());
  setBoolList("flags", BoolList());
  CStoreChild child;
  setHIntent("child", &child, false);
  setHIntentList("children", HIntentList(), false);
  enableActiveRecord();
}

CStoreNames::CStoreNames() {
  setClassName("CStoreNames");
  setString("a_b", QString(""));
  setString("ab", QString(""));
  setLongLong("id", qlonglong(0));
  enableActiveRecord();
}

CStoreGrown::CStoreGrown() {
  setClassName("CStoreGrown");
  setString("first", QString(""));
  // The three added attributes have defaults other than an empty text, false or 0, so a value that
  // comes from the default can be told from a blank one.
  setString("addedtext", QString("new default"));
  setBool("addedflag", true);
  setLongLong("addednumber", qlonglong(7));
  enableActiveRecord();
}

CStorePlain::CStorePlain() {
  setClassName("CStorePlain");
  setString("note", QString(""));
}

CStoreHolder::CStoreHolder() {
  setClassName("CStoreHolder");
  setString("name", QString(""));
  HSharedPtr child(CHIntent::createObject("CStoreChild", false));
  // The new label makes this default child differ from the one CStoreChild's own constructor
  // gives, whose label is empty.
  child->setString("label", "made by the holder");
  setHIntent("child", child, false);
  enableActiveRecord();
}

// clone() carries over the current state through the copy constructor, while create() ignores it
// and starts from the constructor's defaults.
#define QUILL_TEST_ENTITY_COPY(Name)                        \
  CHIntent* Name::clone() const { return new Name(*this); } \
  CHIntent* Name::create() const { return new Name(); }
QUILL_TEST_ENTITY_COPY(CStoreLeaf)
QUILL_TEST_ENTITY_COPY(CStoreChild)
QUILL_TEST_ENTITY_COPY(CStoreParent)
QUILL_TEST_ENTITY_COPY(CStoreNames)
QUILL_TEST_ENTITY_COPY(CStoreGrown)
QUILL_TEST_ENTITY_COPY(CStorePlain)
QUILL_TEST_ENTITY_COPY(CStoreHolder)

namespace {
using quilltest::TestEntityRegistration;
const TestEntityRegistration<CStoreLeaf> g_leaf("CStoreLeaf");
const TestEntityRegistration<CStoreChild> g_child("CStoreChild");
const TestEntityRegistration<CStoreParent> g_parent("CStoreParent");
const TestEntityRegistration<CStoreNames> g_names("CStoreNames");
const TestEntityRegistration<CStoreGrown> g_grown("CStoreGrown");
const TestEntityRegistration<CStorePlain> g_plain("CStorePlain");
// Keep this after g_child: CStoreHolder's constructor asks for a "CStoreChild" by name, and
// objects in one file are initialised in the order written.
const TestEntityRegistration<CStoreHolder> g_holder("CStoreHolder");
}  // namespace
