// The database migration: finds an earlier installation's version directory, reads its
// controller details by that database's own table layout, saves them into the current
// database, copies the key file, and moves the old directories aside.
#include "migrationsequence.h"

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextCodec>
#include <algorithm>

#include "constants/version.h"
#include "dbconnection.h"
#include "dbconnectionpool.h"
#include "dbstatement.h"
#include "dbstatementguard.h"
#include "global.h"
#include "hintentschema.h"
#include "logger.h"

namespace {

const QString kCurrentVersion = QStringLiteral(QUILL_VERSION);
const QString kMigratedClass = QStringLiteral("CQUILLMiraDetails");
const QString kDatabaseFile = QStringLiteral("quill.pdb");
const QString kKeyFile = QStringLiteral("quill_aes");
const QString kVersionFile = QStringLiteral("quillversion.txt");
const QString kVersionAttribute = QStringLiteral("quillversionDB");

QString productDatabasePath() { return CGlobal::hostPath(QStringLiteral("/opt/quill/vital/quill.pdb")); }

// Table names reach SQL text; they come from this class or from its own template cache,
// and are checked once more here so that a name read from a file can never carry SQL.
bool isPlainIdentifier(const QString& name) {
  static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
  return identifier.match(name).hasMatch();
}

// The four "_"-separated numbers of a version directory name.
QList<qlonglong> versionFields(const QString& name) {
  QList<qlonglong> fields;
  for (const QString& part : name.split('_')) fields << part.toLongLong();
  while (fields.size() < 4) fields << 0;
  return fields;
}

// Old installations' copies of the database and key file hold the controller
// credentials; once moved aside they are kept owner-only.
void makeOwnerOnly(const QString& directory) {
  ::chmod(QFile::encodeName(directory).constData(), 0700);
  const QDir dir(directory);
  for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
    ::chmod(QFile::encodeName(dir.filePath(name)).constData(), 0600);
}

// Whether the database the pool is open on readably holds no controller-details table:
// an installation that never stored the details. An unreadable file is not such a one.
bool lacksMigratedTable() {
  const QSharedPointer<CDBConnection> connection = CDBConnectionPool::instance().acquire();
  bool lacks = false;
  if (connection) {
    CDBStatement* statement = connection->createStatement(
        QStringLiteral("select count(*) from sqlite_master where type='table' and name='%1'")
            .arg(kMigratedClass));
    bool read = false;
    if (statement && statement->execute() && statement->columnCount() > 0)
      lacks = statement->columnInt64(0, read) == 0 && read;
    if (statement) connection->releaseStatement(statement);
  }
  CDBConnectionPool::instance().release(connection, true);
  return lacks;
}

}  // namespace

CMigrationSequence::CMigrationSequence()
    : QObject(nullptr),
      m_currentVersion(""),
      m_baseDirectory(QDir::current()),
      m_hSharedPtrTypeId(qRegisterMetaType<HSharedPtr>("HSharedPtr")),
      m_hIntentListTypeId(qRegisterMetaType<HIntentList>("HIntentList")),
      m_intListTypeId(qRegisterMetaType<IntList>("IntList")),
      m_doubleListTypeId(qRegisterMetaType<DoubleList>("DoubleList")),
      m_boolListTypeId(qRegisterMetaType<BoolList>("BoolList")) {}

CMigrationSequence::~CMigrationSequence() = default;

// ---- choosing the source ----

QStringList CMigrationSequence::findVersionDirectories(const QDir& directory,
                                                       const QString& databaseFileName) {
  static const QRegularExpression versionName(QStringLiteral("^\\d+_\\d+_\\d+_\\d+$"));
  QStringList kept;
  for (const QString& name : directory.entryList(QDir::Dirs, QDir::Name)) {
    if (!versionName.match(name).hasMatch()) continue;
    if (!QFileInfo(directory.filePath(name) + "/" + databaseFileName).isFile()) continue;
    LogInfo(QStringLiteral("Found a DB file in %1 directory.").arg(name));
    kept << name;
  }
  return kept;
}

