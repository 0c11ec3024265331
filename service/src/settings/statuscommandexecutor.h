// CStatusCommandExecutor: the status command outside the controller-managed update
// modes: the status and inventory report, or with "serversettings" the offline request
// the management console left in its server settings.
#pragma once

#include "commandexecutor.h"

class CRISAdapter;
class CRISInterface;

class CStatusCommandExecutor : public CCommandExecutor {
 public:
  CStatusCommandExecutor(bool runByService, bool silent, CRISInterface* risInterface, CRISAdapter* risAdapter,
                         bool kestrelMode, bool serverSettingsRequested);
  ~CStatusCommandExecutor() override;

  // 0, or 1 from the server-settings view when no offline request is pending.
  int execute() override;
  bool isCommandAllowed() override;

  void printHighSecurityStatus();
  int printServerSettingsStatus();

  // What the executor was made with, for the callers that build it.
  bool isKestrelMode() const { return m_kestrelmode; }
  bool serverSettingsRequested() const { return m_serversettingsrequested; }

 private:
  CRISInterface* m_statusrisinterface;  // borrowed; the base's object
  CRISAdapter* m_risadapter;            // borrowed
  bool m_kestrelmode;
  bool m_serversettingsrequested;
};
