// CHIntent's cross-class query: chosen attributes of one or more persistent classes
// read with one SELECT, one plain record per row, child attributes filled from the
// link tables.
#include <sqlite3.h>

#include <QHash>
#include <QScopedPointer>
#include <QVector>
#include <algorithm>
#include <cstdio>

#include "conditionparser.h"
#include "conditiontranslator.h"
#include "dbconnection.h"
#include "dbstatement.h"
#include "dbstatementguard.h"
#include "hintent.h"
#include "hintentloader.h"
#include "hintentschema.h"
#include "pooledconnection.h"

namespace {

const char kClassMark[] = "___";
const char* const kTypeMark = hschema::kTypeSeparator;
const char kOrigMark[] = "_orig_";
using hschema::splitList;

// Labels become part of a column alias in the SQL text and are split again at the
// marks: only plain names without the marks are accepted.
bool isPlainLabel(const QString& label) {
  if (label.isEmpty() || label.contains(QLatin1String(kClassMark)) ||
      label.contains(QLatin1String(kTypeMark)) || label.contains(QLatin1String(kOrigMark)))
    return false;
  for (const QChar c : label) {
    const ushort u = c.unicode();
    if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_'))
      return false;
  }
  return true;
}

// One selected column: its qualified column and the alias it is read back by.
struct Selected {
  QString className;
  QString column;  // qualified
  QString alias;
};

// Builds the selected column of an element of the member list; false when refused.
bool selectElement(const QString& element, Selected& out) {
  QString qualified;
  QString label;
  if (element.contains(QLatin1Char('(')) && element.contains(QLatin1Char(')'))) {
    QString text = element;
    text.remove(QLatin1Char(')'));
    const int open = text.indexOf(QLatin1Char('('));
    label = text.mid(open + 1);
    qualified = CHIntent::qualifiedColumn(text.left(open));
  } else {
    label = element.mid(element.indexOf(QLatin1Char('.')) + 1);
    qualified = CHIntent::qualifiedColumn(element);
  }
  if (qualified.isEmpty() || label.isEmpty()) return false;
  if (!isPlainLabel(label)) {
    printf("Label %s is not a plain name; query refused\n", label.toLatin1().constData());
    return false;
  }
  const int dot = qualified.indexOf(QLatin1Char('.'));
  out.className = qualified.left(dot);
  const QString column = qualified.mid(dot + 1);
  const int mark = column.lastIndexOf(QLatin1String(kTypeMark));
  if (mark < 0) return false;
  const QString attribute = column.left(mark);
  const QString word = column.mid(mark + 3);
  out.column = qualified;
  out.alias = out.className + kClassMark + label + kTypeMark + word;
  if (word.contains(QLatin1String(hschema::kHIntent))) out.alias += kOrigMark + attribute;
  return true;
}

// Sets one cell under its label by the column's type word.
void setCell(CHIntent& record, const QString& label, const QString& word, const CDBStatement& row, int i) {
  bool ok = false;
  if (word == QLatin1String(hschema::kLongLong)) {
    record.setLongLong(label, row.columnInt64(i, ok));
    return;
  }
  if (word == QLatin1String(hschema::kDouble)) {
    record.setDouble(label, row.columnDouble(i, ok));
    return;
  }
  const QString text = row.columnText(i, ok);
  if (word == QLatin1String(hschema::kBool)) {
    record.setBool(label, text == QLatin1String(hschema::kTrue));
  } else if (word == QLatin1String(hschema::kString)) {
    record.setString(label, text);
  } else if (word == QLatin1String(hschema::kStringList)) {
    record.setStringList(label, splitList(text));
  } else if (word == QLatin1String(hschema::kIntList)) {
    IntList list;
    for (const QString& part : splitList(text)) list << part.toLongLong();
    record.setIntList(label, list);
  } else if (word == QLatin1String(hschema::kDoubleList)) {
    DoubleList list;
    for (const QString& part : splitList(text)) list << part.toDouble();
    record.setDoubleList(label, list);
  } else if (word == QLatin1String(hschema::kBoolList)) {
    BoolList list;
    for (const QString& part : splitList(text)) list << (part.toInt() != 0);
    record.setBoolList(label, list);
  } else if (word == QLatin1String(hschema::kHIntent)) {
    QScopedPointer<CHIntent> placeholder(CHIntent::createObject(text, true));
    record.setHIntent(label, placeholder.data(), true);
  } else if (word == QLatin1String(hschema::kHIntentList)) {
    record.setHIntentList(label, HIntentList(), false);
  }
}

// The condition's grammar as tokens (none without a condition); false when refused.
bool parseCondition(const QString& condition, QString& tokens) {
  if (condition.isEmpty()) return true;
  CConditionParser parser(condition);
  tokens = parser.parse();
  return !tokens.isNull();
}

// Replaces each "Class.*" by the qualified members of its class, rescanning from the
// start after each one; false on an element without a class or a class that is refused.
bool expandStars(QStringList& list) {
  for (int i = 0; i < list.size();) {
    QString element = list.at(i);
    element.remove(QLatin1Char(' '));
    if (!element.contains(QLatin1Char('.'))) return false;
    const QString part = element.contains(QLatin1Char('(')) && element.contains(QLatin1Char(')'))
                             ? element.left(element.indexOf(QLatin1Char('(')))
                             : element;
    const QStringList halves = part.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (halves.size() == 2 && halves.at(1) == QLatin1String("*")) {
      list.removeAt(i);
      if (!CHIntent::qualifiedMemberNames(halves.at(0), list)) return false;
      i = 0;
      continue;
    }
    list[i] = element;
    ++i;
  }
  return true;
}

// The select list: the asked-for columns, then the row id of each class not asking for it.
struct SelectPlan {
  QList<Selected> selected;
  QStringList classes;  // each class of the select list once, in order of appearance
  int askedCount = 0;   // the asked-for columns at the front of selected
};

bool planSelect(const QStringList& list, SelectPlan& plan) {
  QStringList idSelected;
  for (const QString& element : list) {
    Selected s;
    if (!selectElement(element, s)) return false;
    if (!plan.classes.contains(s.className)) plan.classes << s.className;
    if (s.column == s.className + QLatin1String(".h_id_h_LONGLONG") && !idSelected.contains(s.className))
      idSelected << s.className;
    plan.selected << s;
  }
  plan.askedCount = plan.selected.size();
  for (const QString& cls : plan.classes) {
    if (idSelected.contains(cls)) continue;
    plan.selected << Selected{cls, cls + QLatin1String(".h_id_h_LONGLONG"),
                              cls + kClassMark + QLatin1String("h_id_h_LONGLONG")};
  }
  return true;
}

// The SELECT text with the values of the condition's literals, to be bound in order.
bool buildSql(const SelectPlan& plan, const QString& tokens, const QString& groupAttribute, bool distinct,
              int offset, int limit, QString& sql, QStringList& values) {
  QStringList selectList;
  for (const Selected& s : plan.selected) selectList << s.column + QLatin1String(" AS ") + s.alias;

  // The tables: the selected classes, then those only the condition names.
  QStringList tables = plan.classes;
  QString where;
  if (!tokens.isEmpty()) {
    const CConditionTranslator::ColumnOf columnOf = [&tables](const QString& name) {
      const QString column = CHIntent::qualifiedColumn(name);
      if (column == QString() || column.endsWith(QLatin1String(".*"))) return QString();
      const QString cls = column.left(column.indexOf(QLatin1Char('.')));
      if (!tables.contains(cls)) tables << cls;
      return column;
    };
    if (!CConditionTranslator::translate(tokens, columnOf, where, values)) return false;
  }
  sql = QLatin1String(distinct ? "SELECT DISTINCT " : "SELECT ") + selectList.join(QLatin1String(", ")) +
        QLatin1String(" FROM ") + tables.join(QLatin1String(", "));
  if (!where.isEmpty()) sql += QLatin1String(" WHERE") + where;

  // Grouping, then the window.
  if (!groupAttribute.isEmpty()) {
    const QString column = CHIntent::qualifiedColumn(groupAttribute.trimmed());
    if (column.isEmpty() || column.endsWith(QLatin1String(".*"))) return false;
    sql += QLatin1String(" GROUP BY ") + column;
  }
  if (limit != -1)
    sql += offset == 0 ? QStringLiteral(" LIMIT %1").arg(limit)
                       : QStringLiteral(" LIMIT %1 , %2").arg(offset).arg(limit);
  return true;
}

// The statement prepared with every value bound; null (the error printed) when it cannot be.
CDBStatement* prepareBound(const QSharedPointer<CDBConnection>& connection, const QString& sql,
                           const QStringList& values) {
  CDBStatementGuard statement(connection, connection->cachedStatement(sql));
  if (!statement) return nullptr;
  for (int i = 0; i < values.size(); ++i) {
    if (!CDBStatementGuard::bindCompared(statement.get(), i + 1, values.at(i))) {
      statement->printError(QString(""));
      return nullptr;
    }
  }
  return statement.take();
}

// What each result column carries, read from its alias.
struct Column {
  int index;
  QString cls;
  QString label;
  QString word;
  QString attribute;
  bool rowId;  // the h_id of one of the query's classes
  bool child;  // a child record or child list column
};

QVector<Column> describeColumns(const CDBStatement& statement, const QStringList& classes) {
  QVector<Column> columns;
  for (int i = 0; i < statement.columnCount(); ++i) {
    const QString alias = statement.columnName(i);
    const int classEnd = alias.indexOf(QLatin1String(kClassMark));
    if (classEnd < 0) continue;
    Column column;
    column.index = i;
    column.cls = alias.left(classEnd);
    const QString rest = alias.mid(classEnd + 3);
    const int typeAt = rest.indexOf(QLatin1String(kTypeMark));
    if (typeAt < 0) continue;
    column.label = rest.left(typeAt);
    column.word = rest.mid(typeAt + 3);
    const int origAt = column.word.indexOf(QLatin1String(kOrigMark));
    if (origAt >= 0) {
      column.attribute = column.word.mid(origAt + 6);
      column.word = column.word.left(origAt);
    }
    column.rowId = column.word == QLatin1String(hschema::kLongLong) &&
                   column.label.contains(QLatin1String("h_id")) && classes.contains(column.cls);
    column.child = column.word == QLatin1String(hschema::kHIntent) ||
                   column.word == QLatin1String(hschema::kHIntentList);
    columns.append(column);
  }
  return columns;
}

// A child column of one result record, with the row id of the class that holds it.
struct ChildCell {
  HSharedPtr record;
  QString label;
  QString className;
  QString attribute;
  qlonglong rowId;
};

// One plain record per row, the row ids added for the query's own use left out; false
// when a step fails after some rows (a failure, not a shorter answer).
bool readRows(CDBStatement& statement, const QVector<Column>& columns, int askedCount, HIntentList& result,
              QVector<ChildCell>& childCells) {
  if (statement.columnCount() > 0) {
    do {
      HSharedPtr record(CHIntent::createObject(QStringLiteral("CHIntent"), true));
      QHash<QString, qlonglong> rowIds;
      QHash<QString, QPair<QString, QString>> childLabels;  // label: class, attribute
      for (const Column& column : columns) {
        setCell(*record, column.label, column.word, statement, column.index);
        if (column.rowId) {
          bool read = false;
          rowIds.insert(column.cls, statement.columnInt64(column.index, read));
          if (column.index >= askedCount) record->removeAttribute(column.label);
        }
        if (column.child) childLabels.insert(column.label, qMakePair(column.cls, column.attribute));
      }
      for (auto it = childLabels.constBegin(); it != childLabels.constEnd(); ++it)
        childCells.append(ChildCell{record, it.key(), it.value().first, it.value().second,
                                    rowIds.value(it.value().first, 0)});
      result << record;
    } while (statement.next());
  }
  if (statement.lastResult() != SQLITE_DONE) {
    statement.printError(QString(""));
    return false;
  }
  return true;
}

// A child read for one child column, to be attached under its label.
struct Attached {
  HSharedPtr record;
  QString label;
  HSharedPtr child;
  int ticket;
};

// The children of the rows' records from their link tables: one link query per class
// and one row query per class and level. Only children whose rows were there are kept,
// in link order.
bool loadChildren(const QSharedPointer<CDBConnection>& connection, const QVector<ChildCell>& childCells,
                  QVector<Attached>& attached) {
  QHash<QString, QVector<qlonglong>> parentsOf;
  for (const ChildCell& cell : childCells) {
    if (!CHIntent::registeredPrototype(cell.className)) return false;
    if (cell.rowId > 0 && !parentsOf[cell.className].contains(cell.rowId))
      parentsOf[cell.className].append(cell.rowId);
  }
  QHash<QString, QHash<qlonglong, HLinkMap>> linksOf;
  for (auto it = parentsOf.constBegin(); it != parentsOf.constEnd(); ++it) {
    if (!CHIntent::isStoredClass(it.key())) continue;
    if (!CHIntentLoader::readLinks(connection, it.key(), it.value(), linksOf[it.key()])) return false;
  }
  CHIntentLoader loader(connection);
  for (const ChildCell& cell : childCells) {
    const HLinkMap links = linksOf.value(cell.className).value(cell.rowId);
    for (auto link = links.constBegin(); link != links.constEnd(); ++link) {
      const QPair<QString, QString> key = hschema::splitLinkKey(link.value());
      if (key.second != cell.attribute) continue;
      HSharedPtr child(CHIntent::createObject(key.first, false));
      if (!child) return false;
      child->setLongLong("h_id", link.key());
      attached.append(Attached{cell.record, cell.label, child, loader.add(child.data(), link.key())});
    }
  }
  if (!loader.run()) return false;
  attached.erase(std::remove_if(attached.begin(), attached.end(),
                                [&loader](const Attached& a) { return !loader.found(a.ticket); }),
                 attached.end());
  return true;
}

}  // namespace

