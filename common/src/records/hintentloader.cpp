// Loading record trees: the rows of one level of one class with one statement, their
// link rows with another, the next level from what those name. Both statements are
// cached on the connection; the columns' members and type words are worked out once per
// class and column layout, not per row.
#include "hintentloader.h"

#include <sqlite3.h>

#include <QByteArray>
#include <QHash>
#include <QPair>
#include <QScopedPointer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dbconnection.h"
#include "dbstatement.h"
#include "dbstatementguard.h"
#include "hintent.h"
#include "hintentschema.h"

namespace {

enum class Kind {
  LongLong,
  Double,
  Bool,
  String,
  StringList,
  IntList,
  DoubleList,
  BoolList,
  HIntent,
  HIntentList
};

struct Slot {
  int column;
  QString member;  // the shared copy of the name, so records' tables find it by identity
  uint hash;
  Kind kind;
};

// The columns of a class's result that the loader reads, found from their names.
struct Layout {
  QVector<QByteArray> names;
  QVector<Slot> cells;
  int idColumn = -1;
};

bool kindOfWord(const QString& word, Kind& kind) {
  static const struct {
    const char* word;
    Kind kind;
  } words[] = {{hschema::kLongLong, Kind::LongLong},
               {hschema::kDouble, Kind::Double},
               {hschema::kBool, Kind::Bool},
               {hschema::kString, Kind::String},
               {hschema::kStringList, Kind::StringList},
               {hschema::kIntList, Kind::IntList},
               {hschema::kDoubleList, Kind::DoubleList},
               {hschema::kBoolList, Kind::BoolList},
               {hschema::kHIntent, Kind::HIntent},
               {hschema::kHIntentList, Kind::HIntentList}};
  for (const auto& w : words) {
    if (word == QLatin1String(w.word)) {
      kind = w.kind;
      return true;
    }
  }
  return false;
}

// The layout of the statement's columns, from the class's cache while the column names
// are those it was built from (a table that gained a column gets a new one).
Layout layoutOf(const QString& className, const CDBStatement& row) {
  thread_local QHash<QString, Layout> layouts;
  Layout& layout = layouts[className];
  const int count = row.columnCount();
  bool same = layout.names.size() == count;
  for (int i = 0; same && i < count; ++i)
    same = std::strcmp(layout.names.at(i).constData(), row.rawColumnName(i)) == 0;
  if (same) return layout;
  layout = Layout();
  for (int i = 0; i < count; ++i) {
    layout.names.append(QByteArray(row.rawColumnName(i)));
    if (layout.names.last() == hschema::kIdColumn) layout.idColumn = i;
    QString member;
    QString word;
    hschema::splitColumn(QString::fromUtf8(row.rawColumnName(i)), member, word);
    Kind kind;
    if (word.isEmpty() || !kindOfWord(word, kind)) continue;
    member = CAttributeTable::interned(member);
    layout.cells.append(Slot{i, member, CAttributeTable::hashOf(member), kind});
  }
  return layout;
}

QString text(const CDBStatement& row, int column) {
  int bytes = 0;
  const char* raw = row.columnRawText(column, bytes);
  return raw ? QString::fromUtf8(raw, bytes) : QString("");
}

// A column's text kept with its bytes, so that a row repeating them shares the string.
struct RepeatedText {
  std::string raw;
  QString text;
  bool held = false;
  bool holds(const char* bytes, int size) const {
    return held && raw.size() == size_t(size) && std::memcmp(raw.data(), bytes, size_t(size)) == 0;
  }
};

// Whether a fresh record's default child of one column stays as it is, decided once for
// the child class the column names: every copy of the load's new record of a class holds
// the same default children.
struct DefaultChild {
  QString childClass;
  bool decided = false;
  bool stays = false;
};

// What the reading of one statement's rows keeps from row to row: per column its last
// text and its default child's verdict; per read column the place of its attribute in
// the last record's table.
struct RowState {
  RowState(int columns, int cells)
      : texts(size_t(columns)), defaults(size_t(columns)), places(size_t(cells), -1) {}

