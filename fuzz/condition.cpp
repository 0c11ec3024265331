// Condition texts into id queries: no crash, and the SQL of any text that passes is built
// only from the class's columns, the fixed operators and numbered parameters, with one
// bound value per parameter.
#include <QSet>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "hintent.h"

namespace {

HSharedPtr prototype() {
  static HSharedPtr p = [] {
    // The parser prints every refused text; the fuzzer has no use for them.
    if (!freopen("/dev/null", "w", stdout)) abort();
    HSharedPtr r(new CHIntent("FuzzRecord"));
    r->setString("name", QString(""));
    r->setLongLong("size", qlonglong(0));
    r->setBool("flag", false);
    r->enableActiveRecord();
    CHIntent::registerClass("FuzzRecord", r);
    return r;
  }();
  return p;
}

bool allowedToken(const QString& token, const QSet<QString>& columns, int& parameters) {
  static const QSet<QString> fixed = {"(", ")", "AND", "OR", "<", ">", "=", "==", "<=", ">=", "!=", "<>"};
  if (fixed.contains(token) || columns.contains(token)) return true;
  if (token.compare(QLatin1String("like"), Qt::CaseInsensitive) == 0) return true;
  if (token == QStringLiteral("?%1").arg(parameters + 1)) {
    ++parameters;
    return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const HSharedPtr record = prototype();
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
  const CIdQuery query = record->sqlSelectIdsByCondition(text, 0, 1, "name", true);
  if (query.isEmpty()) return 0;
  const QString head = QStringLiteral("SELECT h_id_h_LONGLONG FROM FuzzRecord WHERE ");
  const QString tail = QStringLiteral(" ORDER BY name_h_STRING ASC LIMIT 1 ");
  if (!query.sql.startsWith(head) || !query.sql.endsWith(tail)) __builtin_trap();
  const QString where = query.sql.mid(head.size(), query.sql.size() - head.size() - tail.size());
  const QSet<QString> columns = {"h_id_h_LONGLONG",          "attachable_id_h_LONGLONG",
                                 "attachable_type_h_STRING", "created_at_h_STRING",
                                 "update_at_h_STRING",       "name_h_STRING",
                                 "size_h_LONGLONG",          "flag_h_BOOL"};
  int parameters = 0;
  for (const QString& token : where.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    if (!allowedToken(token, columns, parameters)) __builtin_trap();
  }
  if (parameters != query.values.size()) __builtin_trap();
  return 0;
}
