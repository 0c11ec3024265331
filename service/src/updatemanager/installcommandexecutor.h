// CInstallCommandExecutor: the deploy of the update-manager path (DEPLOY, DEPLOYREBOOT and
// the deploy the deploy-finish and schedule chains hold). It stages first when the request
// still needs it, hands a self-update of the product over, proves the staged tool kit and
// components again, runs the tool's install and leaves the outcome to the deploy's
// completion. It reaches the application's settings backup and restore through the
// operations it is given (borrowed; they outlive every executor).
#pragma once

#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include "commandexecutor.h"

class CApplicationOperations;
class CRISAdapter;
class CRISInterface;
class CSecurityUtility;
class CTarnOrreryAdapter;

class CInstallCommandExecutor : public CCommandExecutor {
 public:
  // The steps are the stage, reboot, register and verify executors the factory builds.
  CInstallCommandExecutor(bool runByService, bool silent, CRISInterface* risInterface,
                          CRISAdapter* risAdapter, QSharedPointer<CCommandExecutor> stageStep,
                          QSharedPointer<CCommandExecutor> rebootStep,
                          QSharedPointer<CCommandExecutor> registerStep,
                          QSharedPointer<CCommandExecutor> verifyStep,
                          QSharedPointer<CSecurityUtility> securityUtility, bool rebootAfterDeploy,
                          bool kestrelMode, CApplicationOperations* applicationOperations);
  ~CInstallCommandExecutor() override;

  int execute() override;
  bool isCommandAllowed() override;

  // 33 when no staging is needed, else the stage step's result.
  int stageIfNeeded(const QString& requestStatus, const QStringList& messageIds);
  // 0, or 32 when the product's own package is not proven.
  int handleSelfUpdate(const QString& stagingDirectory);
  int startSelfUpdate(const QString& stagingDirectory);
  // True when the staged tool kit and components are complete and proven again.
  bool verifyStagedContent(CTarnOrreryAdapter& adapter, const QString& stagingDirectory, bool debranded);
  void cleanToolDatabase(const QString& stagingDirectory, CTarnOrreryAdapter& adapter);
  int runInstall(CTarnOrreryAdapter& adapter);
  void gatherLogsIfRequested(bool debranded);

  QSharedPointer<CCommandExecutor> stageStep() const { return m_stageExecutor; }
  QSharedPointer<CCommandExecutor> rebootStep() const { return m_rebootExecutor; }
  QSharedPointer<CCommandExecutor> registerStep() const { return m_registerExecutor; }
  QSharedPointer<CCommandExecutor> verifyStep() const { return m_verifyExecutor; }
  QSharedPointer<CSecurityUtility> securityUtility() const { return m_securityUtility; }
  bool rebootsAfterDeploy() const { return m_rebootAfterDeploy; }
  bool isKestrelMode() const { return m_kestrelMode; }
  CApplicationOperations* applicationOperations() const { return m_application; }

 private:
  int reportToolVersionFailure(int code);
  // "InstallFailed" with the message code; the write's code when it fails, else the code
  // after the text was shown.
  int failWith(int messageCode, const QString& text, QList<int> codes = {}, QList<QStringList> args = {});
  void showInfo(const QString& text) { displayMessage(text, true, true, 0, 0); }
  void showError(const QString& text) { displayMessage(text, true, true, 1, 0); }

  CRISInterface* m_risInterface;  // borrowed
  CRISAdapter* m_risAdapter;      // borrowed
  QSharedPointer<CCommandExecutor> m_stageExecutor;
  QSharedPointer<CCommandExecutor> m_rebootExecutor;
  QSharedPointer<CCommandExecutor> m_registerExecutor;
  QSharedPointer<CCommandExecutor> m_verifyExecutor;
  QSharedPointer<CSecurityUtility> m_securityUtility;
  bool m_rebootAfterDeploy;
  bool m_kestrelMode;
  CApplicationOperations* m_application;  // borrowed
};