  // The column's text, shared with the same column of the previous row or with the text
  // read just before it (class names, labels and time stamps repeat: a record's two
  // stamps, the stamps of children saved together).
  QString text(const CDBStatement& row, int column) {
    int bytes = 0;
    const char* raw = row.columnRawText(column, bytes);
    if (!raw) return QString("");
    RepeatedText& last = texts[size_t(column)];
    if (last.holds(raw, bytes)) return last.text;
    if (!recent.holds(raw, bytes)) {
      recent.raw.assign(raw, size_t(bytes));
      recent.text = QString::fromUtf8(raw, bytes);
      recent.held = true;
    }
    last.raw.assign(recent.raw);
    last.text = recent.text;
    last.held = true;
    return last.text;
  }

  std::vector<RepeatedText> texts;
  std::vector<DefaultChild> defaults;
  std::vector<int> places;
  RepeatedText recent;
};

using hschema::splitList;

// The id list bound to the level's statements, as a JSON array (UTF-8, as it is bound).
QByteArray idListOf(const QVector<qlonglong>& ids) {
  QByteArray out;
  out.reserve(ids.size() * 8 + 2);
  out.append('[');
  char digits[24];
  for (int i = 0; i < ids.size(); ++i) {
    if (i) out.append(',');
    // Written here, not through a number conversion that allocates for each id.
    const int n = std::snprintf(digits, sizeof digits, "%lld", ids.at(i));
    out.append(digits, n);
  }
  out.append(']');
  return out;
}

bool bindIdList(CDBStatement* statement, const QByteArray& idList) {
  return statement->bindText(1, idList.constData(), idList.size());
}

const QString& idName() {
  static const QString name = QStringLiteral("h_id");
  return name;
}

}  // namespace

// Sets the record's attributes from the columns of its row, by the columns' type words.
template <class Layout, class State>
void CHIntentLoader::fillFromRow(CHIntent& record, Origin origin, const Layout& layout,
                                 const CDBStatement& row, State& state) {
  bool ok = false;
  for (int cell = 0; cell < layout.cells.size(); ++cell) {
    const Slot& slot = layout.cells.at(cell);
    QVariant* value = record.m_attributes.valueOf(slot.member, slot.hash, state.places[size_t(cell)]);
    if (!value) continue;
    const int type = value->userType();
    const int column = slot.column;
    switch (slot.kind) {
      case Kind::LongLong:
        if (type == QMetaType::LongLong)
          value->setValue(row.columnInt64(column, ok));
        else
          record.setLongLong(slot.member, row.columnInt64(column, ok));
        break;
      case Kind::Double:
        if (type == QMetaType::Double)
          value->setValue(row.columnDouble(column, ok));
        else
          record.setDouble(slot.member, row.columnDouble(column, ok));
        break;
      case Kind::Bool: {
        int bytes = 0;
        const char* raw = row.columnRawText(column, bytes);
        // Only the exact word is true; "true" or "1" are not.
        const bool on = raw && bytes == 4 && std::memcmp(raw, hschema::kTrue, 4) == 0;
        if (type == QMetaType::Bool) value->setValue(on);
        break;
      }
      case Kind::String:
        if (type == QMetaType::QString) value->setValue(state.text(row, column));
        break;
      case Kind::StringList:
        if (type == QMetaType::QStringList) value->setValue(splitList(text(row, column)));
        break;
      case Kind::IntList: {
        IntList list;
        for (const QString& part : splitList(text(row, column))) list.append(part.toLongLong());
        record.setIntList(slot.member, list);
        break;
      }
      case Kind::DoubleList: {
        DoubleList list;
        for (const QString& part : splitList(text(row, column))) list.append(part.toDouble());
        record.setDoubleList(slot.member, list);
        break;
      }
      case Kind::BoolList: {
        BoolList list;
        for (const QString& part : splitList(text(row, column))) list.append(part.toInt() != 0);
        record.setBoolList(slot.member, list);
        break;
      }
      case Kind::HIntent:
        if (type == g_hSharedPtrTypeId) {
          const QString childClass = state.text(row, column);
          // A record just created holds its constructor's default child; when that is
          // just what a new record of the class would be, it stays, instead of building
          // the new one only to throw the default away.
          const HSharedPtr& held = *static_cast<const HSharedPtr*>(value->constData());
          if (origin != Origin::kCaller && held) {
            bool stays = false;
            if (origin == Origin::kNew) {
              DefaultChild& verdict = state.defaults[size_t(column)];
              if (!verdict.decided || verdict.childClass != childClass) {
                verdict.childClass = childClass;
                verdict.stays = sameAsNew(*held, childClass);
                verdict.decided = true;
              }
              stays = verdict.stays;
            } else {
              stays = sameAsNew(*held, childClass);
            }
            if (stays) break;
          }
          // The class's own new record is kept as the child, not copied once more.
          HSharedPtr child(newRecord(childClass));
          if (child) record.adoptHIntent(slot.member, child);
        }
        break;
      case Kind::HIntentList:
        // The list is filled from the link rows; one that is empty already stays as it is.
        if (type == g_hIntentListTypeId && !static_cast<const HIntentList*>(value->constData())->isEmpty())
          record.adoptHIntentList(slot.member, HIntentList());
        break;
    }
  }
}

