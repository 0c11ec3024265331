// The update mode the name-space layer decides: which update path is in force. Six values
// are the character codes of letters, the names the logs and the console know them by.
#pragma once

#include <QString>
#include <optional>

#include "messagecode.h"

// The logs print the number ("Mode of update is detected as 83."): the values never change.
enum class UpdateMode : int {
  kUndetermined = 1,         // the task queue could not be read
  kQueueEmpty = 'Q',         // queued updates on, nothing in the queue
  kLegacy = 'R',             // the update-manager path; also the value before the first detection
  kTaskWaiting = 'S',        // a task waits
  kFinishedUnhandled = 'T',  // the queue is finished, its outcome not handled yet
  kTaskRunning = 'U',        // a task is running
  kFinished = 'V',           // finished and handled
};

// "Q", "R", "S", "T", "U", "V", or "undetermined".
QString UpdateModeName(UpdateMode mode);
// A task-queue mode: a task waits or runs, or the queue is finished.
bool IsVellumMode(UpdateMode mode);
// The message a status report shows for a task-queue mode: the pending, reboot-required,
// in-progress and completed messages; none for the other modes.
std::optional<MessageCode> QueueMessageOf(UpdateMode mode);
