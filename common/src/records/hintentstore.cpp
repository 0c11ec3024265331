// CHIntent's saving: a record's row and its children's rows and link rows written in one
// transaction, a stored record written back or read again, and the link rows read and
// removed.
#include <sqlite3.h>

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QVector>
#include <cstdio>
#include <limits>

#include "dbconnection.h"
#include "dbstatement.h"
#include "dbstatementguard.h"
#include "hintent.h"
#include "hintentloader.h"
#include "hintentschema.h"
#include "pooledconnection.h"
#include "processclock.h"
#include "reservedsnapshot.h"

namespace {

// The stamp of the save under way: every record of one tree gets the same text, read
// from the clock and formatted once (local time costs a time-zone lookup per reading).
thread_local QString g_saveStamp;

// "MMM-dd-yyyy hh:mm:ss:zzz ap" in the C locale, written out directly: the locale's
// formatter parses its pattern on every call, which cost more than the rest of a small save.
QString formatStamp(const QDateTime& when) {
  const QDate date = when.date();
  const QTime time = when.time();
  if (!date.isValid() || !time.isValid() || date.year() < 1000 || date.year() > 9999)
    return QLocale::c().toString(when, QStringLiteral("MMM-dd-yyyy hh:mm:ss:zzz ap"));
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const int hour12 = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
  char text[32];
  const char* month = kMonths + 3 * (date.month() - 1);
  const int n = std::snprintf(text, sizeof text, "%.3s-%02d-%04d %02d:%02d:%02d:%03d %s", month, date.day(),
                              date.year(), hour12, time.minute(), time.second(), time.msec(),
                              time.hour() < 12 ? "am" : "pm");
  return QString::fromLatin1(text, n);
}

QString timeStamp() {
  if (!g_saveStamp.isEmpty()) return g_saveStamp;
  return formatStamp(CProcessClock::currentDateTime());
}

// Holds one stamp for a top-level save and everything it writes below.
class SaveStamp {
 public:
  SaveStamp() : m_outer(g_saveStamp.isEmpty()) {
    if (m_outer) g_saveStamp = timeStamp();
  }
  ~SaveStamp() {
    if (m_outer) g_saveStamp.clear();
  }
  SaveStamp(const SaveStamp&) = delete;
  SaveStamp& operator=(const SaveStamp&) = delete;