CHIntentLoader::CHIntentLoader(const QSharedPointer<CDBConnection>& connection) : m_connection(connection) {}

int CHIntentLoader::add(CHIntent* record, qlonglong id) {
  const int ticket = m_topFound.size();
  m_topFound.append(false);
  m_level[record->className()].append(Pending{record, id, -1, ticket, Origin::kCaller});
  return ticket;
}

bool CHIntentLoader::run() {
  while (!m_level.isEmpty()) {
    Level next;
    for (auto it = m_level.begin(); it != m_level.end(); ++it) {
      if (!loadClass(it.key(), it.value(), next)) return false;
    }
    m_level.swap(next);
  }
  return true;
}

bool CHIntentLoader::schedule(Level& next, CHIntent* child, const QString& className, qlonglong id, int node,
                              Origin origin, QVector<Held>* held) {
  for (int n = node; n >= 0; n = m_nodes.at(n).up) {
    if (m_nodes.at(n).id == id && m_nodes.at(n).className == className) {
      printf(
          "Error: link rows lead back to %s record %lld, which is already on the path; the database is "
          "damaged, "
          "nothing loaded\n",
          className.toLatin1().constData(), id);
      return false;
    }
  }
  QVector<Pending>& pending = next[className];
  // A list element made for its one link row cannot be named by another.
  if (!held) {
    pending.append(Pending{child, id, node, -1, origin});
    return true;
  }
  // A child record named by several link rows of its parent is read once, with the last
  // id, as a sequence of loads would leave it. Only its own parent holds it, so the
  // parent's few children are all there is to look through.
  for (const Held& h : *held) {
    if (h.child == child) {
      Pending& known = (*h.pending)[h.index];
      known.id = id;
      known.parentNode = node;
      known.origin = origin;
      return true;
    }
  }
  held->append(Held{child, &pending, pending.size()});
  pending.append(Pending{child, id, node, -1, origin});
  return true;
}

bool CHIntentLoader::readRows(const QString& className, const QVector<Pending>& pending,
                              const QByteArray& idList, QVector<bool>& rowFound) {
  // (id, pending index) sorted by id, the indexes of one id in their order: one block
  // for the whole level instead of a table entry and a list per record.
  std::vector<std::pair<qlonglong, int>> byId;
  byId.reserve(size_t(pending.size()));
  for (int i = 0; i < pending.size(); ++i) byId.emplace_back(pending.at(i).id, i);
  std::sort(byId.begin(), byId.end());
  const bool single = pending.size() == 1;
  const QString sql =
      single ? QStringLiteral("SELECT * FROM %1 WHERE h_id_h_LONGLONG  = ?1").arg(className)
             : QStringLiteral("SELECT * FROM %1 WHERE h_id_h_LONGLONG IN (SELECT value FROM json_each(?1))")
                   .arg(className);
  CDBStatementGuard row(m_connection, m_connection->cachedStatement(sql));
  if (!row) return false;
  const bool bound = single ? row->bindInt64(1, pending.first().id) : bindIdList(row.get(), idList);
  if (!bound || !row->execute()) {
    row->printError(QString(""));
    return false;
  }
  if (row->columnCount() == 0) return true;
  const Layout layout = layoutOf(className, *row.get());
  if (layout.idColumn < 0) return false;
  RowState state(row->columnCount(), layout.cells.size());
  do {
    bool ok = false;
    const qlonglong rowId = row->columnInt64(layout.idColumn, ok);
    auto found = std::lower_bound(byId.cbegin(), byId.cend(), std::make_pair(rowId, 0));
    for (; found != byId.cend() && found->first == rowId; ++found) {
      const int target = found->second;
      rowFound[target] = true;
      fillFromRow(*pending.at(target).record, pending.at(target).origin, layout, *row.get(), state);
    }
  } while (row->next());
  if (row->lastResult() != SQLITE_DONE) return false;
  return true;
}

