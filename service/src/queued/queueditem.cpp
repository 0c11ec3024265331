// The item rules of the queued pass: results that fail or ask for a reboot, who may carry
// an item out, and the bodies written back.
#include "queueditem.h"

#include <QStringList>

#include "logger.h"
#include "miraupdatetask.h"
#include "resultcodes.h"
#include "sametext.h"

namespace {

using namespace queuedpass;

// Reads the id from the nested "result", whose members still have the controller's names. A
// missing item, result or id all give an empty text.
QString ResultMessageId(const HSharedPtr& item) {
  bool ok = false;
  const HSharedPtr result = item ? item->getHIntent(QStringLiteral("result"), ok) : HSharedPtr();
  return ok && result ? Text(result, QStringLiteral("MessageId")) : QString();
}

// Separates an item without a result, which has not failed, from one whose result has no id, which
// isFailedMessageId counts as failed.
bool HasResult(const HSharedPtr& item) {
  bool ok = false;
  return item && item->getHIntent(QStringLiteral("result"), ok) && ok;
}

}  // namespace

// The names are the controller's, not the lower-case record keys, since this goes back by PATCH.
// Three empty arguments give an empty record, not null.
HSharedPtr CQueuedItem::body(const QString& state, const QString& resultLog, const QString& messageId) {
  HSharedPtr record(new CHIntent);
  if (!state.isEmpty()) record->setString(QStringLiteral("State"), state);
  if (!resultLog.isEmpty()) record->setString(QStringLiteral("ResultLog"), resultLog);
  if (!messageId.isEmpty()) {
    HSharedPtr result(new CHIntent);
    result->setString(QStringLiteral("MessageId"), messageId);
    record->setHIntent(QStringLiteral("Result"), result, false);
  }
  return record;
}

HSharedPtr CQueuedItem::failedBody(const QString& messageId) {
  // The item was taken (InProgress with the marker) before it failed: the marker stays.
  return body(QStringLiteral("Exception"), kMarker, messageId);
}

// The names are searched inside the id, so text before or after them does not matter:
// "Base.1.0.Success" is no failure. An empty or unlisted id is one.
bool CQueuedItem::isFailedMessageId(const QString& messageId) {
  for (const char* good : {"Success", "SuccessFeedback", "SystemResetRequired", "DeviceResetRequired",
                           "AlreadyUpToDate", "ResetRequired", "FWFlashTPMOverrideEnabled"})
    if (messageId.contains(QLatin1String(good), Qt::CaseInsensitive)) return false;
  return true;
}

bool CQueuedItem::isFailedResult(const HSharedPtr& item) {
  LogInfo(QStringLiteral("Task Queue Item Contents : [%1]").arg(CMIRAUpdateTask::textForLog(item)));
  if (!HasResult(item)) return false;
  return isFailedMessageId(ResultMessageId(item));
}

bool CQueuedItem::isRebootRequiredResult(const HSharedPtr& item) {
  LogInfo(QStringLiteral("Task Queue Item Contents : [%1]").arg(CMIRAUpdateTask::textForLog(item)));
  if (!HasResult(item)) return false;
  // "DeviceResetRequired" is no failure either, but it does not ask for a reboot of the host.
  return ResultMessageId(item).contains(QLatin1String("SystemResetRequired"), Qt::CaseInsensitive);
}

// Takes item and component records alike, hence the two spellings. A missing list means that the
// agent is not an owner.
bool CQueuedItem::isUpdatableByAgent(const HSharedPtr& record) {
  if (!record) return false;
  bool ok = false;
  const QStringList list = record->getStringList(QStringLiteral("updatableby"), ok);
  if (!ok) return false;
  for (const QString& entry : list)
    if (SameText(entry, QStringLiteral("RuntimeAgent")) || SameText(entry, QStringLiteral("ORRERY/QUILL")))
      return true;
  return false;
}

bool CQueuedItem::isUpdatableByUefiOnly(const HSharedPtr& item) {
  if (!item) return false;
  bool ok = false;
  const QStringList list = item->getStringList(QStringLiteral("updatableby"), ok);
  // A second entry such as "Bmc" makes this false, because another updater could then act without
  // a reboot.
  return ok && list.size() == 1 && SameText(list.first(), QStringLiteral("Uefi"));
}

QString CQueuedItem::taskStateForResult(int result) {
  // Other non-zero results still count as "Complete"; only kComponentFailed gives "Exception".
  return result == ResultCode::kComponentFailed ? QStringLiteral("Exception") : QStringLiteral("Complete");
}
