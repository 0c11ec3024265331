// The deploy schedule the product keeps in its Settings: the process's schedule status
// and its texts, the schedule's date-time and option, and the controller's own clock.
#include <QString>
#include <mutex>

#include "constants/restconstants.h"
#include "global.h"
#include "logger.h"
#include "resultcodes.h"
#include "risadapter.h"
#include "risinterface.h"

namespace {

const QString kSchedule = QStringLiteral("Schedule");

// Three tries mean two waits: when every read fails, getMiraDateTime sleeps 2 x 10 = 20 seconds in
// total before it gives up. Its last log text spells out the 3, so a change here needs that text
// changed too.
constexpr int kDateTimeTries = 3;
constexpr int kDateTimeRetrySeconds = 10;

// The name goes to the log, the text to Settings and getScheduleStatusText, and active answers
// isScheduleActive. Four rows share the text "Waiting", so a status number cannot be recovered
// from its text.
struct StatusName {
  const char* name;
  const char* text;
  bool active;
};

// Indexed by status number - 1.
const StatusName kStatusNames[] = {
    {"Idle", "Idle", false},
    {"Pending", "Waiting", true},
    {"CouldNotHonor", "Missed", false},
    {"WaitingForStageAndDeploy", "Waiting", true},
    {"WaitingForRetryStageAndDeploy", "Waiting", true},
    {"WaitingForDeploy", "Waiting", true},
    {"ScheduleDeployInProgress", "In Progress", true},
    {"Completed", "Completed", false},
};

// Numbers outside the table read as Idle.
const StatusName& NameOf(int number) {
  const int count = static_cast<int>(sizeof(kStatusNames) / sizeof(kStatusNames[0]));
  // Number 2 gives index 1, Pending; 0, -3 and 9 all give index 0, Idle, so no number reads
  // outside the array.
  return kStatusNames[number >= 1 && number <= count ? number - 1 : 0];
}

}  // namespace

bool CRISInterface::isScheduleActive() const { return NameOf(m_scheduleStatus).active; }

QString CRISInterface::scheduleStatusToString(int number) { return QString::fromLatin1(NameOf(number).name); }

QString CRISInterface::getScheduleStatusText() const {
  const std::lock_guard<std::recursive_mutex> lock(m_adapter->accessMutex());
  return QString::fromLatin1(NameOf(m_scheduleStatus).text);
}

// Keeps the number in memory, then writes its text into the Schedule object that Settings already
// holds. The mutex is recursive, which lets getScheduleStatusText lock it again from in here.
void CRISInterface::setScheduleStatus(int number) {
  const std::lock_guard<std::recursive_mutex> lock(m_adapter->accessMutex());
  QUILL_LOG(CLogger::Info, QStringLiteral("Setting Schedule state = %1.").arg(scheduleStatusToString(number)),
            0);
  // The number has to be stored before the text is fetched, because getScheduleStatusText reads
  // m_scheduleStatus. It stays stored even when Schedule is null or the write fails.
  m_scheduleStatus = number;
  const QString text = getScheduleStatusText();
  const HSharedPtr schedule = getObject(NS_SETTINGS, kSchedule);
  if (!schedule) {
    QUILL_LOG(CLogger::Info,
              QStringLiteral("Schedule is null in Quill settings unable to set status = %1.").arg(text), 0);
    return;
  }
  schedule->setString(QStringLiteral("ScheduleStatus"), text);
  const int result = setObject(NS_SETTINGS, kSchedule, schedule);
  QUILL_LOG(CLogger::Info, QStringLiteral("Schedule status set = %1. retCode=%2").arg(text).arg(result), 7);
}

HSharedPtr CRISInterface::cachedSchedule() const {
  bool ok = false;
  const HSharedPtr schedule = m_settings.getHIntent(kSchedule, ok);
  return ok ? schedule : HSharedPtr();
}

// A missing schedule and an empty option both give the default, so callers get a usable option
// even after a sync stored an empty one.
QString CRISInterface::getScheduleOption() const {
  const std::lock_guard<std::recursive_mutex> lock(m_adapter->accessMutex());
  const HSharedPtr schedule = cachedSchedule();
  bool ok = false;
  const QString option = schedule ? schedule->getString(QStringLiteral("ScheduleOptions"), ok) : QString();
  return option.isEmpty() ? QStringLiteral("StageImmediatelyAndRetryAtDeployTime") : option;
}

QString CRISInterface::getScheduleDateTime() const {
  const std::lock_guard<std::recursive_mutex> lock(m_adapter->accessMutex());
  const HSharedPtr schedule = cachedSchedule();
  bool ok = false;
  return schedule ? schedule->getString(QStringLiteral("DateTime"), ok) : QString();
}

// Gives empty text after the last failed try, which scheduledTimeHasPassed takes as "not passed".
// The adapter mutex stays held during the waits, so other users of it wait as well.
QString CRISInterface::getMiraDateTime() {
  const std::lock_guard<std::recursive_mutex> lock(m_adapter->accessMutex());
  for (int attempt = 1;; ++attempt) {
    const QString now = m_adapter->readMiraDateTime();
    if (!now.isEmpty()) {
      QUILL_LOG(
          CLogger::Info,
          QStringLiteral("Successfully retrieved the Mira DateTime, Current Mira DateTime = %1.").arg(now),
          0);
      return now;
    }
    if (attempt == kDateTimeTries) {
      QUILL_LOG(
          CLogger::Error,
          QStringLiteral("Try # %1 was unsuccessful to get the current Mira DateTime, unable get the current "
                         "Mira DateTime after 3 attempts.")
              .arg(attempt),
          0);
      return QString();
    }
    QUILL_LOG(
        CLogger::Info,
        QStringLiteral("Try # %1 was unsuccessful to get the current Mira DateTime, will retry after %2 "
                       "seconds again.")
            .arg(attempt)
            .arg(kDateTimeRetrySeconds),
        0);
    CGlobal::sleepMilliseconds(kDateTimeRetrySeconds * 1000);
  }
}