bool CMigrationSequence::isNewerVersion(const QString& a, const QString& b) {
  const QStringList left = a.split('.');
  const QStringList right = b.split('.');
  for (int i = 0; i < 3; ++i) {
    const qlonglong l = left.value(i).toLongLong();
    const qlonglong r = right.value(i).toLongLong();
    if (l != r) return l > r;
  }
  return false;
}

QString CMigrationSequence::highestVersion(const QStringList& names) {
  QString result;
  QList<qlonglong> best = {0, 0, 0, 0};
  int i = 0;
  for (const QString& name : names) {
    LogInfo(QStringLiteral("%1. Version %2 exists.").arg(++i).arg(name.mid(name.lastIndexOf('/') + 1)));
    const QList<qlonglong> fields = versionFields(name);
    // Field by field over all four; the first of equal names stays.
    if (std::lexicographical_compare(best.begin(), best.end(), fields.begin(), fields.begin() + 4)) {
      result = name;
      best = fields.mid(0, 4);
    }
  }
  return result;
}

QString CMigrationSequence::chooseSourceVersion(const QStringList& names) {
  QString text;
  // No readable file leaves the text empty: the highest version is chosen then.
  (void)CGlobal::readTextFile(text, CGlobal::hostPath(QStringLiteral("/opt/quill/tmp/")) + kVersionFile);
  // Compared trimmed: the installer that writes the file may end it with a line break.
  text = text.trimmed();
  if (text.isEmpty()) return highestVersion(names);
  text.replace('.', '_');
  if (names.contains(text)) return text;
  return highestVersion(names);
}

// ---- the two runs ----

bool CMigrationSequence::mayMigrateFrom(const QString& version) const {
  if (isNewerVersion(m_currentVersion, version)) return true;
  LogInfo(QStringLiteral("Migration not allowed from %1 to %2.").arg(version, m_currentVersion));
  return false;
}

void CMigrationSequence::openSource(const QString& version, const QString& databasePath) {
  CGlobal::startDatabase();
  LogInfo(QStringLiteral("Migration will be done from %1 to %2").arg(version, m_currentVersion));
  reopenPool(databasePath);
}

