// CApplicationOperations: what the deploy commands ask of the application object, the
// settings imports and the hand-over to the queued-update pass. Declared below the
// executors and implemented by the application, so that no executor includes it.
#pragma once

#include <QString>

class CRISAdapter;
class CRISInterface;

class CApplicationOperations {
 public:
  virtual ~CApplicationOperations() = default;

  virtual int importSettingsFromBackup(bool runByService, CRISInterface* risInterface,
                                       CRISAdapter* risAdapter, bool kestrel, const QString& backupPath,
                                       bool importEverything) = 0;
  virtual int restoreInstallingSettingsBackup(bool runByService, CRISInterface* risInterface,
                                              CRISAdapter* risAdapter, bool kestrel) = 0;
  // Writes the settings backup the deploy's completion restores after an install ("0"
  // when written). Operations that keep no such backup answer 1.
  virtual int exportInstallingSettingsBackup(bool runByService, CRISInterface* risInterface) {
    (void)runByService;
    (void)risInterface;
    return 1;
  }
  virtual int runMiraQueuedUpdate(bool queuedMode, CRISInterface* risInterface, CRISAdapter* risAdapter,
                                  bool kestrel, const QString& returnCodeText) = 0;
};
