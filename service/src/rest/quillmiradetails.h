// CQUILLMiraDetails: the one persistent record of the product, the stored connection
// details of the controller ("localmira") and the product version that wrote them.
#pragma once

#include "hintentinheritor.h"

class CQUILLMiraDetails : public CHIntentInheritor {
 public:
  CQUILLMiraDetails();
  explicit CQUILLMiraDetails(const CHIntent& source);
  CQUILLMiraDetails(const CQUILLMiraDetails& source);
  ~CQUILLMiraDetails() override;

  CHIntent* clone() const override;
  CHIntent* create() const override;

  // Makes the prototype and registers it under the class name; run before main.
  static void registerClass(const QString& className);
};
