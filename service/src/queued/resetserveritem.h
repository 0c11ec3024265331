// CResetServerItem: a ResetServer item of the queued pass: asked for only when no earlier
// item failed, done once the host has booted since the request; and the reset itself,
// which the pass also asks for at its end when its components need one.
#pragma once

#include "hintent.h"
#include "queuedpass.h"

class CResetServerItem {
 public:
  explicit CResetServerItem(const CQueuedPass& pass) : m_pass(pass) {}

  // Canceled when earlier items failed; else the reset is asked for and the item stays
  // InProgress (no result of its own).
  CItemOutcome run(bool cumulativeFailure, bool rebootAllowed);
  // An item found InProgress: Complete when the host booted since the request; else the
  // reset is still owed and nothing after it may run (an empty body, no result of its own).
  CItemOutcome resume();
  void processResetServerRequest(bool rebootAllowed);

 private:
  const CQueuedPass& m_pass;
};
