// CDeleteCertificateCommandExecutor: clears the stored certificate.
// This build carries its stand-in: it keeps what it was given and answers that the
// command is not available.
#pragma once

#include "standincommandexecutor.h"

class CRISAdapter;
class CRISInterface;

class CDeleteCertificateCommandExecutor : public CStandInCommandExecutor {
 public:
  CDeleteCertificateCommandExecutor(bool runByService, bool silent, CRISInterface* risInterface,
                                    CRISAdapter* risAdapter);
  ~CDeleteCertificateCommandExecutor() override;
};