 private:
  bool m_outer;
};

using StatementGuard = CDBStatementGuard;
using PooledConnection = CPooledConnection;

// Values are bound by position, never pasted into the text.
constexpr auto runBound = &StatementGuard::run;

using hschema::linkKey;
using hschema::splitLinkKey;
using ReservedSnapshot = CReservedSnapshot;

// insert and update answer an int, but row ids are 64-bit: an id beyond int would
// narrow to 0 or a negative number, read as a failure although the row is committed.
// Such a save answers INT_MAX; the record's h_id holds the real id.
int saveResult(qlonglong id) {
  if (id < 1) return 0;
  return id > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(id);
}

// The children a record holds under one attribute: its child record, or the non-null
// elements of its child list.
HIntentList heldChildren(const CHIntent& record, const QString& name) {
  bool ok = false;
  const int type = record.attributeType(name);
  HIntentList children;
  if (type == g_hSharedPtrTypeId) {
    if (HSharedPtr child = record.getHIntent(name, ok)) children.append(child);
  } else if (type == g_hIntentListTypeId) {
    for (const HSharedPtr& child : record.getHIntentList(name, ok))
      if (child) children.append(child);
  }
  return children;
}

bool isChildAttribute(const CHIntent& record, const QString& name) {
  const int type = record.attributeType(name);
  return type == g_hSharedPtrTypeId || type == g_hIntentListTypeId;
}

// The attributes that become columns, with the column list and "?n" parameters.
struct ColumnSet {
  QStringList names;
  QStringList columns;
};

ColumnSet storedColumns(const CHIntent& record, bool withId) {
  ColumnSet set;
  for (const QString& name : record.attributeNames()) {
    if (!withId && name == "h_id") continue;
    const QString column = record.columnName(name);
    if (column.isEmpty()) continue;
    set.names.append(name);
    set.columns.append(column);
  }
  return set;
}

// The columns and statement texts of one class's saves, worked out again only when the
// record's attribute names or types differ from the last record of the class saved.
struct SaveShape {
  QStringList names;
  QVector<int> types;
  ColumnSet insert;  // without h_id
  ColumnSet update;  // with h_id
  QString insertSql;
  QString updateSql;
};

SaveShape saveShape(const CHIntent& record) {
  thread_local QHash<QString, SaveShape> shapes;
  const QString& cls = record.className();
  SaveShape& shape = shapes[cls];
  const QStringList names = record.attributeNames();
  bool same = !shape.insertSql.isEmpty() && names == shape.names;
  for (int i = 0; same && i < names.size(); ++i)
    same = record.attributeType(names.at(i)) == shape.types.at(i);
  if (same) return shape;
  shape = SaveShape();
  shape.names = names;
  for (const QString& name : names) shape.types.append(record.attributeType(name));
  shape.insert = storedColumns(record, false);
  shape.update = storedColumns(record, true);
  QStringList parameters;
  for (int i = 0; i < shape.insert.columns.size(); ++i) parameters.append(QString("?%1").arg(i + 1));
  shape.insertSql = shape.insert.columns.isEmpty()
                        ? QString("INSERT INTO %1 DEFAULT VALUES;").arg(cls)
                        : QString("INSERT INTO %1 (%2) VALUES(%3);")
                              .arg(cls, shape.insert.columns.join(","), parameters.join(","));
  QStringList assignments;
  for (int i = 0; i < shape.update.columns.size(); ++i)
    assignments.append(QString("%1=?%2").arg(shape.update.columns.at(i)).arg(i + 1));
  shape.updateSql = QString("UPDATE %1 SET %2 WHERE h_id_h_LONGLONG=?%3")
                        .arg(cls, assignments.join(","))
                        .arg(shape.update.columns.size() + 1);
  return shape;
}

bool bindColumns(const CHIntent& record, const ColumnSet& set, CDBStatement* statement) {
  for (int i = 0; i < set.names.size(); ++i) {
    if (!record.bindValue(set.names.at(i), i + 1, statement)) return false;
  }
  return true;
}

// Brings the children held under one attribute in line with the stored link rows:
// linked ones are written back, new ones inserted and linked, gone ones deleted.
bool syncChildren(CHIntent& record, const QSharedPointer<CDBConnection>& connection, qlonglong id,
                  const QString& member) {
  bool ok = false;
  HLinkMap links = record.readChildLinks(connection, member, record.className(), id, &ok);
  if (!ok) return false;
  for (const HSharedPtr& child : heldChildren(record, member)) {
    bool idOk = false;
    const qlonglong childId = child->getLongLong("h_id", idOk);
    const QString key = linkKey(child->className(), member);
    if (childId == -1 || !links.contains(childId, key)) {
      if (!record.insertChildLink(connection, child, record.className(), id, member)) return false;
    } else {
      if (child->loadOrUpdate(connection, true, false) < 1) return false;
      links.remove(childId, key);
    }
  }
  for (auto it = links.constBegin(); it != links.constEnd(); ++it) {
    const QPair<QString, QString> key = splitLinkKey(it.value());
    if (!record.removeChildLink(connection, it.key(), key.first, key.second, id, record.className()))
      return false;
  }
  return true;
}

// The part of a top-level save shared by insert and write-back: one transaction, and on
// any failure a rollback that also puts the in-memory ids back.
template <typename Work>
qlonglong inTransaction(CHIntent& record, const QSharedPointer<CDBConnection>& connection, Work work) {
  const ReservedSnapshot snapshot(&record);
  if (!record.transaction(connection, true)) return 0;
  const qlonglong id = work();
  if (id < 1) {
    record.rollback(connection);
    snapshot.restore();
    return 0;
  }
  if (!record.transaction(connection, false)) {
    snapshot.restore();
    return 0;
  }
  return id;
}

qlonglong writeBack(CHIntent& record, const QSharedPointer<CDBConnection>& connection, qlonglong id) {
  const QString& cls = record.className();
  record.setString("update_at", timeStamp());
  const SaveShape shape = saveShape(record);
  const ColumnSet& set = shape.update;
  const QString& sql = shape.updateSql;
  {
    StatementGuard statement(connection, connection->cachedStatement(sql));
    if (!statement) return 0;
    if (!bindColumns(record, set, statement.get()) || !statement->bindInt64(set.columns.size() + 1, id) ||
        !statement->execute()) {
      statement->printError(cls);
      return 0;
    }
    // A row that another process deleted must not count as saved.
    if (statement->changes() != 1) {
      printf("Save failed : %s record %lld is no longer in the database\n", cls.toLatin1().constData(), id);
      return 0;
    }
  }
  for (const QString& name : record.attributeNames()) {
    if (isChildAttribute(record, name) && !syncChildren(record, connection, id, name)) return 0;
  }
  return id;
}

// The load of one stored record and its tree; 0 when its row is missing, a class of its
// child lists is unknown, or the tree could not be read.
qlonglong loadRow(CHIntent& record, const QSharedPointer<CDBConnection>& connection, qlonglong id) {
  CHIntentLoader loader(connection);
  const int ticket = loader.add(&record, id);
  if (!loader.run()) return 0;
  return loader.found(ticket) ? id : 0;
}

qlonglong insertRow(CHIntent& record, const QSharedPointer<CDBConnection>& connection, qlonglong attachableId,
                    const QString& attachableType) {
  const QString& cls = record.className();
  record.setLongLong("attachable_id", attachableId);
  record.setString("attachable_type", attachableType);
  record.setString("created_at", timeStamp());
  record.setString("update_at", timeStamp());

  const SaveShape shape = saveShape(record);
  const ColumnSet& set = shape.insert;
  const QString& sql = shape.insertSql;
  {
    StatementGuard statement(connection, connection->cachedStatement(sql));
    if (!statement) return 0;
    if (!bindColumns(record, set, statement.get()) || !statement->execute()) {
      statement->printError(cls);
      return 0;
    }
  }
  qlonglong id = 0;
  {
    StatementGuard statement(connection, connection->cachedStatement("SELECT last_insert_rowid()"));
    if (!statement.executed(cls)) return 0;
    bool ok = false;
    id = statement->columnInt64(0, ok);
    if (!ok || id < 1) return 0;
  }
  record.setLongLong("h_id", id);
  for (const QString& name : record.attributeNames()) {
    for (const HSharedPtr& child : heldChildren(record, name)) {
      if (!record.insertChildLink(connection, child, cls, id, name)) return 0;
    }
  }
  return id;
}

}  // namespace

