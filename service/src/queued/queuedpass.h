// CQueuedPass and CItemOutcome: what the items of one queued pass read (set up once by the
// executor), and what one handled item decided; the walk folds the outcomes into the
// pass's tallies.
#pragma once

#include <QDateTime>
#include <QSharedPointer>
#include <QString>
#include <optional>

#include "hintent.h"

class CCommandExecutor;
class CInstall;
class CRISInterface;
class CTaskQueuePort;

struct CQueuedPass {
  CCommandExecutor& executor;  // the console and the shared status writers
  CRISInterface& names;        // the product's name spaces
  CTaskQueuePort& tasks;       // items, PATCH, download
  CInstall& installer;
  QSharedPointer<CCommandExecutor> reboot;  // the reboot step
  QString stagingDirectory;
  QString returnCodeText;
  bool runByService;

  void showInfo(const QString& text, int auditType = 0) const;
  void showError(const QString& text, int auditType = 0) const;
  // The controller's date and time; invalid (after a line saying so) when it cannot be read.
  QDateTime controllerTime() const;
};

struct CItemOutcome {
  HSharedPtr body{new CHIntent};      // what the walk PATCHes to the item (empty: an empty body)
  int result = 0;                     // the item result; -1: none of its own (the previous one stays)
  bool failure = false;               // adds to the pass's cumulative failure
  bool rebootRequired = false;        // adds to the cumulative reboot
  bool resetRequested = false;        // this pass has asked for the reset
  bool resetOwed = false;             // an owned reset item waits for its reboot
  std::optional<bool> rebootAllowed;  // re-read by a finished self-update
  // A stop of the service broke the item off: it stays InProgress (the body, when it has
  // a State, says why) and the next start finishes it.
  bool stopped = false;
};
