// CUpdateGate: the one gate of the stage and the deploy on the update manager's road: the
// product's operation mode against the environment, the deploy state, and no process of
// the update manager running; the texts name the asking command, and a refusal is
// answered alike for both.
#pragma once

#include <QString>
#include <initializer_list>

#include "constants/deploystates.h"

class CCommandExecutor;
class CRISInterface;

class CUpdateGate {
 public:
  enum class Command { kStage, kDeploy };

  // The caller shows the texts (and the refusal's message ids are written through it).
  CUpdateGate(CCommandExecutor& caller, CRISInterface* risInterface, Command command, bool kestrelMode);

  // The operation mode agrees with the environment: "Offline" (in any letter case) in the
  // appliance-driven environment, anything else outside it.
  bool modeAgrees();
  // The deploy state is one of those given and no process of the update manager runs. A
  // stage or deploy left "Staging" or "Installing" is told how it is taken up.
  bool stateAllows(std::initializer_list<DeployState> allowed);
  // A refused command's result: 49 (with that additional message) while a process of the
  // update manager runs, 1 when that write fails, else 14.
  int refusalResult();

 private:
  void show(const QString& text);
  void showError(const QString& text);
  QString notAllowed() const;
  void tellTheWayOut(const QString& state);

  CCommandExecutor& m_caller;
  CRISInterface* m_risInterface;  // borrowed
  Command m_command;
  bool m_kestrelMode;
};
