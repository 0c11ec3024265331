// CRecoverCommandExecutor: puts the deploy state right after a restart cut short a stage
// or a deploy of the update-manager path: "Staging" and "Installing" become a final or a
// rescheduled state with a recovery message, a deploy whose tool left its results is
// finished through the deploy-finish executor, and nothing is done while another process
// of the product stages or deploys or the tool still runs.
#pragma once

#include <QSharedPointer>

#include "commandexecutor.h"

class CInstallFinishCommandExecutor;
class CRISAdapter;
class CRISInterface;

class CRecoverCommandExecutor : public CCommandExecutor {
 public:
  CRecoverCommandExecutor(bool runByService, bool silent, CRISInterface* risInterface,
                          CRISAdapter* risAdapter,
                          QSharedPointer<CInstallFinishCommandExecutor> deployFinishStep, bool kestrelMode);
  ~CRecoverCommandExecutor() override;

  // 27 when nothing was recovered, 56 or 57 for the state written, else the write's code.
  int execute() override;
  bool isCommandAllowed() override;

  QSharedPointer<CInstallFinishCommandExecutor> deployFinishStep() const { return m_deployFinishExecutor; }
  bool isKestrelMode() const { return m_kestrelMode; }

 private:
  CRISInterface* m_risInterface;  // borrowed
  CRISAdapter* m_risAdapter;      // borrowed
  QSharedPointer<CInstallFinishCommandExecutor> m_deployFinishExecutor;
  bool m_kestrelMode;
};
