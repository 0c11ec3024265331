// CQueuedItem: what a task-queue item record says to the queued pass - its result and
// who may carry it out - and the bodies the pass writes back; beside it the agent's
// marker and the text reads that the pass's classes share.
#pragma once

#include <QDateTime>
#include <QString>

#include "constants/restconstants.h"
#include "global.h"
#include "hintent.h"

namespace queuedpass {

// What ResultLog holds on an item this agent has taken.
inline const QString kMarker = QStringLiteral("!QUILL!");

// LastBootUptime's form: the host's boot time when a reset was asked for.
inline const QString kBootFormat = QStringLiteral("yyyyMMddhhmmss");

// The host booted after the reset was asked for (stored LastBootUptime, with 5 s for the
// rounding of both times).
inline bool BootedSinceResetRequest(const QString& storedBoot, const QDateTime& boot) {
  const QDateTime requested = QDateTime::fromString(storedBoot, kBootFormat);
  return requested.isValid() && boot.isValid() && requested.addSecs(5) < boot;
}

// The host's boot time in LastBootUptime's form; empty (known false) when it cannot be read.
inline QString BootTimeText(bool& known) {
  QDateTime boot;
  known = CGlobal::getLastBootTime(boot) && boot.isValid();
  return known ? boot.toString(kBootFormat) : QString();
}

// A text member of a record; empty for a missing record or member.
inline QString Text(const HSharedPtr& record, const QString& key) {
  bool ok = false;
  return record ? record->getString(key, ok) : QString();
}

// A missing key reads as a value outside every table.
inline qint64 Number(const HSharedPtr& record, const QString& key) {
  bool ok = false;
  const qint64 value = record ? record->getLongLong(key, ok) : -1;
  return ok ? value : -1;
}

}  // namespace queuedpass

class CQueuedItem {
 public:
  // The body written back to an item: each part only when it is not empty.
  static HSharedPtr body(const QString& state, const QString& resultLog, const QString& messageId);
  // The body of an item this agent took and could not carry out.
  static HSharedPtr failedBody(const QString& messageId);

  static bool isFailedResult(const HSharedPtr& item);
  static bool isRebootRequiredResult(const HSharedPtr& item);
  // The classification of one registry id, as the two above apply it to an item's result.
  static bool isFailedMessageId(const QString& messageId);
  static bool isUpdatableByAgent(const HSharedPtr& record);
  static bool isUpdatableByUefiOnly(const HSharedPtr& item);
  static QString taskStateForResult(int result);
};
