// Entity classes of the store tests only: a persistent parent holding every value type,
// a child record and a child list, children with leaves of their own, and a few more.
#pragma once

#include "hintentinheritor.h"

#define QUILL_TEST_ENTITY(Name)           \
  class Name : public CHIntentInheritor { \
   public:                                \
    Name();                               \
    Name(const Name& source) = default;   \
    ~Name() override = default;           \
    CHIntent* clone() const override;     \
    CHIntent* create() const override;    \
  };

QUILL_TEST_ENTITY(CStoreLeaf)    // note
QUILL_TEST_ENTITY(CStoreChild)   // label, weight, leaves (child list of CStoreLeaf)
QUILL_TEST_ENTITY(CStoreParent)  // every scalar and list type, child, children
QUILL_TEST_ENTITY(CStoreNames)   // a_b and ab (names that differ only in "_"), id
QUILL_TEST_ENTITY(CStoreGrown)   // first, then attributes an older table lacks
QUILL_TEST_ENTITY(CStorePlain)   // not persistent
QUILL_TEST_ENTITY(CStoreHolder)  // name, child: a default child unlike a new CStoreChild

#undef QUILL_TEST_ENTITY
