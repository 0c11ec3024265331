// CImportConfigCommandExecutor: reads a settings file into the set command's option
// records and has the set executor apply them, all or nothing as far as the file goes;
// when asked, or during a self-update, it also puts back the exported system inventory.
#pragma once

#include <QHash>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <functional>

#include "commandexecutor.h"
#include "hintent.h"

class CImportConfigCommandExecutor : public CCommandExecutor {
 public:
  CImportConfigCommandExecutor(bool runByService, bool silent, CRISInterface* risInterface,
                               const QList<HSharedPtr>& parameters,
                               const QSharedPointer<CCommandExecutor>& setStep, bool importEverything,
                               bool kestrelMode);
  ~CImportConfigCommandExecutor() override;

  // 1 when refused, when the file is missing or cannot be read; else the set step's result.
  int execute() override;
  bool isCommandAllowed() override;

  // What the executor was made with, for the callers that build it.
  const QSharedPointer<CCommandExecutor>& setStep() const { return m_setExecutor; }
  bool importsEverything() const { return m_importEverything; }
  bool isKestrelMode() const { return m_kestrelMode; }

  // The settings-file reader both import commands use: one "parameter" record per
  // accepted entry, in file order; false at the first error (logged), with nothing
  // applied. quiet is handed to the value check.
  static bool readSettingsFile(const QString& fileName, const QHash<QString, int>& userOptions,
                               const QHash<QString, int>& internalOptions, bool quiet,
                               QList<HSharedPtr>& records);
  // The steps both imports share once they know the file: its test, the reader (parse),
  // the set step and the messages, shown through the importing executor. 1 when the
  // file is missing or unreadable, else the set step's result.
  static int applySettingsFile(CCommandExecutor& importer, const QString& fileName,
                               const std::function<bool(QList<HSharedPtr>&)>& parse,
                               CCommandExecutor& setStep);

 private:
  bool parseConfigFile(const QString& fileName, QList<HSharedPtr>& records);
  int readExportedSystemInventory(CHIntent& inventory);
  void importSystemInventory();

  CRISInterface* m_ris;  // borrowed, the base's object
  QList<HSharedPtr> m_parameters;
  QSharedPointer<CCommandExecutor> m_setExecutor;
  bool m_importEverything;
  bool m_kestrelMode;
  QHash<QString, int> m_userOptions;
  QHash<QString, int> m_internalOptions;
};
