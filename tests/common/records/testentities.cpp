// The test entity classes and their start-up registrations.
#include "testentities.h"

// Sets up small record classes whose constructors name the class and its default attributes;
// CTestChild and CTestParent also call enableActiveRecord(). clone() copies an object, while
// create() starts again from the defaults. Registration objects at the end each build one
// prototype, keep it and hand it to CHIntent::registerClass, two of them under a name that is not
// the prototype's own.
CTestChild::CTestChild() {
  setClassName("CTestChild");
  setString("label", QString(""));
  setDouble("weight", 0.0);
  enableActiveRecord();
}
// The base must be named here: a hand-written copy constructor that leaves it out
// default-constructs the base, and the copy would lose the source's state.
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
  setHIntentList("children", HIntentList(), false);
  enableActiveRecord();
}
CTestParent::CTestParent(const CTestParent& source) : CHIntentInheritor(source) {}
CTestParent::~CTestParent() = default;
CHIntent* CTestParent::clone() const { return new CTestParent(*this); }
CHIntent* CTestParent::create() const { return new CTestParent(); }

CTestPlain::CTestPlain() {
  setClassName("CTestPlain");
  setString("note", QString(""));
  setBool("flag", false);
}
CTestPlain::CTestPlain(const CTestPlain& source) : CHIntentInheritor(source) {}
CTestPlain::~CTestPlain() = default;
CHIntent* CTestPlain::clone() const { return new CTestPlain(*this); }
CHIntent* CTestPlain::create() const { return new CTestPlain(); }

// The smallest case, a class name without any attribute set.
CTestEmpty::CTestEmpty() { setClassName("CTestEmpty"); }
CTestEmpty::CTestEmpty(const CTestEmpty& source) : CHIntentInheritor(source) {}
CTestEmpty::~CTestEmpty() = default;
CHIntent* CTestEmpty::clone() const { return new CTestEmpty(*this); }
CHIntent* CTestEmpty::create() const { return new CTestEmpty(); }

namespace {
// Static holders, as the product's entity files have them.
template <typename T>
struct Registration {
  explicit Registration(const char* name) : prototype(new T()) {
    CHIntent::registerClass(QString::fromLatin1(name), prototype);
  }
  // Shares ownership of the prototype, which therefore lives at least as long as this static
  // holder.
  HSharedPtr prototype;
};
// Objects in one file are initialised in the order written, so CTestChild takes its name before
// g_duplicate asks for it. Moving g_duplicate up would swap the prototype behind "CTestChild".
const Registration<CTestChild> g_child("CTestChild");
const Registration<CTestParent> g_parent("CTestParent");
const Registration<CTestPlain> g_plain("CTestPlain");
const Registration<CTestEmpty> g_empty("CTestEmpty");
// A second registration under a taken name: the first prototype stays.
const Registration<CTestPlain> g_duplicate("CTestChild");
// A prototype whose own class name differs from the name it is registered under.
const Registration<CTestPlain> g_alias("CTestAlias");
}  // namespace