int CMigrationSequence::migrateAtStartup() {
  // Stored texts are UTF-8; the versions' directories sit beside the product database.
  QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
  m_currentVersion = kCurrentVersion;
  m_baseDirectory = QDir(QFileInfo(productDatabasePath()).absolutePath());

  // The earlier versions' directories that hold a database.
  const QStringList names = findVersionDirectories(m_baseDirectory, kDatabaseFile);

  // Nothing to migrate: keep the stored version current.
  if (names.isEmpty()) {
    LogInfo(QStringLiteral("No previous version of QUILL DB detected to migrate"));
    CGlobal::startDatabase();
    bool ok = false;
    const HSharedPtr stored = CHIntent::findOne(kMigratedClass, ok, "miraname", "localmira");
    if (!stored) {
      LogInfo(QStringLiteral("No entry in the DB..adding default values"));
      QScopedPointer<CHIntent> fresh(CHIntent::createObject(kMigratedClass, false));
      // Start-up goes on either way; without the record the next start adds it again.
      if (fresh) (void)fresh->insert(-1, QString(""));
      return 0;
    }
    const QString storedVersion = stored->getString(kVersionAttribute, ok);
    if (storedVersion.isEmpty()) {
      LogInfo(QStringLiteral("l_quillVersionFromDB is empty"));
      return 0;
    }
    LogInfo(QStringLiteral("l_quillVersionFromDB is %1").arg(storedVersion));
    if (!mayMigrateFrom(QString(storedVersion).replace('_', '.'))) return 0;
    LogInfo(QStringLiteral("DB Migration allowed"));
    stored->setString(kVersionAttribute, m_currentVersion);
    if (stored->update(true) != 0) LogInfo(QStringLiteral("Modified the QUILL version successfully"));
    return 0;
  }

  // The source and whether it may be migrated.
  const QString source = chooseSourceVersion(names);
  const QString sourceDirectory = m_baseDirectory.filePath(source);
  const QString sourceVersion = QString(source).replace('_', '.');
  if (!mayMigrateFrom(sourceVersion)) return 0;

  // The source database opened, and its controller record looked up there.
  openSource(sourceVersion, sourceDirectory + "/" + kDatabaseFile);
  bool ok = false;
  const HSharedPtr found = CHIntent::findOne(kMigratedClass, ok, "miraname", "localmira");

  // A lookup that failed (a damaged file, a table of another layout) answers nothing about
  // the record: taking it for "none stored" would drop the stored credentials and move
  // them aside. Only a readable database without the record takes the default path.
  if (!ok && !lacksMigratedTable()) {
    LogError(QStringLiteral("ERROR :: The controller details could not be read from %1; nothing was migrated "
                            "and the directories are kept. Repair or remove that database and start again.")
                 .arg(sourceDirectory + "/" + kDatabaseFile));
    reopenPool(productDatabasePath());
    return 1;
  }

  if (!found) {
    // Nothing stored in the earlier database: the product database gets the default
    // record, unless it holds one already.
    LogInfo(QStringLiteral("No entry in the DB..adding default values"));
    reopenPool(productDatabasePath());
    if (!CHIntent::findOne(kMigratedClass, ok, "miraname", "localmira")) {
      QScopedPointer<CHIntent> fresh(CHIntent::createObject(kMigratedClass, false));
      // As above: a later start adds the record when this insert fails.
      if (fresh) (void)fresh->insert(-1, QString(""));
    }
    moveAside(m_baseDirectory, names);
    return 0;
  }

  // Every record of the source read while its database is open.
  if (!loadOldObjects(m_oldObjects)) {
    LogError(QStringLiteral("ERROR :: Error getting node information from the selected database."));
    reopenPool(productDatabasePath());
    return 1;
  }

  // The encrypted values cannot be read without the key they were written with: without
  // it nothing is carried over and the directories stay for another attempt.
  const QString sourceKey = sourceDirectory + "/" + kKeyFile;
  const QString targetKey = m_baseDirectory.filePath(kKeyFile);
  reopenPool(productDatabasePath());
  if (!QFileInfo(sourceKey).isFile()) {
    LogError(
        QStringLiteral("ERROR :: AES key file %1 is missing; the controller details of %2 were not migrated. "
                       "Restore the key file and start again.")
            .arg(sourceKey, sourceVersion));
    return 1;
  }

  // The migrated records carry the current version from the start.
  for (const HSharedPtr& record : qAsConst(m_oldObjects)) {
    if (record->hasAttribute(kVersionAttribute)) record->setString(kVersionAttribute, m_currentVersion);
  }
  if (!saveObjects()) return 1;

  // The key file, owner-only like the database it unlocks.
  ::chmod(QFile::encodeName(sourceKey).constData(), 0600);
  if (!CGlobal::copyFile(sourceKey, targetKey, true)) {
    LogError(
        QStringLiteral("ERROR :: AES key file %1 could not be copied to %2; the directories are kept for "
                       "another attempt.")
            .arg(sourceKey, targetKey));
    return 1;
  }
  ::chmod(QFile::encodeName(targetKey).constData(), 0600);
  LogInfo(QStringLiteral("AES file copied successfully"));
  LogInfo(QStringLiteral("Modified the QUILL version successfully"));

  // Only a complete migration moves the directories aside.
  moveAside(m_baseDirectory, names);
  return 0;
}

