// CConditionTranslator: turns the condition parser's token text into an SQL expression
// in which names become columns chosen by the caller and literals become bound values.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class CConditionTranslator {
 public:
  // The column of a name of the token text; empty when the name is refused.
  typedef std::function<QString(const QString&)> ColumnOf;

  // Appends the expression to sql, with "?N" parameters numbered on from the values
  // already in the list, and the literals to values. False, and nothing appended, when
  // a token is malformed or a name is refused.
  static bool translate(const QString& tokens, const ColumnOf& columnOf, QString& sql, QStringList& values);

  // A literal's text as typed, from its form in the token text.
  static QString decodeLiteral(const QString& text);
};
