// The test entity classes and their start-up registrations.
#include "testentities.h"

#include "testentityregistration.h"

// Setting the defaults also declares the names and types that validateForSave and the readers go
// by. Because weight starts as 0.0, an integer 2 from JSON is stored as 2.0.
CTestChild::CTestChild() {
  setClassName("CTestChild");
  setString("label", QString(""));
  setDouble("weight", 0.0);
  enableActiveRecord();
}
// The defaults are not set again here, so clone() keeps the current values, while create() starts
// from the defaults. Both return a new object that the caller owns.
CTestChild::CTestChild(const CTestChild& source) : CHIntentInheritor(source) {}
CTestChild::~CTestChild() = default;
CHIntent* CTestChild::clone() const { return new CTestChild(*this); }
CHIntent* CTestChild::create() const { return new CTestChild(); }

CTestParent::CTestParent() {
  setClassName("CTestParent");
  setString("name", QString(""));
  setLongLong("count", qlonglong(0));
  setBool("enabled", false);
  CTestChild child;
  setHIntent("child", &child, false);
  // The empty list declares "children" as a record list, so the prototype knows the name before
  // there are elements.
  setHIntentList("children", HIntentList(), false);
  enableActiveRecord();
}
CTestParent::CTestParent(const CTestParent& source) : CHIntentInheritor(source) {}
CTestParent::~CTestParent() = default;
CHIntent* CTestParent::clone() const { return new CTestParent(*this); }
CHIntent* CTestParent::create() const { return new CTestParent(); }

// There is no enableActiveRecord call here, which is what makes this entity a plain one.
CTestPlain::CTestPlain() {
  setClassName("CTestPlain");
  setString("note", QString(""));
  setBool("flag", false);
}
CTestPlain::CTestPlain(const CTestPlain& source) : CHIntentInheritor(source) {}
CTestPlain::~CTestPlain() = default;
CHIntent* CTestPlain::clone() const { return new CTestPlain(*this); }
CHIntent* CTestPlain::create() const { return new CTestPlain(); }

CTestEmpty::CTestEmpty() { setClassName("CTestEmpty"); }
CTestEmpty::CTestEmpty(const CTestEmpty& source) : CHIntentInheritor(source) {}
CTestEmpty::~CTestEmpty() = default;
CHIntent* CTestEmpty::clone() const { return new CTestEmpty(*this); }
CHIntent* CTestEmpty::create() const { return new CTestEmpty(); }

namespace {
using quilltest::TestEntityRegistration;
// Objects in one file are constructed from top to bottom before the tests run, so g_child comes
// before g_duplicate and its prototype is the one that stays.
const TestEntityRegistration<CTestChild> g_child("CTestChild");
const TestEntityRegistration<CTestParent> g_parent("CTestParent");
const TestEntityRegistration<CTestPlain> g_plain("CTestPlain");
const TestEntityRegistration<CTestEmpty> g_empty("CTestEmpty");
// A second registration under a taken name: the first prototype stays.
const TestEntityRegistration<CTestPlain> g_duplicate("CTestChild");
// A prototype whose own class name differs from the name it is registered under.
const TestEntityRegistration<CTestPlain> g_alias("CTestAlias");
}  // namespace