int CHIntent::insert(int attachableId, const QString& attachableType) {
  if (!validateForSave()) return 0;
  bool ok = false;
  const qlonglong id = getLongLong("h_id", ok);
  if (!ok || !isStoredClass(m_className)) return 0;
  // A record saved before is written back, and the caller hears whether that worked.
  if (id != -1) return update(true);
  const SaveStamp stamp;
  const PooledConnection connection;
  if (attachableType.isEmpty())
    return saveResult(insertRecord(connection.get(), attachableId, attachableType));
  // A record attached by its caller still gets a transaction of its own.
  return saveResult(inTransaction(
      *this, connection.get(), [&] { return insertRecord(connection.get(), attachableId, attachableType); }));
}

int CHIntent::update(bool write) {
  if (!validateForSave()) return 0;
  bool ok = false;
  const qlonglong id = getLongLong("h_id", ok);
  if (!ok) return 0;
  if (id == -1) return write ? insert(-1, QString("")) : 0;
  const SaveStamp stamp;
  const PooledConnection connection;
  return saveResult(loadOrUpdate(connection.get(), write, true));
}

qlonglong CHIntent::insertRecord(const QSharedPointer<CDBConnection>& connection, qlonglong attachableId,
                                 const QString& attachableType) {
  if (!connection || !isStoredClass(m_className)) return 0;
  // Only the top of a save (no attachable type) holds a transaction of its own.
  if (!attachableType.isEmpty()) return insertRow(*this, connection, attachableId, attachableType);
  return inTransaction(*this, connection,
                       [&] { return insertRow(*this, connection, attachableId, attachableType); });
}

bool CHIntent::insertChildLink(const QSharedPointer<CDBConnection>& connection, const HSharedPtr& child,
                               const QString& parentClass, qlonglong parentId, const QString& member) {
  if (!child || !isStoredClass(parentClass)) return false;
  bool ok = false;
  qlonglong childId = child->getLongLong("h_id", ok);
  if (ok && childId == -1) {
    childId = child->insertRecord(connection, parentId, parentClass);
  } else {
    child->setLongLong("attachable_id", parentId);
    child->setString("attachable_type", parentClass);
    childId = child->loadOrUpdate(connection, true, false);
  }
  if (childId < 1) return false;
  return runBound(connection, QString(hschema::kInsertLinkSql).arg(parentClass),
                  {parentId, childId, child->className(), member}, m_className);
}

