// CVersionCommandExecutor: answers VERSION with the product version, alone in the short
// form.
#pragma once

#include "commandexecutor.h"

class CVersionCommandExecutor : public CCommandExecutor {
 public:
  CVersionCommandExecutor(bool runByService, bool silent, CRISInterface* risInterface, bool shortForm);
  ~CVersionCommandExecutor() override;

  int execute() override;
  bool isCommandAllowed() override;

  bool isShortForm() const { return m_shortForm; }

 private:
  bool m_shortForm;
};