// Steps the link rows of the given parents of one class, handing each usable one (a
// child id, a child class and a member) to visit with its key: the key's index among
// the distinct (child class, member) pairs met, and its text.
template <class Visit>
bool CHIntentLoader::forEachLink(const QSharedPointer<CDBConnection>& connection, const QString& className,
                                 const QVector<qlonglong>& parents, const QByteArray& idList, Visit visit) {
  if (parents.isEmpty()) return true;
  const bool single = parents.size() == 1;
  const QString sql =
      single ? QStringLiteral(
                   "SELECT parent_id , child_id , child_type , child_name FROM  %1 WHERE parent_id=?1")
                   .arg(hschema::linkTable(className))
             : QStringLiteral(
                   "SELECT parent_id , child_id , child_type , child_name FROM  %1 WHERE parent_id IN "
                   "(SELECT value FROM json_each(?1))")
                   .arg(hschema::linkTable(className));
  CDBStatementGuard statement(connection, connection->cachedStatement(sql));
  if (!statement) return false;
  const bool bound = single ? statement->bindInt64(1, parents.first())
                            : bindIdList(statement.get(), idList.isEmpty() ? idListOf(parents) : idList);
  if (!bound || !statement->execute()) {
    statement->printError(className);
    return false;
  }
  if (statement->columnCount() > 0) {
    // A class's link rows name few (child class, member) pairs: each key is built once
    // and shared by every row that names it.
    std::unordered_map<std::string, int> keys;
    QVector<QString> texts;
    std::string probe;
    do {
      bool ok = false;
      const qlonglong parent = statement->columnInt64(0, ok);
      const qlonglong childId = statement->columnInt64(1, ok);
      int typeBytes = 0;
      int nameBytes = 0;
      const char* type = statement->columnRawText(2, typeBytes);
      const char* name = statement->columnRawText(3, nameBytes);
      if (childId == 0 || !type || !name || typeBytes == 0 || nameBytes == 0) continue;
      probe.assign(type, typeBytes);
      probe.push_back('\0');
      probe.append(name, nameBytes);
      auto key = keys.find(probe);
      if (key == keys.end()) {
        key = keys.emplace(probe, texts.size()).first;
        texts.append(
            hschema::linkKey(QString::fromUtf8(type, typeBytes), QString::fromUtf8(name, nameBytes)));
      }
      visit(parent, childId, key->second, texts.at(key->second));
    } while (statement->next());
  }
  return statement->lastResult() == SQLITE_DONE;
}

bool CHIntentLoader::readLinks(const QSharedPointer<CDBConnection>& connection, const QString& className,
                               const QVector<qlonglong>& parents, QHash<qlonglong, HLinkMap>& links,
                               const QByteArray& idList) {
  return forEachLink(connection, className, parents, idList,
                     [&](qlonglong parent, qlonglong childId, int, const QString& key) {
                       links[parent].insert(childId, key);
                     });
}

bool CHIntentLoader::loadClass(const QString& className, QVector<Pending>& pending, Level& next) {
  QVector<bool> rowFound(pending.size(), false);
  // A class that is registered but not stored has no table: its records stay as they are.
  if (!CHIntent::isStoredClass(className)) return true;
  QVector<qlonglong> ids;
  ids.reserve(pending.size());
  for (const Pending& p : pending) ids.append(p.id);
  const QByteArray idList = pending.size() > 1 ? idListOf(ids) : QByteArray();
  if (!readRows(className, pending, idList, rowFound)) return false;
  return linkChildren(className, pending, rowFound, idList, next);
}

