// CReport: the administrator's status report: the settings and deploy-state section,
// then the inventory of the last stage or deploy, to standard output or a results file.
#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

#include "hintent.h"

class CRISAdapter;
class CRISInterface;

class CReport {
 public:
  // The two forms of the inventory section.
  enum InventoryForm { kStagedForm = 0, kDeployedForm = 1 };

  // With toFile the file is opened (and truncated) here; a file that cannot be opened
  // is logged and every line written later is dropped.
  CReport(CRISInterface* risInterface, CRISAdapter* risAdapter, const QString& fileName, bool toFile);
  ~CReport();
  CReport(const CReport&) = delete;
  CReport& operator=(const CReport&) = delete;

  // The whole report: the status section, then the inventory section where the deploy
  // state has one. Name-space read failures leave as std::runtime_error.
  void generate(bool kestrelMode);

  void writeLine(const QString& text);
  void writeKeyValue(const QString& label, const QString& value);
  void printStatusLine(const QString& label);

  void collectStatus(bool kestrelMode);
  // True when there is nothing to advise; otherwise the advice is in `advice`.
  bool getUserAction(bool kestrelMode, QString& advice);
  void printStatusSection();

  // The text of a message key from the product's registry or (toolRegistry) the update
  // manager's; empty when it cannot be found.
  QString getMessageText(const QString& key, bool withMessage, bool toolRegistry);
  bool loadInventory(int form);
  void printInventory(int form);
  void printComponentSection(const QString& title, const HIntentList& components, int form);
  void splitComponentsByType(const HIntentList& components, HIntentList& software, HIntentList& firmware);

  // ---- shared with the status commands ----
  // The label filled with full stops to 40 characters, ": ", the value filled with
  // blanks to 40; longer texts are kept whole.
  static QString keyValueText(const QString& label, const QString& value);
  // The task states of the BIOS and local-storage entries of a TaskSettings list (a
  // later entry of a type wins).
  static void readTaskStates(const HIntentList& tasks, QString& biosState, QString& storageState);
  // "Bios:<state>; LocalStorage:<state>; " with "N/A" for an empty state.
  static QString taskStatePrefix(const QString& biosState, const QString& storageState);
  // Each argument in turn replaces the lowest-numbered "%n" marker left in the text.
  static QString fillPlaceMarkers(const QString& text, const QStringList& arguments);

 private:
  void initialiseStatusTable();
  QString taskStatusText(bool kestrelMode);
  void collectSchedule();
  void collectCurrentOperation(bool kestrelMode, bool queued);
  QString failureAdvice(const QStringList& ids);
  QString toolOrNone(const QStringList& ids) const;
  QString statusValue(const QString& label) const;

  CRISInterface* m_risinterface;  // borrowed
  CRISAdapter* m_risadapter;      // borrowed
  HSharedPtr m_statustable;
  HSharedPtr m_inventory;
  QString m_requeststatus;
  QString m_filename;
  bool m_tofile;
  QFile m_file;
};
