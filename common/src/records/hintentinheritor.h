// CHIntentInheritor: the abstract base of every entity class that the class registry
// knows; an entity makes its own instances through clone and create.
#pragma once

#include "hintent.h"

class CHIntentInheritor : public CHIntent {
 public:
  CHIntentInheritor();
  explicit CHIntentInheritor(const QString& className);
  explicit CHIntentInheritor(const CHIntent& source);
  ~CHIntentInheritor() override;

  CHIntent* clone() const override = 0;
  CHIntent* create() const override = 0;
};
