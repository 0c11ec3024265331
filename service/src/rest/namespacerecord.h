// The common shape of the name-space record classes: a record whose class name is its
// type's, copied from any record and cloned and created as its own type.
#pragma once

#include "hintentinheritor.h"

template <typename T>
class CNameSpaceRecord : public CHIntentInheritor {
 public:
  explicit CNameSpaceRecord(const char* className) { setClassName(QLatin1String(className)); }
  // A deep copy of any record, whatever its class.
  explicit CNameSpaceRecord(const CHIntent& source) : CHIntentInheritor(source) {}

  CHIntent* clone() const override { return new T(static_cast<const CHIntent&>(*this)); }
  CHIntent* create() const override { return new T(); }
};
