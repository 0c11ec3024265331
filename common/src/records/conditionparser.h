// CConditionParser: checks a condition text of the object store (comparisons joined by
// AND and OR, grouped by brackets) and rewrites it into the normalised token text from
// which the finders and the cross-class query build their SQL.
#pragma once

#include <QString>

class CConditionParser {
 public:
  CConditionParser();
  explicit CConditionParser(const QString& condition);
  virtual ~CConditionParser();

  // The token text; a null QString when the condition breaks the grammar (the error
  // with its position is printed).
  QString parse();

 private:
  // The grammar rules; each throws CParserException on an error.
  void parseCondition();
  void parseTermStart();
  void parseComparison();
  bool parseTermEnd();
  void parseName(bool asValue);
  void parseOperator();
  void parseValue();
  void parseLiteral();
  void parseLogicalOperator();
  bool consumeBlanks();

  QChar peek(int ahead = 1) const;
  bool atEnd() const;
  void consume() { ++m_cursor; }
  [[noreturn]] void fail(const char* message) const;

  int m_cursor;
  int m_depth;
  QString m_output;
  QString m_condition;
};
