// What every item of one queued pass shares: the console and the controller's clock.
#include "queuedpass.h"

#include "commandexecutor.h"
#include "logger.h"
#include "queueditem.h"
#include "risinterface.h"

using namespace queuedpass;

void CQueuedPass::showInfo(const QString& text, int auditType) const {
  executor.displayMessage(text, true, true, 0, auditType);
}

void CQueuedPass::showError(const QString& text, int auditType) const {
  executor.displayMessage(text, true, true, 1, auditType);
}

QDateTime CQueuedPass::controllerTime() const {
  const QDateTime now = QDateTime::fromString(names.getMiraDateTime(), Qt::ISODate);
  if (now.isValid()) return now;
  // Without the controller's time the host's own decides; the windows still apply.
  LogInfo(QStringLiteral("The controller's date and time could not be read; the host's time is used"));
  return QDateTime();
}
