// The console's task settings record and the check made before its task list is
// copied into the product's tasksettings.
#include "helmtasksettingsns.h"

#include <QStringList>

#include "logger.h"
#include "sametext.h"

namespace {

// Checks run from the outer record inwards and stop at the first fault, so a task with several
// faults reports just the first one reached. Each nested record is tested for null as well as for
// the read flag, because the next read goes through its pointer.
bool ValidateTask(const CHIntent& task) {
  bool ok = false;
  const HSharedPtr properties = task.getHIntent(QStringLiteral("Properties"), ok);
  if (!ok || !properties) {
    LogWarn(QStringLiteral("Unable to read Properties from tarnserversettings/tasksettings namespace"));
    return false;
  }
  const HSharedPtr baseline = properties->getHIntent(QStringLiteral("BaselineSettings"), ok);
  if (!ok || !baseline) {
    LogWarn(QStringLiteral("Unable to read BaselineSettings from tarnserversettings/tasksettings namespace"));
    return false;
  }
  const QString type = baseline->getString(QStringLiteral("Type"), ok);
  if (!ok) return false;
  // Only these two types need a program name and an order; a task of another type goes straight on
  // to its results.
  if (SameText(type, "bios") || SameText(type, "storage")) {
    const QString program = baseline->getString(QStringLiteral("ProgramName"), ok);
    // A name that is present but empty is refused like a missing one.
    if (!ok || program.isEmpty()) {
      LogError(QStringLiteral(
                   "Error in ProgramName value %1 read from tarnserversettings/tasksettings namespace is "
                   "invalid")
                   .arg(program));
      return false;
    }
    const qlonglong order = baseline->getLongLong(QStringLiteral("Order"), ok);
    // Only the read itself is tested: an order of 0 or below passes.
    if (!ok) {
      LogError(QStringLiteral(
                   "Error in Order value %1 read from tarnserversettings/tasksettings namespace is invalid")
                   .arg(order));
      return false;
    }
  }
  const HSharedPtr results = properties->getHIntent(QStringLiteral("TaskResults"), ok);
  if (!ok || !results) {
    LogWarn(QStringLiteral("Unable to read TaskResults from tarnserversettings/tasksettings namespace"));
    return false;
  }
  const QString state = results->getString(QStringLiteral("TaskState"), ok);
  if (!ok) {
    LogWarn(QStringLiteral("Unable to read TaskSate from tarnserversettings/tasksettings namespace"));
    return false;
  }
  const QStringList states = {QStringLiteral("Pending"), QStringLiteral("Running"), QStringLiteral("Failed"),
                              QStringLiteral("Activated"), QStringLiteral("Idle")};
  // The match is exact and case-sensitive, so "Pending" passes while "pending" or an empty state
  // is refused.
  if (!states.contains(state)) {
    LogError(
        QStringLiteral("TaskSate value %1 read from tarnserversettings/tasksettings namespace is invalid")
            .arg(state));
    return false;
  }
  return true;
}

}  // namespace

CHelmTaskSettingsNS::CHelmTaskSettingsNS() : CNameSpaceRecord("CHelmTaskSettingsNS") {}

bool CHelmTaskSettingsNS::validateTaskSettings() const {
  bool ok = false;
  const HIntentList tasks = getHIntentList(QStringLiteral("TaskSettings"), ok);
  if (!ok) {
    // The JSON reader keeps an empty array as an empty text list.
    bool empty = false;
    // The call must stay left of the flag: it sets empty, which starts as false and here means
    // that the read succeeded. Only a list that was read and has no entries passes.
    if (getStringList(QStringLiteral("TaskSettings"), empty).isEmpty() && empty) return true;
    LogWarn(QStringLiteral("Unable to read TaskSettings from tarnserversettings/tasksettings namespace"));
    return false;
  }
  // The whole list is copied into the product's tasksettings, so one bad task refuses
  // it; every task is still checked so each fault is logged.
  bool valid = true;
  // ValidateTask stands left of valid so that it still runs after a failure. With a bad second
  // task of three, valid goes true, false, false, and the third is checked all the same. A null
  // entry fails before it can be dereferenced.
  for (const HSharedPtr& task : tasks) valid = (task && ValidateTask(*task)) && valid;
  return valid;
}
