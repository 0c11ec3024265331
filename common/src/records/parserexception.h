// CParserException: a grammar error of the store's condition language, thrown by the
// parser's rules and caught by CConditionParser::parse alone.
#pragma once

#include <QString>
#include <exception>

class CParserException : public std::exception {
 public:
  explicit CParserException(const QString& message) : m_message(message) {}
  QString message() const { return m_message; }

 private:
  QString m_message;
};
