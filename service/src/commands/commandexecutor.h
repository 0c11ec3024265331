// CCommandExecutor: the base of every command executor. It shows and logs the
// administrator's messages in one place and holds the writers through which every
// executor publishes its deploy state, its message ids and the console's copy of them.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "hintent.h"

class CRISInterface;

class CCommandExecutor {
 public:
  CCommandExecutor(bool runByService, bool silent, CRISInterface* risInterface)
      : m_runbyservice(runByService), m_silent(silent), m_risinterface(risInterface) {}
  virtual ~CCommandExecutor() = default;
  CCommandExecutor(const CCommandExecutor&) = delete;
  CCommandExecutor& operator=(const CCommandExecutor&) = delete;

  virtual int execute() = 0;
  virtual void setParameterList(const QList<HSharedPtr>& parameters);
  // kind 0: info with auditType as the Blackbox type; 1: error; 2: warn; others: printed only.
  virtual void displayMessage(const QString& text, bool simplify, bool newline, int kind, int auditType);
  virtual bool isCommandAllowed();

  bool isRunByService() const { return m_runbyservice; }
  bool isSilent() const { return m_silent; }

  int updateRequestStatus(const QString& state, int messageCode, QList<int> codes,
                          bool skipDependencyCheckOnActivated, QList<QStringList> args,
                          const QString& orreryId);
  int setAdditionalMessages(const QList<int>& codes);
  void setGranularStatus(int messageCode, const QString& args, bool splitArguments);
  // Always ten records: the controller's last error id and the update manager's id
  // first when present, then the codes; codes beyond the ten places are dropped.
  HIntentList buildMessageIdList(const QList<int>& codes, const QList<QStringList>& args,
                                 const QString& orreryId) const;

 protected:
  bool m_runbyservice;
  bool m_silent;
  CRISInterface* m_risinterface;  // borrowed

 private:
  int answerConsoleSync(int syncResult);
};
