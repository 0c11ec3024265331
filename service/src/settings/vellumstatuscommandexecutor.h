// CVellumStatusCommandExecutor: the status command while the controller manages the
// host's updates: the status section of the report, then what the controller's update
// task queue holds for this host, with each component's details from its repository.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include "commandexecutor.h"
#include "hintent.h"

class CRISAdapter;
class CRISInterface;

class CVellumStatusCommandExecutor : public CCommandExecutor {
 public:
  CVellumStatusCommandExecutor(bool runByService, bool silent, CRISInterface* risInterface, bool kestrelMode,
                               bool serverSettingsRequested, CRISAdapter* risAdapter);
  ~CVellumStatusCommandExecutor() override;

  // The report is shown in every case; 1 when the queue or the repository could not be read.
  int execute() override;
  bool isCommandAllowed() override;

  void getExpandedUpdateTask();
  void getExpandedComponentInfo();
  void printInventoryReport();

  // What the executor was made with, for the callers that build it.
  bool isKestrelMode() const { return m_kestrelmode; }
  bool serverSettingsRequested() const { return m_serversettingsrequested; }

 private:
  CRISInterface* m_vellumrisinterface;  // borrowed; the base's object
  bool m_kestrelmode;
  // Handed over by the factory; this view is the same with or without it.
  bool m_serversettingsrequested;
  CRISAdapter* m_risadapter;  // borrowed
  int m_componentcount = 0;
  int m_quillupdateablecount = 0;
  int m_miraupdateablecount = 0;
  int m_uefiupdateablecount = 0;
  int m_rebootrequired = 0;
  QMap<QString, HSharedPtr> m_componentsbyfilename;
  QStringList m_filenames;
  bool m_readfailed = false;

  void reportReadFailure(const QString& what, int result);
};
