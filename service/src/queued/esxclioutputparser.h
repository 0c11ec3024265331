// CEsxcliOutputParser: reads the console output of one esxcli software installation
// into a result code the installer acts on and the update result id the task reports.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

class CEsxcliOutputParser {
 public:
  CEsxcliOutputParser();

  // Forgets the header, attributes and error text; getResult answers 1 until the next parse.
  void reset();
  // Always 0; the outcome is read with getResult.
  int parse(const QString& output);
  // 1, outputs untouched, while nothing has been parsed since construction or reset.
  int getResult(int& resultCode, QString& resultId) const;
  // The code table: a program's exit code and the update result id that goes with it.
  void setResult(int resultCode, QString& resultId);

  // The text below an error header of the last parse, as one line.
  const QString& errorText() const { return m_errorText; }
  // True when the last parse was an error whose text says the host must reboot before
  // anything more can be installed: retrying at once cannot succeed.
  bool requiresRebootFirst() const;
  // True when the last parse was the answer of a dry run: nothing was installed.
  bool isDryRun() const { return m_parsed && m_dryRun; }
  // esxcli's error class and message of the last parse as one line, for the task's log;
  // empty when the answer was a success.
  QString failureText() const;

 private:
  enum HeaderKind { kResult = 0, kResultNoColon = 1, kInstallationError = 2, kDependencyError = 3 };

  // Returns the index of the header's line: the first, or the error class below "Errors:".
  int parseHeader(const QStringList& lines);
  // The lines below the header's line.
  void parseAttributes(const QStringList& lines);
  void evaluateResult();
  void evaluateInstallationResult();
  void failUnknown(const QString& reason);

  QString m_output;
  QString m_header;
  QMap<QString, int> m_headerTable;
  QMap<QString, QString> m_attributes;
  QString m_errorText;
  int m_resultCode = 100;
  QString m_resultId;
  bool m_parsed = false;
  bool m_dryRun = false;
};
