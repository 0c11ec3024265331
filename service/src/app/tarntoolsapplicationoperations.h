// The application's operations as the deploy commands reach them: each forwards to the
// application object's static of the same name.
#pragma once

#include "applicationoperations.h"

class CTARNTOOLSApplicationOperations final : public CApplicationOperations {
 public:
  // The one instance the factory hands to the commands; it keeps no state.
  static CApplicationOperations& instance();

  int importSettingsFromBackup(bool runByService, CRISInterface* risInterface, CRISAdapter* risAdapter,
                               bool kestrel, const QString& backupPath, bool importEverything) override;
  int restoreInstallingSettingsBackup(bool runByService, CRISInterface* risInterface, CRISAdapter* risAdapter,
                                      bool kestrel) override;
  int exportInstallingSettingsBackup(bool runByService, CRISInterface* risInterface) override;
  int runMiraQueuedUpdate(bool queuedMode, CRISInterface* risInterface, CRISAdapter* risAdapter, bool kestrel,
                          const QString& returnCodeText) override;
};