bool CHIntent::qualifiedMemberNames(const QString& className, QStringList& list) {
  const HSharedPtr prototype = registeredPrototype(className);
  if (!prototype) {
    printf("Class %s not registered or doesn't exist\n", className.toLatin1().constData());
    return false;
  }
  if (!prototype->m_activeRecord) {
    printf("Class %s is not an active record enabled class\n", className.toLatin1().constData());
    return false;
  }
  for (const QString& name : prototype->attributeNames()) list << className + QLatin1Char('.') + name;
  return true;
}

QString CHIntent::qualifiedColumn(const QString& member) {
  const QStringList parts = member.split(QLatin1Char('.'), Qt::KeepEmptyParts);
  if (parts.size() != 2) return QString();
  const HSharedPtr prototype = registeredPrototype(parts.at(0).trimmed());
  if (!prototype) {
    printf("Class %s not registered or doesn't exist\n", parts.at(0).toLatin1().constData());
    return QString();
  }
  if (!prototype->m_activeRecord) {
    printf("Class %s is not an active record enabled class\n", parts.at(0).toLatin1().constData());
    return QString();
  }
  const QString name = parts.at(1).trimmed();
  QString column = name == QLatin1String("*") ? name : prototype->columnName(name);
  if (column.isEmpty()) {
    printf("Variable %s not found in class %s\n", parts.at(1).toLatin1().constData(),
           parts.at(0).toLatin1().constData());
    return QString();
  }
  // The class name becomes a table name in SQL text: only a stored class's own name.
  if (!isStoredClass(prototype->className())) return QString();
  return prototype->className() + QLatin1Char('.') + column;
}

