// CMigrationSequence: carries the stored controller details of an earlier installation
// into the product database and keeps the product version recorded there current.
#pragma once

#include <QDir>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

#include "hintent.h"

class CDBConnection;

class CMigrationSequence : public QObject {
  Q_OBJECT

 public:
  CMigrationSequence();
  ~CMigrationSequence() override;

  // The start-up run: earlier installations in /opt/quill/vital. 1 when the earlier
  // records cannot be read or could not all be carried over, otherwise 0.
  int migrateAtStartup();
  // The installer run: earlier installations beside the program's own directory.
  int migrateDatabase();

  // Qualifying version directory names of a directory, in name order.
  static QStringList findVersionDirectories(const QDir& directory, const QString& databaseFileName);
  static QString chooseSourceVersion(const QStringList& names);
  static QString highestVersion(const QStringList& names);
  // Whether dotted a is strictly newer than dotted b, over the first three fields.
  static bool isNewerVersion(const QString& a, const QString& b);

 private:
  typedef QSharedPointer<CDBConnection> Connection;

  // True when the current version is newer than dotted `version`; otherwise logs that
  // migration from it is not allowed.
  bool mayMigrateFrom(const QString& version) const;
  // Starts the store and points it at the earlier database, to read from.
  void openSource(const QString& version, const QString& databasePath);

  bool loadOldObjects(QList<HSharedPtr>& out);
  // The executed statement of `sql` (its %1 the table name) over className's table, with
  // `id` bound to ?1 when given and, where `needsColumns`, at least one result column;
  // null after the message that the table does not exist otherwise. The caller releases it.
  static CDBStatement* runOnTable(const Connection& connection, const QString& className, const QString& sql,
                                  std::optional<qlonglong> id = std::nullopt, bool needsColumns = false);
  HSharedPtr readTableTemplate(const QString& className, const Connection& connection);
  QList<qlonglong> readIds(const QString& className, const Connection& connection);
  void loadAll(const QString& className, const HSharedPtr& classTemplate, const Connection& connection,
               QList<HSharedPtr>& out);
  bool loadRow(const QString& className, const HSharedPtr& record, const Connection& connection,
               qlonglong id);
  bool loadChildren(const QString& className, const HSharedPtr& record, const Connection& connection);
  HSharedPtr cachedTemplate(const QString& className) const;
  HSharedPtr mapToClassTemplate(const HSharedPtr& record, const Connection& connection);
  bool saveObjects();

  // The record of the target database that a migrated record replaces, if any.
  static HSharedPtr storedCounterpart(const HSharedPtr& mapped);
  static void reopenPool(const QString& path);
  static void moveAside(const QDir& base, const QStringList& names);

  QString m_currentVersion;
  QDir m_baseDirectory;
  QList<HSharedPtr> m_oldObjects;
  QHash<QString, HSharedPtr> m_classTemplates;
  int m_hSharedPtrTypeId;
  int m_hIntentListTypeId;
  int m_intListTypeId;
  int m_doubleListTypeId;
  int m_boolListTypeId;
};
