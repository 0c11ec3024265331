// Names and small helpers the queued-update pass's source files share: the agent's
// marker, the log calls and the text read of an item record.
#pragma once

#include <QDateTime>
#include <QString>

#include "constants/restconstants.h"
#include "hintent.h"
#include "logger.h"

namespace queuedpass {

// What ResultLog holds on an item this agent has taken.
inline const QString kMarker = QStringLiteral("!QUILL!");

inline void LogInfo(const QString& text, int blackboxType = 0) {
  QUILL_LOG(CLogger::Info, text, blackboxType);
}
inline void LogError(const QString& text) { QUILL_LOG(CLogger::Error, text, 0); }
inline void LogWarn(const QString& text) { QUILL_LOG(CLogger::Warn, text, 0); }
inline void LogDebug(const QString& text) { QUILL_LOG(CLogger::Debug, text, 0); }

// LastBootUptime's form: the host's boot time when a reset was asked for.
inline const QString kBootFormat = QStringLiteral("yyyyMMddhhmmss");

// The host booted after the reset was asked for (stored LastBootUptime, with 5 s for the
// rounding of both times).
inline bool BootedSinceResetRequest(const QString& storedBoot, const QDateTime& boot) {
  const QDateTime requested = QDateTime::fromString(storedBoot, kBootFormat);
  return requested.isValid() && boot.isValid() && requested.addSecs(5) < boot;
}

// A text member of a record; empty for a missing record or member.
inline QString Text(const HSharedPtr& record, const QString& key) {
  bool ok = false;
  return record ? record->getString(key, ok) : QString();
}

}  // namespace queuedpass