bool CHIntentLoader::linkChildren(const QString& className, const QVector<Pending>& pending,
                                  const QVector<bool>& rowFound, const QByteArray& idList, Level& next) {
  // The link rows of every record that had its row and can hold a child: a link row
  // names a child record or list attribute, so a record with neither uses none of its
  // rows (a level of leaf records asks for no link rows at all).
  // A copy of the class's new record holds what that one holds: that is looked at once.
  int newHolds = -1;
  QVector<qlonglong> parents;
  for (int i = 0; i < pending.size(); ++i) {
    const Pending& p = pending.at(i);
    if (!rowFound.at(i) || p.id <= 0) continue;
    bool holds = false;
    if (p.origin == Origin::kNew) {
      if (newHolds < 0) newHolds = holdsChildren(*newOf(className)) ? 1 : 0;
      holds = newHolds == 1;
    } else {
      holds = holdsChildren(*p.record);
    }
    if (holds) parents.append(p.id);
  }
  // One flat block of link rows for the level, not a map per parent: each parent's rows
  // in the order its link map would give them (child id, and among equal ids the row
  // read last first).
  struct LinkRow {
    qlonglong parent;
    qlonglong child;
    int key;
    int row;
  };
  std::vector<LinkRow> rows;
  QVector<QPair<QString, QString>> splits;  // child class and member, by key index
  const bool read =
      forEachLink(m_connection, className, parents, parents.size() == pending.size() ? idList : QByteArray(),
                  [&](qlonglong parent, qlonglong childId, int key, const QString& text) {
                    if (key == splits.size()) splits.append(hschema::splitLinkKey(text));
                    rows.push_back(LinkRow{parent, childId, key, int(rows.size())});
                  });
  if (!read) return false;
  std::sort(rows.begin(), rows.end(), [](const LinkRow& a, const LinkRow& b) {
    if (a.parent != b.parent) return a.parent < b.parent;
    if (a.child != b.child) return a.child < b.child;
    return a.row > b.row;
  });

  QVector<Held> held;
  m_nodes.reserve(m_nodes.size() + pending.size());
  for (int i = 0; i < pending.size(); ++i) {
    const Pending& p = pending.at(i);
    if (!rowFound.at(i)) continue;
    bool complete = true;
    const int node = m_nodes.size();
    m_nodes.append(Node{className, p.id, p.parentNode});
    held.clear();
    auto link = std::lower_bound(rows.cbegin(), rows.cend(), p.id,
                                 [](const LinkRow& r, qlonglong id) { return r.parent < id; });
    for (; link != rows.cend() && link->parent == p.id; ++link) {
      const QString& childClass = splits.at(link->key).first;
      const QString& member = splits.at(link->key).second;
      const qlonglong childId = link->child;
      QVariant* value = p.record->findAttribute(member);
      if (!value) continue;
      if (value->userType() == g_hSharedPtrTypeId) {
        const HSharedPtr& child = *static_cast<const HSharedPtr*>(value->constData());
        if (!child) continue;
        child->setLongLong(idName(), childId);
        const Origin origin = p.origin == Origin::kCaller ? Origin::kCaller : Origin::kFresh;
        if (!schedule(next, child.data(), child->className(), childId, node, origin, &held)) return false;
      } else if (value->userType() == g_hIntentListTypeId) {
        HSharedPtr child(newRecord(childClass));
        if (!child) {
          // An unknown class ends this record's children here, as a load of it alone does.
          complete = false;
          break;
        }
        child->setLongLong(idName(), childId);
        if (!schedule(next, child.data(), childClass, childId, node, Origin::kNew, nullptr)) return false;
        // Into the list just found, in place, as adoptIntoHIntentList would.
        child->m_parent = p.record;
        static_cast<HIntentList*>(value->data())->append(child);
      }
    }
    if (p.ticket >= 0) m_topFound[p.ticket] = complete;
  }
  return true;
}

bool CHIntentLoader::takeRows(const QString& className, const CIdQuery& query, bool fresh,
                              const std::function<CHIntent*()>& nextRecord) {
  CIdQuery rows;
  rows.sql = query.rowSql;
  rows.values = query.values;
  QVector<Pending> pending;
  {
    // Released before the link rows are read: one statement at a time on the connection.
    CDBStatementGuard row(m_connection, CHIntent::prepareIdQuery(m_connection, rows, ""));
    if (!row.executed("")) return false;
    if (row->columnCount() > 0) {
      const Layout layout = layoutOf(className, *row.get());
      if (layout.idColumn < 0) return false;
      RowState state(row->columnCount(), layout.cells.size());
      do {
        bool ok = false;
        const qlonglong id = row->columnInt64(layout.idColumn, ok);
        if (!ok) continue;
        CHIntent* record = nextRecord();
        if (!record) break;
        const Origin origin = fresh ? Origin::kNew : Origin::kCaller;
        fillFromRow(*record, origin, layout, *row.get(), state);
        pending.append(Pending{record, id, -1, -1, origin});
      } while (row->next());
      // A step that fails after some rows is a failure, not a shorter list.
      if (row->lastResult() != SQLITE_DONE && row->lastResult() != SQLITE_ROW) return false;
    }
  }
  // The children of these records are the next level that run() reads.
  const QVector<bool> rowFound(pending.size(), true);
  QVector<qlonglong> ids;
  ids.reserve(pending.size());
  for (const Pending& p : pending) ids.append(p.id);
  return linkChildren(className, pending, rowFound, pending.size() > 1 ? idListOf(ids) : QByteArray(),
                      m_level);
}

