// Translation of the condition token text into SQL: only columns of registered classes,
// operators of a fixed table and parameters reach the text; literals are always bound.
#include "conditiontranslator.h"

namespace {

const char kFieldSeparator[] = "|$|";

bool isOperator(const QString& op) {
  static const char* const operators[] = {"<", ">", "=", "==", "<=", ">=", "!=", "<>"};
  for (const char* known : operators) {
    if (op == QLatin1String(known)) return true;
  }
  // The parser passes this word on in the case typed, so it is compared without regard to case.
  return op.compare(QLatin1String("like"), Qt::CaseInsensitive) == 0;
}

}  // namespace

QString CConditionTranslator::decodeLiteral(const QString& text) {
  QString out;
  out.reserve(text.size());
  // One pass from left to right, in which a decoded character is not looked at again: %2520 gives
  // "%" and then the plain "20", so the result is %20 and not a space.
  for (int i = 0; i < text.size(); ++i) {
    const QStringRef escape = text.midRef(i, 3);
    if (escape == QLatin1String("%20")) {
      out += QLatin1Char(' ');
      i += 2;
    } else if (escape == QLatin1String("%25")) {
      out += QLatin1Char('%');
      i += 2;
    } else if (escape == QLatin1String("%7C")) {
      out += QLatin1Char('|');
      i += 2;
    } else {
      out += text.at(i);
    }
  }
  return out;
}

bool CConditionTranslator::translate(const QString& tokens, const ColumnOf& columnOf, QString& sql,
                                     QStringList& values) {
  QStringList pieces;
  QStringList literals;
  for (const QString& token : tokens.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    if (token == QLatin1String("(") || token == QLatin1String(")") || token == QLatin1String("AND") ||
        token == QLatin1String("OR")) {
      pieces << token;
      continue;
    }
    const QStringList fields = token.split(QLatin1String(kFieldSeparator), Qt::KeepEmptyParts);
    // The operator is copied into the SQL text as it stands, so it must be in the table above. A
    // literal cannot add a fourth field, because the parser escapes the separator inside it.
    if (fields.size() != 3 || !isOperator(fields.at(1))) return false;
    const QString column = columnOf(fields.at(0));
    if (column.isEmpty()) return false;
    const QString& value = fields.at(2);
    QString right;
    if (value.startsWith(QLatin1Char('"'))) {
      if (value.size() < 2 || !value.endsWith(QLatin1Char('"'))) return false;
      literals << decodeLiteral(value.mid(1, value.size() - 2));
      // The literal has just been added, so the sum is its own number counted from 1: with two
      // values already in the list, the first literal here becomes ?3.
      right = QStringLiteral("?%1").arg(values.size() + literals.size());
    } else {
      right = columnOf(value);
      if (right.isEmpty()) return false;
    }
    pieces << column + QLatin1Char(' ') + fields.at(1) + QLatin1Char(' ') + right;
  }
  if (pieces.isEmpty()) return false;
  // The caller's text and list are changed only from here on, after every token has passed. Both
  // must grow together, or the parameter numbers would no longer match the values.
  sql += QLatin1Char(' ') + pieces.join(QLatin1Char(' ')) + QLatin1Char(' ');
  values << literals;
  return true;
}