int CMigrationSequence::migrateDatabase() {
  // Stored texts are UTF-8; the versions' directories sit beside the program's own.
  QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
  m_currentVersion = kCurrentVersion;
  m_baseDirectory = QDir(CGlobal::applicationDirectory().absolutePath() + "/" + "../");
  const QString targetName = QString(m_currentVersion).replace('.', '_');
  const QString targetDatabase = m_baseDirectory.filePath(targetName) + "/" + kDatabaseFile;

  // The target is never a source: choosing it would block every later run, and moving
  // it aside would lose the records just saved.
  QStringList names = findVersionDirectories(m_baseDirectory, kDatabaseFile);
  names.removeAll(targetName);

  // Nothing to migrate, or the source and whether it may be migrated.
  if (names.isEmpty()) {
    LogInfo(QStringLiteral("No previous version of QUILL detected to migrate, migration is not needed."));
    return 0;
  }
  const QString source = chooseSourceVersion(names);
  const QString sourceVersion = QString(source).replace('_', '.');
  if (!mayMigrateFrom(sourceVersion)) return 0;

  // The source database opened and every record of it read.
  openSource(sourceVersion, m_baseDirectory.filePath(source) + "/" + kDatabaseFile);
  if (!loadOldObjects(m_oldObjects)) {
    LogError(QStringLiteral("ERROR :: Error getting node information from the selected database."));
    return 1;
  }

  // A target file made here has no tables yet; they are created before the save.
  QDir().mkpath(QFileInfo(targetDatabase).absolutePath());
  reopenPool(targetDatabase);
  if (!CHIntent::createAllTables()) {
    LogError(QStringLiteral("ERROR :: to save data for %1").arg(kMigratedClass));
    return 1;
  }

  // Only a complete save moves the directories aside, so a failed run can be repeated.
  if (!saveObjects()) return 1;
  moveAside(m_baseDirectory, names);
  return 0;
}

// ---- reading the earlier database ----

bool CMigrationSequence::loadOldObjects(QList<HSharedPtr>& out) {
  const Connection connection = CDBConnectionPool::instance().acquire();
  const HSharedPtr classTemplate = readTableTemplate(kMigratedClass, connection);
  if (classTemplate) {
    classTemplate->setClassName(kMigratedClass);
    loadAll(kMigratedClass, classTemplate, connection, out);
    m_classTemplates.insert(kMigratedClass, classTemplate);
  }
  // Closed, not kept: no connection to the earlier file may outlive the reading.
  CDBConnectionPool::instance().release(connection, true);
  return !classTemplate.isNull();
}

CDBStatement* CMigrationSequence::runOnTable(const Connection& connection, const QString& className,
                                             const QString& sql, std::optional<qlonglong> id,
                                             bool needsColumns) {
  CDBStatementGuard statement(
      connection, isPlainIdentifier(className) ? connection->createStatement(sql.arg(className)) : nullptr);
  if (statement && (!id || statement->bindInt64(1, *id)) && statement->execute() &&
      (!needsColumns || statement->columnCount() != 0)) {
    return statement.take();
  }
  LogError(QStringLiteral("ERROR :: Table %1 does not exist.").arg(className));
  return nullptr;
}

HSharedPtr CMigrationSequence::readTableTemplate(const QString& className, const Connection& connection) {
  // Without columns the pragma found no such table.
  CDBStatementGuard statement(
      connection,
      runOnTable(connection, className, QStringLiteral("pragma table_info( %1 )"), std::nullopt, true));
  if (!statement) return HSharedPtr();
  HSharedPtr record(new CHIntent());
  do {
    QString column;
    for (int i = 0; i < statement->columnCount(); ++i) {
      bool ok = false;
      if (statement->columnName(i) == "name") column = statement->columnText(i, ok);
    }
    QString member;
    QString type;
    hschema::splitColumn(column, member, type);
    type = type.trimmed().toUpper();
    if (member.isEmpty()) continue;
    if (type == QLatin1String(hschema::kLongLong))
      record->setLongLong(member, qlonglong(0));
    else if (type == QLatin1String(hschema::kBool))
      record->setBool(member, false);
    else if (type == QLatin1String(hschema::kDouble))
      record->setDouble(member, 0.0);
    else if (type == QLatin1String(hschema::kString))
      record->setString(member, QString(""));
    else if (type == QLatin1String(hschema::kHIntent))
      record->setHIntent(member, HSharedPtr(new CHIntent()), false);
    else if (type == QLatin1String(hschema::kStringList))
      record->setStringList(member, QStringList());
    else if (type == QLatin1String(hschema::kIntList))
      record->setIntList(member, IntList());
    else if (type == QLatin1String(hschema::kDoubleList))
      record->setDoubleList(member, DoubleList());
    else if (type == QLatin1String(hschema::kBoolList))
      record->setBoolList(member, BoolList());
    else if (type == QLatin1String(hschema::kHIntentList))
      record->setHIntentList(member, HIntentList(), false);
  } while (statement->next());
  return record;
}