const QSharedPointer<CHIntent>& CHIntentLoader::newOf(const QString& className) {
  auto it = m_new.find(className);
  if (it == m_new.end()) it = m_new.insert(className, HSharedPtr(CHIntent::createObject(className, false)));
  return it.value();
}

CHIntent* CHIntentLoader::newRecord(const QString& className) {
  const HSharedPtr& pattern = newOf(className);
  return pattern ? pattern->clone() : nullptr;
}

bool CHIntentLoader::sameAsNew(const CHIntent& held, const QString& className) {
  const HSharedPtr& pattern = newOf(className);
  return pattern && sameTree(held, *pattern);
}

bool CHIntentLoader::sameTree(const CHIntent& a, const CHIntent& b) {
  if (typeid(a) != typeid(b) || a.m_className != b.m_className || a.m_activeRecord != b.m_activeRecord ||
      a.m_uniqueMembers != b.m_uniqueMembers || a.m_attributes.size() != b.m_attributes.size())
    return false;
  // Records of one class are built alike, so their tables usually list the same names in
  // the same order: the other table is walked alongside and searched only where it differs.
  auto along = b.m_attributes.constBegin();
  for (auto it = a.m_attributes.constBegin(); it != a.m_attributes.constEnd(); ++it) {
    const QVariant* found = nullptr;
    if (along != b.m_attributes.constEnd() &&
        (along.key().constData() == it.key().constData() || along.key() == it.key())) {
      found = &along.value();
      ++along;
    } else {
      found = b.m_attributes.valueOf(it.key());
      if (!found) return false;
    }
    const QVariant& x = it.value();
    const QVariant& y = *found;
    const int type = x.userType();
    if (type != y.userType()) return false;
    if (type == g_hSharedPtrTypeId) {
      const HSharedPtr& cx = *static_cast<const HSharedPtr*>(x.constData());
      const HSharedPtr& cy = *static_cast<const HSharedPtr*>(y.constData());
      if (!cx != !cy || (cx && !sameTree(*cx, *cy))) return false;
    } else if (type == g_hIntentListTypeId) {
      const HIntentList& lx = *static_cast<const HIntentList*>(x.constData());
      const HIntentList& ly = *static_cast<const HIntentList*>(y.constData());
      if (lx.size() != ly.size()) return false;
      for (int i = 0; i < lx.size(); ++i) {
        if (!lx.at(i) != !ly.at(i) || (lx.at(i) && !sameTree(*lx.at(i), *ly.at(i)))) return false;
      }
    } else if (type == g_intListTypeId) {
      if (*static_cast<const IntList*>(x.constData()) != *static_cast<const IntList*>(y.constData()))
        return false;
    } else if (type == g_doubleListTypeId) {
      if (*static_cast<const DoubleList*>(x.constData()) != *static_cast<const DoubleList*>(y.constData()))
        return false;
    } else if (type == g_boolListTypeId) {
      if (*static_cast<const BoolList*>(x.constData()) != *static_cast<const BoolList*>(y.constData()))
        return false;
    } else if (type == QMetaType::QString || type == QMetaType::LongLong || type == QMetaType::Bool ||
               type == QMetaType::Double || type == QMetaType::QStringList) {
      // Of one type, so Qt's comparison converts nothing; a text compares null and empty apart.
      if (x != y || (type == QMetaType::QString && x.toString().isNull() != y.toString().isNull()))
        return false;
    } else {
      return false;
    }
  }
  return true;
}

bool CHIntentLoader::holdsChildren(const CHIntent& record) {
  for (const auto& cell : record.m_attributes) {
    const int type = cell.userType();
    if (type == g_hSharedPtrTypeId || type == g_hIntentListTypeId) return true;
  }
  return false;
}
