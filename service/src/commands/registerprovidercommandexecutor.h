// CRegisterProviderCommandExecutor: forces the product's provider registration on the
// controller; the deploy-finish chain holds one as a step.
#pragma once

#include "commandexecutor.h"

class CRISAdapter;

class CRegisterProviderCommandExecutor : public CCommandExecutor {
 public:
  CRegisterProviderCommandExecutor(bool runByService, bool silent, CRISAdapter* risAdapter,
                                   CRISInterface* risInterface);
  ~CRegisterProviderCommandExecutor() override;

  // 0; a failed registration throws std::runtime_error.
  int execute() override;
  bool isCommandAllowed() override;

 private:
  CRISAdapter* m_risadapter;  // borrowed
};
