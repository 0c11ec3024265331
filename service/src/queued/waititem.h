// CWaitItem: a Wait item of the queued pass, served at once or, found InProgress, for the
// rest of its time; and the wait for an item that others carry out.
#pragma once

#include <QString>

#include "hintent.h"
#include "queuedpass.h"

class CWaitItem {
 public:
  explicit CWaitItem(const CQueuedPass& pass) : m_pass(pass) {}

  CItemOutcome run(const HSharedPtr& item);
  CItemOutcome resume(const HSharedPtr& item);

  struct Waited {
    int result = 0;        // 0 when the item finished, 1 when the wait ended without it
    HSharedPtr item;       // the finished item
    bool stopped = false;  // a stop of the service ended the wait
  };
  Waited waitForTaskItem(const QString& itemUri);

 private:
  const CQueuedPass& m_pass;
};
