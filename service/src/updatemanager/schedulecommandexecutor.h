// CScheduleCommandExecutor: one pass over the deploy schedule the console stored in the
// product's Settings: by the schedule status, its option and the window on the
// controller's clock it stages at once, waits, deploys when the time has come, or gives
// the schedule up with a message. Staging and deploying are the held executors' work.
#pragma once

#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include "commandexecutor.h"

class CInstallCommandExecutor;
class CRISInterface;
class CStageCommandExecutor;

class CScheduleCommandExecutor : public CCommandExecutor {
 public:
  CScheduleCommandExecutor(bool runByService, bool silent, CRISInterface* risInterface,
                           QSharedPointer<CStageCommandExecutor> stageStep,
                           QSharedPointer<CInstallCommandExecutor> installStep, bool kestrelMode);
  ~CScheduleCommandExecutor() override;

  // 0: nothing to do or only reported; 1: waiting or abandoned; else the held run's result.
  int execute() override;
  // The deploy state lets a scheduled deploy start: "Pending", "Scheduled" or "Staged".
  bool isCommandAllowed() override;

  // False when the controller's time is not valid; minutes are set only otherwise.
  bool minutesToSchedule(int& minutes);
  bool isSchedulePassed();
  bool isScheduleTimeArrived();
  bool isBaselineUriChanged();
  bool isOnDemandRequestDetected();
  bool isAutoDeployMode();
  int runScheduleStage();
  int runScheduleDeploy();
  int setScheduleAndRequestStatus(const QString& state, int scheduleStatus, int messageCode, QList<int> codes,
                                  QList<QStringList> args);

  QSharedPointer<CStageCommandExecutor> stageStep() const { return m_stageExecutor; }
  QSharedPointer<CInstallCommandExecutor> installStep() const { return m_deployExecutor; }
  bool isKestrelMode() const { return m_kestrelMode; }

 private:
  int handlePendingSchedule();
  int handleWaitingForStageAndDeploy();
  int handleWaitingForDeploy();
  // After a deploy run: completed, or still in progress while the product updates itself;
  // answers the deploy's result.
  int finishDeployRun(int result);
  // "ScheduleFailed" with the missed-schedule message.
  void giveUp();
  // The schedule was given up as missed: status and the additional message only.
  int abandon();
  // The handlers' common end before the scheduled time.
  int waitOrGiveUp();

  CRISInterface* m_risInterface;  // borrowed
  QSharedPointer<CStageCommandExecutor> m_stageExecutor;
  QSharedPointer<CInstallCommandExecutor> m_deployExecutor;
  QString m_miraDateTime;
  bool m_kestrelMode;
};
