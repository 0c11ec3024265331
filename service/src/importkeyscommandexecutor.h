// CImportKeysCommandExecutor: imports public keys.
// This build carries its stand-in: it keeps what it was given and answers that the
// command is not available.
#pragma once

#include "standincommandexecutor.h"

class CRISInterface;
class CSecurityUtility;

class CImportKeysCommandExecutor : public CStandInCommandExecutor {
 public:
  CImportKeysCommandExecutor(bool runByService, bool silent, CRISInterface* risInterface,
                             QSharedPointer<CSecurityUtility> securityUtility,
                             const QList<HSharedPtr>& parameters);
  ~CImportKeysCommandExecutor() override;
};
