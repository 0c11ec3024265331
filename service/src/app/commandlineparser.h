// CCommandLineParser: turns the text of one on-demand command line into one command
// record whose parameters passed the rules of its verb; refusals are only logged here.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>

#include "command.h"
#include "commandid.h"
#include "hintent.h"

class CCommandLineParser {
 public:
  CCommandLineParser();
  ~CCommandLineParser();
  CCommandLineParser(const CCommandLineParser&) = delete;
  CCommandLineParser& operator=(const CCommandLineParser&) = delete;

  // The program's arguments after its name, joined with single blanks, the switches
  // already taken out.
  bool parseCommandLine(const QString& text);
  bool parseSingleCommand(const QString& text);
  // The command record after a successful parse, else null.
  HSharedPtr getCommandRecord() const;

  // Takes the first entry that is exactly "--silent" and every entry that is exactly
  // "-installer" out of the arguments (without the program name); installer tells
  // whether one was there.
  static QStringList removeSwitches(QStringList arguments, bool& installer);
  // What the user is told when the parse of these arguments failed.
  static QString refusalText(const QStringList& arguments);

 private:
  void buildVerbTable();

  QHash<QString, CommandId> m_verbs;
  std::unique_ptr<CCommand> m_command;
};
