// Entity classes that exist only in the test binaries: a persistent parent with a child
// record and a child list, a persistent child, and a plain (not persistent) entity.
#pragma once

#include "hintentinheritor.h"

class CTestChild : public CHIntentInheritor {
 public:
  CTestChild();
  CTestChild(const CTestChild& source);
  ~CTestChild() override;
  CHIntent* clone() const override;
  CHIntent* create() const override;
};

class CTestParent : public CHIntentInheritor {
 public:
  CTestParent();
  CTestParent(const CTestParent& source);
  ~CTestParent() override;
  CHIntent* clone() const override;
  CHIntent* create() const override;
};

class CTestPlain : public CHIntentInheritor {
 public:
  CTestPlain();
  CTestPlain(const CTestPlain& source);
  ~CTestPlain() override;
  CHIntent* clone() const override;
  CHIntent* create() const override;
};

// A class registered with no attributes at all.
class CTestEmpty : public CHIntentInheritor {
 public:
  CTestEmpty();
  CTestEmpty(const CTestEmpty& source);
  ~CTestEmpty() override;
  CHIntent* clone() const override;
  CHIntent* create() const override;
};