HIntentList CHIntent::query(const QStringList& members, bool& ok, const QString& condition,
                            const QString& groupAttribute, bool distinct, int offset, int limit) {
  ok = false;
  // The members and the condition's grammar.
  QString tokens;
  if (members.isEmpty() || !parseCondition(condition, tokens)) return HIntentList();
  QStringList list = members;
  if (!expandStars(list)) return HIntentList();
  SelectPlan plan;
  if (!planSelect(list, plan)) return HIntentList();
  QString sql;
  QStringList values;
  if (!buildSql(plan, tokens, groupAttribute, distinct, offset, limit, sql, values)) return HIntentList();

  // Run it, every literal bound.
  const CPooledConnection pooled;
  const QSharedPointer<CDBConnection>& connection = pooled.get();
  if (!connection) return HIntentList();
  CDBStatementGuard statement(connection, prepareBound(connection, sql, values));
  if (!statement.executed(QString(""))) return HIntentList();

  // One record per row; the children named by the rows' link rows afterwards.
  HIntentList result;
  QVector<ChildCell> childCells;
  if (!readRows(*statement.get(), describeColumns(*statement.get(), plan.classes), plan.askedCount, result,
                childCells))
    return HIntentList();
  QVector<Attached> attached;
  if (!loadChildren(connection, childCells, attached)) return HIntentList();
  for (const Attached& a : attached) {
    if (a.record->attributeType(a.label) == g_hSharedPtrTypeId)
      a.record->adoptHIntent(a.label, a.child);
    else
      a.record->adoptIntoHIntentList(a.label, a.child);
  }
  ok = true;
  return result;
}
