// CDeleteCertificateCommandExecutor: the clearcertificate command, which removes the
// stored controller client certificate, its key path and the key's password.
#pragma once

#include "commandexecutor.h"

class CRISAdapter;
class CRISInterface;

class CDeleteCertificateCommandExecutor : public CCommandExecutor {
 public:
  CDeleteCertificateCommandExecutor(bool runByService, bool silent, CRISInterface* risInterface,
                                    CRISAdapter* adapter);
  ~CDeleteCertificateCommandExecutor() override;

  // 0 when the stored certificate details were removed, else 1.
  int execute() override;
  bool isCommandAllowed() override;

 private:
  CRISAdapter* m_adapter;  // borrowed
};
