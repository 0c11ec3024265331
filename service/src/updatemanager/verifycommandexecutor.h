// CVerifyCommandExecutor: proves after the activation reboot that a deploy took effect and
// moves the deploy state to "Activated" or "ActivateFailed"; inside a deploy chain it
// verifies at once, without waiting for a reboot.
#pragma once

#include <QDateTime>
#include <QSharedPointer>
#include <QString>

#include "commandexecutor.h"
#include "tarntoolsservicemanager.h"

class CDeregisterCommandExecutor;
class CRISAdapter;
class CRISInterface;
class CSecurityUtility;
class CTarnOrreryAdapter;

class CVerifyCommandExecutor : public CCommandExecutor {
 public:
  CVerifyCommandExecutor(bool runByService, bool silent, CRISInterface* risInterface, CRISAdapter* risAdapter,
                         QSharedPointer<CDeregisterCommandExecutor> deregisterExecutor,
                         CTarnToolsServiceManagerSharedPtr serviceManager, bool autoVerify, bool force,
                         QSharedPointer<CSecurityUtility> securityUtility);
  ~CVerifyCommandExecutor() override;

  int execute() override;
  bool isCommandAllowed() override;

  bool isAutoVerify() const { return m_autoVerify; }
  bool isForced() const { return m_forceflag; }
  QSharedPointer<CDeregisterCommandExecutor> deregisterStep() const { return m_deregisterExecutor; }
  CTarnToolsServiceManagerSharedPtr serviceManager() const { return m_serviceManager; }
  QSharedPointer<CSecurityUtility> securityUtility() const { return m_securityUtility; }

 private:
  enum class Reboot { kDetected, kNotDetected, kWentBackwards };

  void show(const QString& text) { displayMessage(text, true, true, 0, 0); }
  Reboot detectReboot(QDateTime& bootTime);
  // The staged files, components and tool checked, then the tool's own verify run;
  // answers the result and whether the debranded tool was found.
  int verifyAndActivate(const QString& stagingText, bool& debranded);
  int activate(CTarnOrreryAdapter& adapter, bool allComponents);
  int forceActivation(int result);
  void restoreVerify(const QString& earlier);

  bool m_autoVerify;
  bool m_forceflag;
  CRISInterface* m_risInterface;  // borrowed
  CRISAdapter* m_risAdapter;      // borrowed
  CTarnToolsServiceManagerSharedPtr m_serviceManager;
  QSharedPointer<CDeregisterCommandExecutor> m_deregisterExecutor;
  // Proves the staged tool kit again before the tool runs.
  QSharedPointer<CSecurityUtility> m_securityUtility;
};