QList<qlonglong> CMigrationSequence::readIds(const QString& className, const Connection& connection) {
  QList<qlonglong> ids;
  CDBStatementGuard statement(
      connection, runOnTable(connection, className, QStringLiteral("select h_id_h_LONGLONG from %1")));
  if (!statement) return ids;
  if (statement->columnCount() > 0) {
    do {
      bool ok = false;
      const qlonglong id = statement->columnInt64(0, ok);
      if (ok) ids << id;
    } while (statement->next());
  }
  return ids;
}

void CMigrationSequence::loadAll(const QString& className, const HSharedPtr& classTemplate,
                                 const Connection& connection, QList<HSharedPtr>& out) {
  for (const qlonglong id : readIds(className, connection)) {
    HSharedPtr record(classTemplate->clone());
    if (!loadRow(className, record, connection, id)) continue;
    loadChildren(className, record, connection);
    out.append(record);
  }
}

bool CMigrationSequence::loadRow(const QString& className, const HSharedPtr& record,
                                 const Connection& connection, qlonglong id) {
  CDBStatementGuard statement(
      connection,
      runOnTable(connection, className, QStringLiteral("select * from %1 where h_id_h_LONGLONG=?1"), id));
  if (!statement) return false;
  if (statement->columnCount() > 0) {
    do {
      for (int i = 0; i < statement->columnCount(); ++i) {
        const QString column = statement->columnName(i);
        QString member;
        QString word;
        hschema::splitColumn(column, member, word);
        if (!column.contains(QLatin1String(hschema::kTypeSeparator)) || !record->hasAttribute(member))
          continue;
        // A child record column keeps the template's child: children come from the link rows.
        record->setFromColumn(member, word, statement.get(), i, false);
      }
    } while (statement->next());
  }
  return true;
}

bool CMigrationSequence::loadChildren(const QString& className, const HSharedPtr& record,
                                      const Connection& connection) {
  bool ok = false;
  CDBStatementGuard statement(
      connection, runOnTable(connection, className,
                             QStringLiteral("select * from %1") + QLatin1String(hschema::kLinkSuffix) +
                                 QStringLiteral(" where parent_id = ?1"),
                             record->getLongLong("h_id", ok)));
  if (!statement) return false;
  if (statement->columnCount() > 0) {
    do {
      qlonglong childId = 0;
      QString childType;
      QString childName;
      for (int i = 0; i < statement->columnCount(); ++i) {
        const QString column = statement->columnName(i);
        if (column == "child_id")
          childId = statement->columnInt64(i, ok);
        else if (column == "child_type")
          childType = statement->columnText(i, ok);
        else if (column == "child_name")
          childName = statement->columnText(i, ok);
      }
      // Only classes whose template this run built are loaded: the stored type name is
      // never used as a table name on its own.
      const HSharedPtr childTemplate = cachedTemplate(childType);
      if (!childTemplate) continue;
      HSharedPtr child(childTemplate->clone());
      loadRow(childType, child, connection, childId);
      const int type = record->attributeType(childName);
      if (type == m_hSharedPtrTypeId)
        record->setHIntent(childName, child, true);
      else if (type == m_hIntentListTypeId)
        record->appendToHIntentList(childName, child, true);
    } while (statement->next());
  }
  return true;
}

HSharedPtr CMigrationSequence::cachedTemplate(const QString& className) const {
  return m_classTemplates.value(className);
}

// ---- saving into the current database ----

