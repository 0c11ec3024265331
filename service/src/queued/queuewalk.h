// CQueueWalk: the walk of one queued pass over the queue's items in the controller's
// order: each item handled by its state and owner, the body of each handled item written
// back, the pass's tallies kept, and the final step that turns them into the update's
// message and whether a reset is due.
#pragma once

#include <QDateTime>
#include <QString>

#include "hintent.h"
#include "messagecode.h"
#include "queuedpass.h"

// Where the present stands against an item's StartAfter and Expire.
enum class ScheduleWindow { kExpired = 90, kInside = 91, kNotStarted = 92 };

class CQueueWalk {
 public:
  CQueueWalk(const CQueuedPass& pass, bool rebootAllowed) : m_pass(pass), m_rebootAllowed(rebootAllowed) {}

  // Walks the members in their order; finalStep comes after.
  void run(const HIntentList& members);
  struct Final {
    MessageCode messageCode;
    bool resetDue;
    // False for a pass that a stop ended before it handled any item: the message of the
    // pass before stands.
    bool writeMessage;
  };
  Final finalStep();

  ScheduleWindow checkSchedule(const HSharedPtr& item);
  bool isRebootPerformed(const QDateTime& lastUpdate);

  int itemResult() const { return m_itemResult; }
  bool rebootAllowed() const { return m_rebootAllowed; }
  // This pass has already asked for the reset.
  bool resetRequested() const { return m_resetRequested; }

 private:
  enum class Walk { Next, NextQuietly, Stop };

  Walk handleOwnedPending(const QString& uri, const HSharedPtr& item, bool& agentStarted);
  Walk handleOwnedInProgress(const QString& uri, const HSharedPtr& item);
  // The outcome of a finished owned item, kept on the host until its result is written;
  // true when it was kept.
  bool keepOutcome(const QString& uri, const HSharedPtr& item, const HSharedPtr& body, int itemResult);
  // The body, the item result and the pass's flags from an outcome that a failed write
  // left kept; false when none was kept.
  bool restoreOutcome(const QString& uri, const HSharedPtr& item, HSharedPtr& body);
  Walk handleForeignPending(const QString& uri, const HSharedPtr& item);
  void handleCompleteItem(const HSharedPtr& item);
  CItemOutcome runOwnedCommand(const HSharedPtr& item);
  CItemOutcome finishOwnedInProgressCommand(const HSharedPtr& item);
  Walk waitForForeignItem(const HSharedPtr& item, const QString& uri);
  // Adds what one item decided to the pass's tallies.
  void fold(const CItemOutcome& outcome);
  int patchBody(const QString& uri, const HSharedPtr& body);

  const CQueuedPass& m_pass;
  bool m_rebootAllowed;
  // The pass's tallies.
  bool m_cumulativeReboot = false;
  bool m_cumulativeFailure = false;
  bool m_uefiPending = false;
  bool m_resetRequested = false;  // this pass has already asked for the reset
  bool m_resetOwed = false;       // an owned reset item waits for its reboot
  int m_itemResult = 0;
  MessageCode m_finalMessageCode = MessageCode::kMiraQueuedUpdateInProgress;
  qint64 m_itemTimeoutMs = 0;  // the execution time-out of the item at hand
  bool m_stopped = false;      // a stop of the service ended the walk before items it left
  // The take or the result of an item did not reach the controller: the walk ended
  // there, the item is left as the controller shows it, and the pass ends as a stop does.
  bool m_writeFailed = false;
  // An item was taken, finished or waited for (not only passed over, as a completed one is).
  bool m_handledAny = false;
  qint64 m_clockOffset = 0;  // the controller clock's lead on the host's, once measured
  QDateTime m_latestCompletion;
};
