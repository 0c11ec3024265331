// CHIntent's finders by condition text: the condition is parsed, its names become the
// class's columns and its literals bound values of an id query.
#include "conditionparser.h"
#include "conditiontranslator.h"
#include "hintent.h"

// Gives back an empty query on every failure: an empty condition, a class without a stored table,
// text the parser rejects or a translation that fails. Callers test isEmpty() before they load
// anything.
CIdQuery CHIntent::sqlSelectIdsByCondition(const QString& condition, int offset, int limit,
                                           const QString& orderAttribute, bool ascending) const {
  CIdQuery query;
  if (condition.isEmpty() || !isStoredClass(m_className)) return query;
  CConditionParser parser(condition);
  const QString tokens = parser.parse();
  if (tokens.isNull()) return query;
  // Maps a name to its column just when this record has that attribute; any other name yields a
  // null string instead of passing through as SQL text.
  const CConditionTranslator::ColumnOf columnOf = [this](const QString& name) {
    return hasAttribute(name) ? columnName(name) : QString();
  };
  QString where;
  QStringList values;
  if (!CConditionTranslator::translate(tokens, columnOf, where, values)) return query;
  // The fragment in where must bring its own separator, because " WHERE" ends without a blank. The
  // assignment replaces the whole query, so the bound values are set after it.
  query = CIdQuery::ofIds(m_className, QStringLiteral(" WHERE") + where +
                                           orderByClause(orderAttribute, ascending) +
                                           windowClause(offset, limit));
  query.values = values;
  return query;
}

HSharedPtr CHIntent::findOneByCondition(const QString& className, bool& ok, const QString& condition) {
  ok = false;
  if (!isClassRegistered(className) || condition.isEmpty()) return HSharedPtr();
  HSharedPtr record(createObject(className, false));
  if (!record) return HSharedPtr();
  // Offset 0, limit 1 and ascending h_id pick the match with the lowest id.
  const CIdQuery query = record->sqlSelectIdsByCondition(condition, 0, 1, "h_id", true);
  if (query.isEmpty()) return HSharedPtr();
  return loadFirst(record, query, ok);
}

HIntentList CHIntent::findAllByCondition(const QString& className, bool& ok, const QString& condition,
                                         int offset, int limit, const QString& orderAttribute,
                                         bool ascending) {
  ok = false;
  if (!isClassRegistered(className) || condition.isEmpty()) return HIntentList();
  const HSharedPtr prototype = registeredPrototype(className);
  if (!prototype) return HIntentList();
  // The prototype just builds the query; loadList receives the class name, not this object.
  const CIdQuery query =
      prototype->sqlSelectIdsByCondition(condition, offset, limit, orderAttribute, ascending);
  if (query.isEmpty()) return HIntentList();
  return loadList(query, className, ok);
}
