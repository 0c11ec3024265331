// The on-demand command line: the verb table and the parse of one line.
#include "commandlineparser.h"

#include "logger.h"

CCommandLineParser::CCommandLineParser() { buildVerbTable(); }

CCommandLineParser::~CCommandLineParser() {
  m_verbs.clear();
  m_command.reset();
}

void CCommandLineParser::buildVerbTable() {
  // Keys go in as the table spells them, while the lookup uses the upper-cased verb, so a row must
  // be in upper case to be found.
  for (const auto& row : CommandVerbs()) m_verbs.insert(QLatin1String(row.first), row.second);
}

bool CCommandLineParser::parseCommandLine(const QString& text) {
  QUILL_LOG(CLogger::Debug, QStringLiteral("Command without EXE name: %1").arg(CCommand::maskSecrets(text)),
            0);
  if (text.isEmpty()) {
    LogInfo(QStringLiteral("No command provided"));
    return false;
  }
  return parseSingleCommand(text);
}

// The leading "-" or "/" is required but not kept: "-foo a  b" gives the verb "FOO" and the rest
// "a  b". The double blank survives because empty parts are kept by the split and restored by the
// join.
bool CCommandLineParser::parseSingleCommand(const QString& text) {
  const bool marked = text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('/'));
  if (!marked) {
    LogInfo(QStringLiteral("Command %1 is invalid").arg(CCommand::maskSecrets(text)));
  } else {
    // Only the first word can be the verb; everything after it goes to the verb's rule.
    QStringList words = text.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    // takeFirst also removes the verb from the list, so this must run before the join below. A
    // lone "/" yields an empty verb.
    const QString verb = CCommand::asciiUpper(CCommand::asciiTrimmed(words.takeFirst().mid(1)));
    const QString rest = CCommand::asciiTrimmed(words.join(QLatin1Char(' ')));
    const auto row = m_verbs.constFind(verb);
    if (row == m_verbs.constEnd()) {
      LogInfo(QStringLiteral("Command %1 is invalid").arg(CCommand::maskSecrets(verb)));
    } else {
      // One CCommand serves successive parses; reset replaces its contents instead of allocating
      // again.
      if (!m_command)
        m_command.reset(new CCommand(row.value(), verb, rest));
      else
        m_command->reset(row.value(), verb, rest);
      if (m_command->validateParameters()) return true;
    }
  }
  // Reached by an unmarked text, an unknown verb and parameters that failed validation alike.
  LogInfo(QStringLiteral("at the end of the parseSingleCommand status is false"));
  return false;
}

HSharedPtr CCommandLineParser::getCommandRecord() const {
  // A command object also exists after its parameters were refused, so the pointer alone does not
  // prove success; the record must carry command_name too.
  if (!m_command || !m_command->commandRecord()->hasAttribute(QStringLiteral("command_name")))
    return HSharedPtr();
  return m_command->commandRecord();
}

QStringList CCommandLineParser::removeSwitches(QStringList arguments, bool& installer) {
  // Only an exact "--silent" is a switch; the switch has no effect of its own.
  arguments.removeOne(QStringLiteral("--silent"));
  // The flag follows the word in any case; only exact entries are taken out.
  installer = false;
  // For "-Installer /x" the flag becomes true, yet "-Installer" stays in the returned list.
  for (const QString& argument : arguments)
    installer = installer || CCommand::sameWord(argument, QStringLiteral("-installer"));
  arguments.removeAll(QStringLiteral("-installer"));
  if (installer)
    LogInfo(QStringLiteral("Detected Installer parameter, truncating it to %1")
                .arg(CCommand::maskSecrets(arguments.join(QLatin1Char(' ')))));
  return arguments;
}

QString CCommandLineParser::refusalText(const QStringList& arguments) {
  const QStringList refused = {QStringLiteral("/start"),    QStringLiteral("-start"),
                               QStringLiteral("/stop"),     QStringLiteral("-stop"),
                               QStringLiteral("/register"), QStringLiteral("-register")};
  // Every argument is checked, not just the first, so a refused word in a later position also
  // selects the shorter text.
  for (const QString& argument : arguments)
    for (const QString& word : refused)
      if (CCommand::sameWord(argument, word)) return QStringLiteral("Command not allowed.");
  return QStringLiteral(
      "Command or parameter(s) is invalid or out-of-range. Use quill /help to get available commands and "
      "syntax.");
}
