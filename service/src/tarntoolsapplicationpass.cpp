// The automatic pass and the initialisation are not part of this build yet: each
// operation that has a result answers 1, so nothing reports success for work not done.
#include "tarntoolsapplication.h"

void CTARNTOOLSApplication::runAutoMode() {}

int CTARNTOOLSApplication::initialiseService(bool) { return 1; }

int CTARNTOOLSApplication::recoverInitialisation() { return 1; }

int CTARNTOOLSApplication::autoDeploy() { return 1; }

int CTARNTOOLSApplication::importSettingsFromBackup(bool, CRISInterface*, CRISAdapter*, bool, const QString&,
                                                    bool) {
  return 1;
}

int CTARNTOOLSApplication::restoreInstallingSettingsBackup(bool, CRISInterface*, CRISAdapter*, bool) {
  return 1;
}

int CTARNTOOLSApplication::runMiraQueuedUpdate(bool, CRISInterface*, CRISAdapter*, bool, const QString&) {
  return 1;
}

bool CTARNTOOLSApplication::isVersionBelow25(const QString&) const { return false; }

void CTARNTOOLSApplication::logSystemDetails() {}
