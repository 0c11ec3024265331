// The program's one view of the name spaces it keeps on the controller: one cached
// record per name space, loaded on first use, typed getters that check the stored
// type, setters that update the cache and send the one property, and the update mode
// decided from the queued-update switch and the controller's task queue.
#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include "helmtasksettingsns.h"
#include "hintent.h"
#include "mirataskqueuens.h"
#include "operatingsystemsettingsns.h"
#include "tarntoolsns.h"
#include "tarntoolssettingsns.h"
#include "tarntoolssysteminventoryns.h"
#include "tasksettingsns.h"
#include "updatemode.h"

class CRISAdapter;

class CRISInterface {
 public:
  // No controller access; the adapter is not owned and outlives this object.
  CRISInterface(CRISAdapter* adapter, bool kestrel);
  ~CRISInterface();
  CRISInterface(const CRISInterface&) = delete;
  CRISInterface& operator=(const CRISInterface&) = delete;

  CRISAdapter* adapter() const { return m_adapter; }
  bool isKestrel() const { return m_kestrel; }
  int scheduleStatus() const { return m_scheduleStatus; }

  // ---- loading and raw access ----
  // 0 when nothing had to be done or the load succeeded; a product name space that
  // cannot be loaded throws the precondition error.
  int ensureNameSpaceLoaded(const QString& key);
  // A deep copy of the cached record; an empty record for an unknown key. Loads nothing.
  CHIntent getCachedNameSpace(const QString& key) const;
  // The record a typed getter reads the property from: the cached one, or, when a product
  // page (root, Settings, tasksettings) lacks the property and its default page holds it,
  // the default page, with a warning the first time. Loads nothing from the controller.
  CHIntent nameSpaceHolding(const QString& key, const QString& property);
  static void checkFieldType(const CHIntent& record, const QString& property, int typeId);
  void invalidateNameSpace(const QString& key);

  // ---- typed access ----
  QString getString(const QString& key, const QString& property);
  int getInt(const QString& key, const QString& property);
  bool getBool(const QString& key, const QString& property);
  HSharedPtr getObject(const QString& key, const QString& property);
  HIntentList getList(const QString& key, const QString& property);

  int setString(const QString& key, const QString& property, const QString& value);
  int setInt(const QString& key, const QString& property, int value);
  int setBool(const QString& key, const QString& property, bool value);
  int setObject(const QString& key, const QString& property, const HSharedPtr& value);
  int setList(const QString& key, const QString& property, const HIntentList& value);

  // ---- whole name spaces and copies ----
  int putRootNameSpace(const CTarnToolsNS& record);
  int putSettings(const CTarnToolsSettingsNS& record);
  int putSystemInventory(const CHIntent& record);
  int putTaskSettings(const CTaskSettingsNS& record);
  int resetSystemInventory();

  COperatingSystemSettingsNS getServerSettings();
  CTarnToolsSettingsNS getSettings();
  CTarnToolsNS getRootNameSpace();
  CHelmTaskSettingsNS getHelmTaskSettings();
  CTaskSettingsNS getTaskSettings();

  // ---- other operations ----
  int readSystemInventory(CHIntent& record);
  bool hasProperty(const QString& key, const QString& property);
  bool isServerSettingsAvailable();
  QString getRootResourceType();
  int refreshNameSpaces(bool productGroup, bool serverSettingsGroup, bool taskQueue, bool requestor);
  void setLastOperationTime();
  static QStringList collectMessageIds(const HIntentList& messages);

  // ---- console request synchronisation ----
  // Copies the console's task settings into the product's tasksettings.
  int syncTaskSettingsFromHelm();
  // Writes who requested the current operation into the root's OperationRequestor.
  int decideOperationRequestor();
  int resetRequestSettings();

  // ---- update mode ----
  UpdateMode detectUpdateMode();
  // kQueueEmpty without entries, kUndetermined when the queue could not be read, else
  // waiting, running or finished.
  UpdateMode readTaskQueueState();
  UpdateMode getUpdateMode() const { return m_updateMode; }
  bool hasTaskQueueEntries() const { return m_taskQueueCount > 0; }
  bool isVellumMode() const;

 private:
  // The cached record a setter writes, by key; null for the queue and unknown keys.
  CHIntent* writableNameSpace(const QString& key);
  int sendProperty(const QString& key, CHIntent& record, const QString& property, int kind);
  // Stores the value through `store`, sends it, and puts the record back as the
  // controller has it when the send fails.
  template <typename Store>
  int storeAndSend(const QString& key, const QString& property, int kind, Store store);
  template <typename Value, typename Read>
  int setScalar(const QString& key, const QString& property, const Value& value, int kind, Read read);
  bool consoleDrivesSwitch() const;
  QString consoleInstallStateText() const;
  // The default page of a product name space, read once from the data files.
  const CHIntent* defaultPage(const QString& key);