qlonglong CHIntent::loadOrUpdate(const QSharedPointer<CDBConnection>& connection, bool write,
                                 bool ownTransaction) {
  bool ok = false;
  const qlonglong id = getLongLong("h_id", ok);
  if (!ok || !connection || !isStoredClass(m_className)) return 0;
  if (!write) return loadRow(*this, connection, id);
  if (!ownTransaction) return writeBack(*this, connection, id);
  return inTransaction(*this, connection, [&] { return writeBack(*this, connection, id); });
}

HLinkMap CHIntent::readChildLinks(const QSharedPointer<CDBConnection>& connection, const QString& member,
                                  const QString& className, qlonglong parentId, bool* ok) {
  HLinkMap links;
  if (ok) *ok = true;
  if (className.isEmpty() || parentId <= 0) return links;
  if (ok) *ok = false;
  if (!connection || !isStoredClass(className)) return links;
  const QString sql =
      QString(member.isEmpty() ? hschema::kSelectLinksSql : hschema::kSelectMemberLinksSql).arg(className);
  StatementGuard statement(connection, connection->cachedStatement(sql));
  if (!statement) return links;
  if (!statement->bindInt64(1, parentId) ||
      (!member.isEmpty() && !StatementGuard::bindText(statement.get(), 2, member)) || !statement->execute()) {
    statement->printError(m_className);
    return links;
  }
  if (statement->columnCount() > 0) {
    do {
      qlonglong childId = 0;
      QString childType;
      QString childName;
      for (int i = 0; i < statement->columnCount(); ++i) {
        bool read = false;
        const QString column = statement->columnName(i);
        if (column == "child_id")
          childId = statement->columnInt64(i, read);
        else if (column == "child_type")
          childType = statement->columnText(i, read);
        else
          childName = statement->columnText(i, read);
      }
      if (childId != 0 && !childType.isEmpty() && !childName.isEmpty())
        links.insert(childId, linkKey(childType, childName));
    } while (statement->next());
  }
  if (ok) *ok = statement->lastResult() == SQLITE_DONE;
  return links;
}

bool CHIntent::removeLinked(const QSharedPointer<CDBConnection>& connection, qlonglong childId,
                            const QString& childClass, qlonglong parentId, const QString& parentClass,
                            TreePath& path, bool& damaged) {
  // The class comes from a stored link row: it names a table only when it is one of ours.
  if (!isStoredClass(childClass) || !isStoredClass(parentClass)) {
    printf("%s Error: link row names class %s, which is not a stored class; nothing deleted\n",
           m_className.toLatin1().constData(), childClass.toLatin1().constData());
    return false;
  }
  if (path.contains(qMakePair(childClass, childId))) {
    printf(
        "Error: link rows lead back to %s record %lld, which is already on the path; the database is "
        "damaged, "
        "nothing deleted\n",
        childClass.toLatin1().constData(), childId);
    damaged = true;
    return false;
  }
  bool ok = false;
  const HLinkMap grandchildren = readChildLinks(connection, QString(), childClass, childId, &ok);
  if (!ok) return false;
  path.append(qMakePair(childClass, childId));
  for (auto it = grandchildren.constBegin(); it != grandchildren.constEnd(); ++it) {
    const QPair<QString, QString> key = splitLinkKey(it.value());
    if (!removeLinked(connection, it.key(), key.first, childId, childClass, path, damaged)) return false;
  }
  path.removeLast();
  if (!runBound(connection, QString(hschema::kDeleteRowSql).arg(childClass), {childId}, m_className))
    return false;
  // Ids are per table: the link row is told apart by the child's class as well.
  return runBound(connection, QString(hschema::kDeleteLinkSql).arg(parentClass),
                  {parentId, childId, childClass}, m_className);
}

bool CHIntent::removeChildLink(const QSharedPointer<CDBConnection>& connection, qlonglong childId,
                               const QString& childClass, const QString& member, qlonglong parentId,
                               const QString& parentClass) {
  Q_UNUSED(member);
  TreePath path;
  path.append(qMakePair(parentClass, parentId));
  bool damaged = false;
  return removeLinked(connection, childId, childClass, parentId, parentClass, path, damaged);
}
