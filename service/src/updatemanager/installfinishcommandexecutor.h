// CInstallFinishCommandExecutor: finishes what a deploy left open when the product itself
// was replaced during it: the initialisation after the installation, the wait for the
// update-manager tool that outlived the program and the deploy's completion, the staged
// deploy that waited for the self-update, or the hand-over to the queued-update pass.
// Without the installer's recovery file it finishes a stage or deploy cut short.
// It reaches the application's settings restore and queued-update hand-over through the
// operations it is given (borrowed; they outlive every executor).
#pragma once

#include <QSharedPointer>
#include <QString>

#include "commandexecutor.h"

class CApplicationOperations;
class CHIntent;
class CInstallCommandExecutor;
class CRISAdapter;
class CRISInterface;
class CRebootCommandExecutor;
class CRegisterCommandExecutor;
class CRegisterProviderCommandExecutor;
class CVerifyCommandExecutor;

class CInstallFinishCommandExecutor : public CCommandExecutor {
 public:
  CInstallFinishCommandExecutor(bool runByService, bool silent, CRISInterface* risInterface,
                                CRISAdapter* risAdapter, QSharedPointer<CRebootCommandExecutor> rebootStep,
                                QSharedPointer<CRegisterCommandExecutor> registerStep,
                                QSharedPointer<CVerifyCommandExecutor> verifyStep,
                                QSharedPointer<CRegisterProviderCommandExecutor> registerProviderStep,
                                QSharedPointer<CInstallCommandExecutor> installStep,
                                const QString& returnCodeText, bool initialiseFirst, bool rebootAfterDeploy,
                                bool kestrelMode, CApplicationOperations* applicationOperations);
  ~CInstallFinishCommandExecutor() override;

  int execute() override;
  bool isCommandAllowed() override;

  // The result of the deploy's completion, of the time-out failure, or 1.
  int waitForToolAndFinish();
  void unlockOldStagingDirectory();
  void updateSelfUpdateStatus();
  void updateQUILLStatus(CHIntent& inventory, bool success);
  bool initialiseAfterInstall();

  // What the factory gave, for its tests.
  const QString& returnCodeText() const { return m_returnCode; }
  bool initialisesFirst() const { return m_initialiseFirst; }
  bool rebootsAfterDeploy() const { return m_rebootAfterDeploy; }
  bool isKestrelMode() const { return m_kestrelMode; }
  CApplicationOperations* applicationOperations() const { return m_application; }
  QSharedPointer<CCommandExecutor> rebootStep() const { return m_rebootExecutor; }
  QSharedPointer<CCommandExecutor> registerStep() const { return m_registerExecutor; }
  QSharedPointer<CCommandExecutor> verifyStep() const { return m_verifyExecutor; }
  QSharedPointer<CCommandExecutor> registerProviderStep() const { return m_registerProviderExecutor; }
  QSharedPointer<CCommandExecutor> installStep() const { return m_deployExecutor; }

 private:
  void show(const QString& text, bool newline, int kind) { displayMessage(text, true, newline, kind, 0); }
  // Without the installer's recovery file: the stage or deploy cut short, taken up as the
  // service's recovery would, and waited for while its tool still runs.
  int finishInterrupted();
  // The tool still runs under that id: alive, and (asked now and then) not listed under
  // another name.
  bool toolRuns(qint64 processId, int poll) const;
  void removeProductPackage();

  CRISInterface* m_risInterface;  // borrowed
  CRISAdapter* m_risAdapter;      // borrowed
  QSharedPointer<CCommandExecutor> m_rebootExecutor;
  QSharedPointer<CCommandExecutor> m_registerProviderExecutor;
  QSharedPointer<CCommandExecutor> m_verifyExecutor;
  QSharedPointer<CCommandExecutor> m_registerExecutor;
  QSharedPointer<CCommandExecutor> m_deployExecutor;
  QString m_returnCode;
  bool m_initialiseFirst;
  bool m_rebootAfterDeploy;
  bool m_kestrelMode;
  CApplicationOperations* m_application;  // borrowed
};
