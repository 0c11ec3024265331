// The update modes' names and the messages a status report shows for them.
#include "updatemode.h"

// Maps update modes to names and status messages; IsVellumMode() keeps no list of its own but asks
// QueueMessageOf(), so a mode given a message there also counts as a task-queue mode.
QString UpdateModeName(UpdateMode mode) {
  if (mode == UpdateMode::kUndetermined) return QStringLiteral("undetermined");
  // The value is the character code: 83 gives "S".
  return QString(QChar(static_cast<int>(mode)));
}

bool IsVellumMode(UpdateMode mode) { return QueueMessageOf(mode).has_value(); }

std::optional<MessageCode> QueueMessageOf(UpdateMode mode) {
  switch (mode) {
    case UpdateMode::kTaskWaiting:
      return MessageCode::kMiraQueuedUpdatePending;
    case UpdateMode::kFinishedUnhandled:
      return MessageCode::kMiraQueuedUpdateRebootRequired;
    case UpdateMode::kTaskRunning:
      return MessageCode::kMiraQueuedUpdateInProgress;
    case UpdateMode::kFinished:
      return MessageCode::kMiraQueuedUpdateCompleted;
    default:
      return std::nullopt;
  }
}