  bool m_kestrel;
  COperatingSystemSettingsNS m_serverSettings;
  CTarnToolsSettingsNS m_settings;
  CTarnToolsSystemInventoryNS m_systemInventory;
  CTarnToolsNS m_root;
  CHelmTaskSettingsNS m_helmTaskSettings;
  CTaskSettingsNS m_taskSettings;
  CMIRATaskQueueNS m_taskQueue;
  CRISAdapter* m_adapter;
  int m_taskQueueCount = 0;
  bool m_rootLoaded = false;
  bool m_settingsLoaded = false;
  bool m_systemInventoryLoaded = false;
  bool m_serverSettingsTried = false;
  bool m_serverSettingsReadSucceeded = false;
  bool m_helmTaskSettingsLoaded = false;
  bool m_taskSettingsLoaded = false;
  int m_scheduleStatus = 1;  // Idle
  UpdateMode m_updateMode = UpdateMode::kLegacy;
  QHash<QString, CHIntent> m_defaultPages;
  // "key/property" of every default value already warned about.
  QSet<QString> m_defaultedProperties;

 public:
  // The log upload to the BLOB store (risinterfacelogs.cpp).
  // 0 uploaded; 1 not gathered or count not written; 60 no archive; 61 no count file;
  // 62 a chunk not written. Every failure after the count is stored reverts it to 0.
  int gatherOfflineLogs(const QString& directory, const QString& label);
  int writeLogChunks(int count, const QString& directory, const QString& archivePath,
                     const QStringList& existingKeys);
  void revertLogChunkCount();
  // The upload after a fatal start-up error, over an adapter and interface of its own;
  // the application registers it with CFatalLogUpload.
  static void uploadLogsAfterFatalError(const QString& applicationDirectory, bool wave10);

  // ---- console state push (risinterfacepush.cpp) ----
  // Writes the product's deploy state into the console's InstallState when the console
  // requested the operation; 16 when the console changed its state meanwhile.
  int syncStateToHelm(bool forcePush, bool viaPut);
  int putInstallStateToHelm(const COperatingSystemSettingsNS& fresh, bool viaPut);
  int pushStateToHelm(const COperatingSystemSettingsNS& fresh);
  int clearAdditionalMessageIds(bool alsoConsole);
  int setAdditionalMessage(const QString& messageId, const QString& arguments, bool split);
  int syncTaskSettingsToHelm(int index);

 private:
  bool consoleStateMayBeOverwritten(const COperatingSystemSettingsNS& fresh) const;
  // The console-state test, logged; the cached console InstallState (null when absent).
  bool installStateWriteAllowed(const COperatingSystemSettingsNS& fresh, int skipLevel,
                                HSharedPtr& cachedState) const;

  // ---- schedule and console request copy (risinterfaceschedule.cpp, risinterfacesync.cpp) ----
 public:
  int getScheduleStatus() const { return m_scheduleStatus; }
  // Active while a deploy waits for its time or runs: Pending, the three waits, in progress.
  bool isScheduleActive() const;
  // The status name the log shows; "Idle" for numbers outside 1 to 8.
  static QString scheduleStatusToString(int number);
  // The short text the controller sees in Settings.Schedule.ScheduleStatus.
  QString getScheduleStatusText() const;
  // Sets the number and writes its short text into Settings.Schedule when there is one.
  void setScheduleStatus(int number);
  // Both read the cached Settings as they stand; nothing is loaded.
  QString getScheduleOption() const;
  QString getScheduleDateTime() const;
  // The controller's current date-time, asked up to three times; "" when it stays unreadable.
  QString getMiraDateTime();

  // 0 when every member of the cached console settings is understood, 1 at the first that is not.
  int validateServerSettings();
  // Copies a console request into Settings; compare: skip a state the product holds already.
  // The result is that of the final Schedule write; 1 without console settings or install state.
  int syncSettingsFromHelm(bool compare);
  static int installTypeToOptions(const CHIntent& server, const HSharedPtr& options);
  // Fills the Schedule object from the console's and sets the schedule status on the way.
  void syncScheduleFromHelm(const QString& consoleState, const CHIntent& server, const HSharedPtr& schedule);

 private:
  HSharedPtr cachedSchedule() const;
  bool shouldCopyRequest(const QString& consoleState, const QString& productState, bool compare);
  void copyRequest(const QString& consoleState, const CHIntent& installState, bool compare);
  // The new status for a console state; 0 keeps the current one.
  int scheduleStatusFor(const QString& state, const QString& option, const QString& dateTime,
                        const QString& via, const QStringList& ids);
  bool scheduledTimeHasPassed(const QString& dateTime);
};
