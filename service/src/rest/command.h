// CCommand: one parsed command line (its id, verb and rest) with the records that carry
// it to the executors, and the set command's option keywords with their value rules,
// which the import commands and the name-space readers use as well.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include "commandid.h"
#include "hintent.h"

class CCommand {
 public:
  // Option ids of the set command's keywords; their values are stored and exchanged.
  enum Option {
    kPollingIntervalInMinutes = 1,
    kMode = 2,
    kStagingDirectory = 3,
    kForce = 4,
    kIgnoreWarnings = 5,
    kOptionalComponents = 6,
    kAction = 7,
    kRebootMessage = 8,
    kRebootDelay = 9,
    kBaselineUri = 10,
    kSaveLogs = 11,
    kStageRetryCount = 12,
    kTpmBypassFlag = 13,
    kOperationRequestor = 14,
    kIsSelfUpdate = 15,
    kSelfUpdateStatus = 16,
    kQuillCompName = 17,
    kTarnOrreryPid = 18,
    kRequestStatus = 19,
    kBaselineVersion = 20,
    kInstallStageOccurredMode = 21,
    kVerify = 22,
    kRebootAllowed = 23,
    kEnableMiraQueuedUpdates = 24,
    kMiraUserName = 25,
    kMiraPassword = 26,
    kDirectDeploy = 27,
    kMiraCertificate = 28,
  };
  CCommand(CommandId commandId, const QString& verb, const QString& rest);
  CCommand(const CCommand&) = delete;
  CCommand& operator=(const CCommand&) = delete;

  // Starts over for a new parse: new empty records, no current option, and the option
  // tables filled again for the set command.
  void reset(CommandId commandId, const QString& verb, const QString& rest);

  void addParameter(const QString& name, const QString& value);
  void buildCommandRecord();

  CommandId commandId() const { return m_commandId; }
  const QString& verb() const { return m_verb; }
  const QString& rest() const { return m_rest; }
  int currentOptionId() const { return m_currentOptionId; }
  void setCurrentOptionId(int optionId) { m_currentOptionId = optionId; }
  const QHash<QString, int>& publicOptions() const { return m_publicOptions; }
  const QHash<QString, int>& internalOptions() const { return m_internalOptions; }
  const HSharedPtr& parameterCollection() const { return m_parameters; }
  const HSharedPtr& commandRecord() const { return m_commandRecord; }

  // Empties the public table (not the internal one) and fills both with the keywords.
  static void buildParameterTable(QHash<QString, int>& publicOptions, QHash<QString, int>& internalOptions);
  // The flag for the internal options the import commands may carry, else false.
  static bool acceptInternalOption(int optionId, const QString& value, bool flag, bool quiet);
  // Checks a value against its option's rule and may rewrite it (FORCE, REBOOTALLOWED);
  // a refusal prints its text unless quiet and always logs it.
  static bool validateOptionValue(int optionId, QString& value, bool quiet);
  static void printMessage(const QString& text, bool quiet);

  // The rule of the verb's command id; a passing rule has added the parameter records and
  // built the command record.
  bool validateParameters();
  bool validateNoParameters();
  bool validateKeyList(const QStringList& acceptedNames);
  bool validateParametersStatusCommand();
  bool validateParametersSetCommand();
  bool validateParametersFileCommand();
  bool validateParametersExportConfigCommand();
  bool validateParametersConfigureCommand();
  bool validateParametersImportKeysCommand();
  bool validateParametersVersionCommand();
  bool validateParametersInstallFinishCommand();
  bool validateParametersMiraQueuedUpdateCommand();
  static bool fileExists(const QString& path);
  // The text with the value of every MIRAPASSWORD parameter replaced by the mask, for logs.
  static QString maskSecrets(const QString& text);

  // Verbs, keywords and value words match in ASCII letters only: Unicode case folding
  // and trimming would let other letters or blanks stand in for them ("-ſtatus", a verb
  // followed by a no-break space).
  static QString asciiUpper(const QString& text);
  static QString asciiTrimmed(const QString& text);
  static bool sameWord(const QString& text, const QString& word);
  static bool holdsWord(const QString& text, const QString& word);

 private:
  bool validateReturnCode(const char* ruleName);

  CommandId m_commandId{};
  int m_currentOptionId = -1;
  QString m_verb;
  QString m_rest;
  QHash<QString, int> m_publicOptions;
  QHash<QString, int> m_internalOptions;
  HSharedPtr m_parameters;
  HSharedPtr m_commandRecord;
};
