// The object store's table layout, in one place: how a column name carries its member
// and type word, the id column, the list separator, the link table of a class and its
// statements. The store, the finders, the cross-class query and the migration all read
// and write files of this layout, so none of them spells it out on its own.
#pragma once

#include <QLatin1String>
#include <QPair>
#include <QString>
#include <QStringList>

namespace hschema {

// Member and type word of a column name: "<member>_h_<TYPEWORD>".
const char kTypeSeparator[] = "_h_";
// Items of the list columns (string, int, double and bool lists).
const char kListSeparator[] = "|$|";
// The row id column of every class table.
const char kIdColumn[] = "h_id_h_LONGLONG";
// The id column followed by the attachable columns, as id queries select them.
const char kAttachableColumns[] = "h_id_h_LONGLONG, attachable_type_h_STRING, attachable_id_h_LONGLONG";
// The link table of class C is "C_polymorphic".
const char kLinkSuffix[] = "_polymorphic";

// The type words of the column names.
const char kLongLong[] = "LONGLONG";
const char kBool[] = "BOOL";
const char kDouble[] = "DOUBLE";
const char kString[] = "STRING";
const char kStringList[] = "STRINGLIST";
const char kHIntent[] = "HINTENT";
const char kHIntentList[] = "HINTENTLIST";
const char kIntList[] = "INTLIST";
const char kDoubleList[] = "DOUBLELIST";
const char kBoolList[] = "BOOLLIST";
// A bool column holds exactly this text for true ("FALSE" for false).
const char kTrue[] = "TRUE";
const char kFalse[] = "FALSE";

inline QString columnName(const QString& member, const char* typeWord) {
  return member + QLatin1String(kTypeSeparator) + QLatin1String(typeWord);
}

// The member and the type word of a column name: the text before the first separator and
// the text between it and the next one (the word is empty when there is no separator).
inline void splitColumn(const QString& column, QString& member, QString& typeWord) {
  const int at = column.indexOf(QLatin1String(kTypeSeparator));
  if (at < 0) {
    member = column;
    typeWord.clear();
    return;
  }
  member = column.left(at);
  const int from = at + 3;
  const int next = column.indexOf(QLatin1String(kTypeSeparator), from);
  typeWord = next < 0 ? column.mid(from) : column.mid(from, next - from);
}

inline QString linkTable(const QString& className) { return className + QLatin1String(kLinkSuffix); }

// A link map entry's text: child class, separator, holding member. Class names are
// plain identifiers of registered classes; the member is everything after the first
// separator (it may hold the separator itself).
inline QString linkKey(const QString& childClass, const QString& member) {
  return (childClass + QLatin1String(kTypeSeparator) + member).trimmed();
}
// The child class and the member of a link map entry.
inline QPair<QString, QString> splitLinkKey(const QString& key) {
  const int at = key.indexOf(QLatin1String(kTypeSeparator));
  if (at < 0) return qMakePair(key, QString());
  return qMakePair(key.left(at), key.mid(at + 3));
}

// The items of a list column's text; an empty text is the empty list.
inline QStringList splitList(const QString& text) {
  if (text.isEmpty()) return QStringList();
  return text.split(QLatin1String(kListSeparator), Qt::KeepEmptyParts);
}

// The statements of the link table of class C (%1).
const char kCreateLinkTableSql[] =
    "CREATE TABLE IF NOT EXISTS %1_polymorphic ( h_id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "parent_id INTEGER NOT NULL,child_id INTEGER NOT NULL,child_type TEXT NOT NULL,child_name TEXT NOT NULL)";
const char kCreateLinkIndexOneSql[] =
    "CREATE INDEX IF NOT EXISTS %1_index_ONE ON %1_polymorphic ( parent_id ,child_name)";
const char kCreateLinkIndexTwoSql[] =
    "CREATE INDEX IF NOT EXISTS %1_index_TWO ON %1_polymorphic ( parent_id )";
const char kCreateLinkIndexThreeSql[] =
    "CREATE INDEX IF NOT EXISTS %1_index_THREE ON %1_polymorphic ( parent_id ,child_id,child_type)";
const char kInsertLinkSql[] =
    "INSERT INTO %1_polymorphic (parent_id,child_id,child_type,child_name) VALUES(?1,?2,?3,?4);";
const char kSelectLinksSql[] =
    "SELECT child_id , child_type , child_name FROM  %1_polymorphic WHERE parent_id=?1";
const char kSelectMemberLinksSql[] =
    "SELECT child_id , child_type , child_name FROM  %1_polymorphic WHERE parent_id=?1 AND child_name=?2";
const char kDeleteLinkSql[] =
    "DELETE FROM %1_polymorphic WHERE parent_id=?1 AND child_id=?2 AND child_type=?3";
const char kDeleteLinksOfParentSql[] = "DELETE FROM %1_polymorphic WHERE parent_id=?1";
const char kDeleteRowSql[] = "DELETE FROM %1 WHERE h_id_h_LONGLONG=?1";

}  // namespace hschema
