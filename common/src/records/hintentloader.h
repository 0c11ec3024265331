// CHIntentLoader: reads stored record trees level by level, one query per class for the
// rows of a level and one for their link rows, instead of two queries per record.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QMultiMap>
#include <QSharedPointer>
#include <QString>
#include <QVector>
#include <functional>

#include "idquery.h"

class CDBConnection;
class CDBStatement;
class CHIntent;
typedef QMultiMap<qlonglong, QString> HLinkMap;

class CHIntentLoader {
 public:
  explicit CHIntentLoader(const QSharedPointer<CDBConnection>& connection);

  // Schedules a record of its class, to be filled from the row with this id and its
  // children from their link rows; answers the ticket for found().
  int add(CHIntent* record, qlonglong id);
  // Reads every scheduled record and the trees below them. False when a statement failed
  // or link rows lead back onto their own path (a damaged file): the operation must fail.
  bool run();
  // Reads top-level records of one class straight from the whole rows of an id query
  // (its rowSql), each into the record nextRecord gives (null ends the reading), in row
  // order; their trees follow in run(). False when a statement failed.
  // fresh: the records come from newRecord, so their default children may stay.
  bool takeRows(const QString& className, const CIdQuery& query, bool fresh,
                const std::function<CHIntent*()>& nextRecord);
  // Whether the ticket's record had its row, and every class of its child lists is known.
  bool found(int ticket) const { return m_topFound.value(ticket, false); }
  // A new record of the class (null for a class the registry does not know): a copy of
  // the one record of it this load had the class's constructor make, which costs a
  // fraction of the constructor's setters and the default children they build. Records
  // handed to takeRows as fresh must come from here.
  CHIntent* newRecord(const QString& className);

  // The link rows of the parents of one class, as link maps by parent id, with one query.
  // idList, when given, is the parents' ids as the JSON array bound to it.
  static bool readLinks(const QSharedPointer<CDBConnection>& connection, const QString& className,
                        const QVector<qlonglong>& parents, QHash<qlonglong, HLinkMap>& links,
                        const QByteArray& idList = QByteArray());

 private:
  // Where a scheduled record comes from, which says what its reading may take for granted.
  enum class Origin {
    kCaller,  // the caller's: others may hold its children, so a child record is replaced
    kFresh,   // a default child of a record made for this load: nobody else holds its children
    kNew,     // from newRecord: fresh, and holding what every other such copy of its class holds
  };
  struct Pending {
    CHIntent* record;
    qlonglong id;
    int parentNode;  // the path node of the record that holds it; -1 at the top
    int ticket;      // -1 below the top
    Origin origin;
  };
  struct Node {
    QString className;
    qlonglong id;
    int up;
  };
  typedef QHash<QString, QVector<Pending>> Level;
  // A child record one parent has scheduled, and where.
  struct Held {
    CHIntent* child;
    QVector<Pending>* pending;
    int index;
  };

  // Sets the record's attributes from the current row of its class's statement.
  // state: what the reading of the statement's rows keeps from row to row.
  template <class Layout, class State>
  void fillFromRow(CHIntent& record, Origin origin, const Layout& layout, const CDBStatement& row,
                   State& state);
  // Whether a held child is in every attribute, to its class and type, what a new record
  // of the class is (one new record per class and load serves as the pattern).
  bool sameAsNew(const CHIntent& held, const QString& className);
  // The load's new record of the class, made on first use; null for an unknown class.
  const QSharedPointer<CHIntent>& newOf(const QString& className);
  static bool sameTree(const CHIntent& a, const CHIntent& b);
  // Whether the record has a child record or child list attribute.
  static bool holdsChildren(const CHIntent& record);
  template <class Visit>
  static bool forEachLink(const QSharedPointer<CDBConnection>& connection, const QString& className,
                          const QVector<qlonglong>& parents, const QByteArray& idList, Visit visit);
  bool linkChildren(const QString& className, const QVector<Pending>& pending, const QVector<bool>& rowFound,
                    const QByteArray& idList, Level& next);
  bool loadClass(const QString& className, QVector<Pending>& pending, Level& next);
  bool readRows(const QString& className, const QVector<Pending>& pending, const QByteArray& idList,
                QVector<bool>& rowFound);
  // held: the child records the parent has scheduled so far; null for a list element
  // made for its link row.
  bool schedule(Level& next, CHIntent* child, const QString& className, qlonglong id, int node, Origin origin,
                QVector<Held>* held);

  QSharedPointer<CDBConnection> m_connection;
  Level m_level;
  QVector<Node> m_nodes;
  QVector<bool> m_topFound;
  QHash<QString, QSharedPointer<CHIntent>> m_new;
};