HSharedPtr CMigrationSequence::mapToClassTemplate(const HSharedPtr& record, const Connection& connection) {
  // The shape is the class as this version defines it: a column the earlier table had
  // and this version dropped is left behind, and attributes new in this version keep
  // their defaults.
  HSharedPtr mapped(CHIntent::createObject(record->className(), false));
  if (!mapped || !CHIntent::isStoredClass(record->className())) return HSharedPtr();
  for (const QString& name : mapped->attributeNames()) {
    const int type = mapped->attributeType(name);
    if (!record->hasAttribute(name) || record->attributeType(name) != type) continue;
    bool ok = false;
    if (type == m_hSharedPtrTypeId) {
      const HSharedPtr child = record->getHIntent(name, ok);
      if (!child) continue;
      const HSharedPtr mappedChild = mapToClassTemplate(child, connection);
      if (!mappedChild) return HSharedPtr();
      mapped->setHIntent(name, mappedChild, true);
    } else if (type == m_hIntentListTypeId) {
      HIntentList children;
      for (const HSharedPtr& child : record->getHIntentList(name, ok)) {
        const HSharedPtr mappedChild = mapToClassTemplate(child, connection);
        if (!mappedChild) return HSharedPtr();
        children << mappedChild;
      }
      mapped->setHIntentList(name, children, true);
    } else if (type == QMetaType::LongLong) {
      mapped->setLongLong(name, record->getLongLong(name, ok));
    } else if (type == QMetaType::Bool) {
      mapped->setBool(name, record->getBool(name, ok));
    } else if (type == QMetaType::Double) {
      mapped->setDouble(name, record->getDouble(name, ok));
    } else if (type == QMetaType::QString) {
      mapped->setString(name, record->getString(name, ok));
    } else if (type == QMetaType::QStringList) {
      mapped->setStringList(name, record->getStringList(name, ok));
    } else if (type == m_intListTypeId) {
      mapped->setIntList(name, record->getIntList(name, ok));
    } else if (type == m_doubleListTypeId) {
      mapped->setDoubleList(name, record->getDoubleList(name, ok));
    } else if (type == m_boolListTypeId) {
      mapped->setBoolList(name, record->getBoolList(name, ok));
    }
  }
  return mapped;
}

HSharedPtr CMigrationSequence::storedCounterpart(const HSharedPtr& mapped) {
  bool ok = false;
  if (mapped->className() != kMigratedClass) return HSharedPtr();
  const QString name = mapped->getString("miraname", ok);
  if (!ok || name.isEmpty()) return HSharedPtr();
  return CHIntent::findOne(kMigratedClass, ok, "miraname", name);
}

bool CMigrationSequence::saveObjects() {
  const Connection connection = CDBConnectionPool::instance().acquire();
  bool saved = true;
  for (const HSharedPtr& record : qAsConst(m_oldObjects)) {
    const HSharedPtr mapped = mapToClassTemplate(record, connection);
    qlonglong id = 0;
    if (mapped) {
      mapped->resetIds();
      // The controller details exist once: a record the current database already holds
      // under the same name (the default one of a first start) takes the migrated values.
      if (const HSharedPtr stored = storedCounterpart(mapped)) {
        bool ok = false;
        mapped->setLongLong("h_id", stored->getLongLong("h_id", ok));
        mapped->setString("created_at", stored->getString("created_at", ok));
        id = mapped->loadOrUpdate(connection, true, true);
      } else {
        id = mapped->insertRecord(connection, -1, QString(""));
      }
    }
    if (id == 0) {
      LogError(QStringLiteral("ERROR :: to save data for %1").arg(record->className()));
      saved = false;
      break;
    }
    LogInfo(QStringLiteral("Successfully transfered and saved data for %1").arg(record->className()));
  }
  CDBConnectionPool::instance().release(connection, true);
  return saved;
}

// ---- pool and directories ----

void CMigrationSequence::reopenPool(const QString& path) {
  CDBConnectionPool::instance().reset();
  // A failed journal set-up is logged by the pool, which keeps the path; the steps that
  // use the database report their own failures.
  (void)CDBConnectionPool::instance().open(path);
}

void CMigrationSequence::moveAside(const QDir& base, const QStringList& names) {
  for (const QString& name : names) {
    const QString from = base.filePath(name);
    const QString to = from + "_old";
    if (!QFileInfo(from).isDir()) continue;
    if (QDir().rename(from, to)) makeOwnerOnly(to);
  }
}
