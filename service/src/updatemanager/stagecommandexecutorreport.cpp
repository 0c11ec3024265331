// The one writer of a stage's outcome: a waiting schedule, the stage's own additional
// messages, the status write and the outcome's text.
#include "constants/deploystates.h"
#include "constants/stageconstants.h"
#include "logger.h"
#include "messagecode.h"
#include "resultcodes.h"
#include "risinterface.h"
#include "sametext.h"
#include "stagecommandexecutor.h"

namespace {

constexpr int kNoDetail = 109;

}  // namespace

int CStageCommandExecutor::reportStageResult(QString& status, const QString& text, int messageCode,
                                             bool upToDate, int detailCode, const QStringList& detailArgs,
                                             const QString& errorText) {
  QList<int> codes;
  QList<QStringList> args;
  const bool failed = IsDeployState(status, DeployState::kStageFailed);

  // A schedule that waits keeps the deploy pending: the stage is retried at its time.
  if (m_risInterface->isScheduleActive() && status != DeployStateName(DeployState::kActivated) &&
      SameText(m_risInterface->getScheduleStatusText(), stage::SCHEDULE_WAITING)) {
    if (SameText(m_risInterface->getScheduleOption(), stage::SCHEDULE_RETRY_OPTION) && failed) {
      codes << static_cast<int>(MessageCode::kRetryStageAtScheduleTime);
      // Keeps the detail's arguments paired with the detail's code.
      if (detailCode != kNoDetail) args << QStringList();
    }
    status = DeployStateName(DeployState::kScheduled);
  }
  if (m_hasFailedDependencies && failed) {
    QString names;
    for (const HSharedPtr& component : m_failedDependencyComponents) {
      bool ok = false;
      names += QLatin1Char(',') +
               (component ? component->getString(QStringLiteral("ComponentFileName"), ok) : QString());
    }
    codes << static_cast<int>(MessageCode::kFailedDependencyComponent);
    args << QStringList{names};
  }
  if (detailCode != kNoDetail) {
    codes << detailCode;
    args << detailArgs;
  }
  const int written = updateRequestStatus(status, messageCode, codes, upToDate, args, errorText);
  if (written != ResultCode::kSuccess) return written;
  show(text);
  return messageCode;
}

int CStageCommandExecutor::reportUpToDate() {
  QString status = DeployStateName(DeployState::kActivated);
  return reportStageResult(
      status, QStringLiteral("Moving the firmware Install state to activated as the server is up-to-date"),
      static_cast<int>(MessageCode::kSuccess), true, kNoDetail, {}, QString());
}
