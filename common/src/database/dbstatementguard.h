// CDBStatementGuard: a statement of the object store released by its connection on
// every path out of the scope that created it (a cached one rewound for its next use),
// with the store's binding helpers.
#pragma once

#include <QByteArray>
#include <QSharedPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <cstring>

#include "dbconnection.h"
#include "dbstatement.h"

class CDBStatementGuard {
 public:
  // The connection outlives the guard (its caller holds it).
  CDBStatementGuard(const QSharedPointer<CDBConnection>& connection, CDBStatement* statement)
      : m_connection(connection.data()), m_statement(statement) {}
  CDBStatementGuard(CDBConnection& connection, CDBStatement* statement)
      : m_connection(&connection), m_statement(statement) {}
  ~CDBStatementGuard() {
    if (m_statement) m_connection->releaseStatement(m_statement);
  }
  // Hands the statement to the caller, who releases it through another guard.
  CDBStatement* take() {
    CDBStatement* statement = m_statement;
    m_statement = nullptr;
    return statement;
  }
  CDBStatementGuard(const CDBStatementGuard&) = delete;
  CDBStatementGuard& operator=(const CDBStatementGuard&) = delete;
  CDBStatement* operator->() const { return m_statement; }
  CDBStatement* get() const { return m_statement; }
  explicit operator bool() const { return m_statement != nullptr; }

  // True once the statement was prepared and its first step ran; a failed step leaves
  // the store's error line under `label`.
  bool executed(const QString& label) const {
    if (!m_statement) return false;
    if (!m_statement->execute()) {
      m_statement->printError(label);
      return false;
    }
    return true;
  }

  static bool bindText(CDBStatement* statement, int index, const QString& text) {
    // Most values are short ASCII texts: converted on the stack (the statement copies
    // what it is given), the rest through Qt's UTF-8 conversion.
    const int n = text.size();
    if (n <= kShortText) {
      char bytes[kShortText];
      const ushort* units = text.utf16();
      int i = 0;
      while (i < n && units[i] < 0x80) {
        bytes[i] = char(units[i]);
        ++i;
      }
      if (i == n) return statement->bindText(index, bytes, n);
    }
    const QByteArray bytes = text.toUtf8();
    return statement->bindText(index, bytes.constData(), bytes.size());
  }
  static bool bindText(CDBStatement* statement, int index, const char* text) {
    return statement->bindText(index, text, int(std::strlen(text)));
  }

  // A value compared with a column of the store's tables. One that is exactly the decimal
  // form of a 64-bit integer goes in as that integer: against an integer, real or text
  // column it compares just as its text does (the column's affinity turns one into the
  // other), and the database converts it once instead of on every row it compares.
  static bool bindCompared(CDBStatement* statement, int index, const QString& text) {
    qlonglong number = 0;
    if (isPlainInteger(text, number)) return statement->bindInt64(index, number);
    return bindText(statement, index, text);
  }
  // Optional minus, then "0" or digits without a leading zero, in range.
  static bool isPlainInteger(const QString& text, qlonglong& number) {
    const int n = text.size();
    const int first = n > 0 && text.at(0) == QLatin1Char('-') ? 1 : 0;
    if (n == first || n > 20) return false;
    if (text.at(first) == QLatin1Char('0') && (n > first + 1 || first == 1)) return false;
    for (int i = first; i < n; ++i) {
      if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9')) return false;
    }
    bool ok = false;
    number = text.toLongLong(&ok);
    return ok;
  }

  // Runs one statement whose values are all bound by position (64-bit integers as
  // integers, everything else as text); nothing of them is pasted into the text. The
  // statement comes from the connection's cache and is rewound on every path out.
  static bool run(const QSharedPointer<CDBConnection>& connection, const QString& sql,
                  const QVariantList& values, const QString& label) {
    CDBStatementGuard statement(connection, connection->cachedStatement(sql));
    if (!statement) return false;
    for (int i = 0; i < values.size(); ++i) {
      const QVariant& v = values.at(i);
      const bool bound = v.userType() == QMetaType::LongLong ? statement->bindInt64(i + 1, v.toLongLong())
                                                             : bindText(statement.get(), i + 1, v.toString());
      if (!bound) {
        statement->printError(label);
        return false;
      }
    }
    return statement.executed(label);
  }

 private:
  static const int kShortText = 256;
  CDBConnection* m_connection;
  CDBStatement* m_statement;
};
