// CAddCertificateCommandExecutor: stores a controller client certificate.
// This build carries its stand-in: it keeps what it was given and answers that the
// command is not available.
#pragma once

#include "standincommandexecutor.h"

class CRISAdapter;
class CRISInterface;

class CAddCertificateCommandExecutor : public CStandInCommandExecutor {
 public:
  CAddCertificateCommandExecutor(bool runByService, bool silent, CRISInterface* risInterface,
                                 CRISAdapter* risAdapter, const QList<HSharedPtr>& parameters);
  ~CAddCertificateCommandExecutor() override;
};
