// The stage's reading of the bundle database for the self-discovery components, and the
// product's own package among the components to stage.
#include <QDir>
#include <QFileInfo>

#include "constants/restconstants.h"
#include "constants/stageconstants.h"
#include "dbconnection.h"
#include "dbstatement.h"
#include "global.h"
#include "logger.h"
#include "productpackage.h"
#include "risinterface.h"
#include "sametext.h"
#include "stagecommandexecutor.h"

namespace {

// Both queries are fixed texts: nothing from outside reaches them.
QString SelfDiscoveryQuery() {
  // Each pattern wants the tag right after a colon, so "%:NIC%" does not match ":INTEL_NIC"; the
  // longer adapter tags need entries of their own.
  const QStringList tags = {
      QStringLiteral("%:QLOGIC%"),   QStringLiteral("%:EMULEX%"),    QStringLiteral("%:BROCADE%"),
      QStringLiteral("%:NIC%"),      QStringLiteral("%:INTEL_NIC%"), QStringLiteral("%:NETXEN_NIC%"),
      QStringLiteral("%:TAPE%"),     QStringLiteral("%:SEP%"),       QStringLiteral("%:BPM%"),
      QStringLiteral("%:broadcom%"), QStringLiteral("%:sashba%"),    QStringLiteral("%:lom%"),
      QStringLiteral("%:legacy%"),   QStringLiteral("%:sactrl%")};
  const QString path = QStringLiteral("[CSWKey].sw_key_expected_path_h_STRING");
  QStringList anyTag;
  for (const QString& tag : tags) anyTag << QStringLiteral("%1 like \"%2\"").arg(path, tag);
  // A path passes here only with both the word firmware and a tag: "a:firmware:NIC" matches,
  // "a:driver:NIC" does not and would need ":sd:" instead.
  const QString firmware =
      QStringLiteral("(%1 like \"%firmware%\" AND (%2))").arg(path, anyTag.join(QStringLiteral(" OR ")));
  // The arg call with several texts fills the markers in one pass. The id comparison ties a
  // component to its own keys; without it the select would pair each component with unrelated
  // keys.
  return QStringLiteral("select %1 where %2 AND %3 AND (%4 OR %5)")
      .arg(QStringLiteral("DISTINCT [CComponent].component_file_name_h_STRING FROM CComponent,CSWKey"),
           QStringLiteral("[CComponent].h_id_h_LONGLONG=[CSWKey].attachable_id_h_LONGLONG"),
           QStringLiteral("([CComponent].component_file_name_h_STRING like \"%.rpm\" OR "
                          "[CComponent].component_file_name_h_STRING like \"%.scexe\")"),
           QStringLiteral("%1 like \"%:sd:%\"").arg(path), firmware);
}

const QString kAllPackagesQuery = QStringLiteral(
    "select DISTINCT component_file_name_h_STRING FROM CComponent where component_file_name_h_STRING like "
    "\"%.rpm\" OR component_file_name_h_STRING like \"%.scexe\"");

// Runs one query into names: true when it ran.
bool ReadNames(CDBConnection& connection, const QString& sql, QStringList& names) {
  // A created statement must be released on each way out, after a failed execute as well as after
  // the last row.
  CDBStatement* statement = connection.createStatement(sql);
  if (statement == nullptr) {
    LogError(QStringLiteral("Unable to create query statement."));
    return false;
  }
  if (!statement->execute()) {
    connection.releaseStatement(statement);
    LogError(QStringLiteral("Unable to execute the statement: %1").arg(sql));
    return false;
  }
  // The first row, when there is one, is current once the statement ran.
  for (bool row = statement->columnCount() > 0; row; row = statement->next()) {
    // A row whose name is unreadable or empty is skipped without failing the query.
    bool ok = false;
    const QString name = statement->columnText(0, ok);
    if (ok && !name.isEmpty()) names << name;
  }
  connection.releaseStatement(statement);
  return true;
}

}  // namespace

// Returns 0 with list filled, or 1 when the database cannot be opened or neither query ran. The
// database proposes names and the directory decides: a name without its file is dropped, and a
// file the database does not name is added.
int CStageCommandExecutor::readSelfDiscoveryComponents(QStringList& list, const QString& databaseFile,
                                                       const QString& bundleRoot) {
  // A connection of its own: the product's pool keeps serving the product's database.
  CDBConnection connection(databaseFile);
  if (!QFileInfo(databaseFile).isFile() || !connection.open()) {
    LogError(QStringLiteral("Unable to connect to Database."));
    return 1;
  }
  bool read = ReadNames(connection, SelfDiscoveryQuery(), list);
  QStringList known;
  // One query that ran is enough. If only this one fails, known stays empty and each package
  // present in the directory ends up in list.
  if (ReadNames(connection, kAllPackagesQuery, known)) read = true;
  if (read) {
    const QStringList present = QDir(bundleRoot)
                                    .entryList({stage::RPM_PATTERN, stage::SCEXE_PATTERN},
                                               QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    // Walking backwards keeps the indexes still to visit valid after removeAt. With a.rpm and
    // b.rpm from the database and b.rpm and c.rpm in the directory, a.rpm is dropped here and
    // c.rpm, if unknown to the database, is added below.
    for (int i = list.size() - 1; i >= 0; --i)
      if (!present.contains(list.at(i), Qt::CaseSensitive)) list.removeAt(i);
    // Packages the database does not know are run for discovery too.
    for (const QString& name : present)
      if (!known.contains(name, Qt::CaseSensitive) && !list.contains(name, Qt::CaseSensitive)) list << name;
  }
  connection.close();
  return read ? 0 : 1;
}

// isProductPackage is only raised here, so the caller must pass it in as false. It is set for a
// product name even when the version is not newer or cannot be read.
bool CStageCommandExecutor::isNewerQuillPackage(const QString& directory, const QString& name,
                                                bool& isProductPackage) {
  const QString lower = name.toLower();
  QString version;
  if (lower.contains(QLatin1String("quill"))) {
    isProductPackage = true;
    const int start = lower.indexOf(QLatin1String("quill-"));
    if (start >= 0) {
      // Skips the six characters of "quill-": in quill-2.1.0-5.linux.rpm the version runs from
      // index 6 to ".linux" and reads 2.1.0-5. Without ".linux" it stays empty and the package
      // counts as not newer.
      const int from = start + 6;
      const int end = lower.indexOf(QLatin1String(".linux"), from);
      version = end >= 0 ? lower.mid(from, end - from) : QString();
    }
  }
  LogInfo(QStringLiteral("product version is %1").arg(version));
  if (version.isEmpty()) return false;
  bool newer = CGlobal::isNewerThanProductVersion(version);
  if (!newer && CGlobal::isSameAsProductVersion(version)) {
    // The build check reads the package: only a plain product package in the directory.
    QString path;
    if (CProductPackage::pathInStaging(directory, name, path))
      newer = CGlobal::isSelfUpdateAvailable(path);
    else
      LogError(
          QStringLiteral("%1 is not a product package in %2; its build is not read").arg(name, directory));
  }
  if (!newer) return false;
  LogInfo(QStringLiteral("Available Quill component is %1").arg(lower));
  return true;
}

bool CStageCommandExecutor::findQuillPackage(const HIntentList& records, const QString& directory,
                                             QString& name) {
  // The first product record settles the answer, newer or not. name is filled even when the result
  // is false, and keepNewestQuillPackage needs it then to remove that file and its record.
  for (const HSharedPtr& record : records) {
    const QString fileName = fileNameOf(record);
    if (fileName.isEmpty()) continue;
    bool isProduct = false;
    const bool newer = isNewerQuillPackage(directory, fileName, isProduct);
    if (isProduct) {
      name = fileName;
      return newer;
    }
  }
  return false;
}

// Returns true when a newer package was found, before anything is removed. keep is cleared only
// when the caller gave no name and the records yield no newer package; a given name that is not
// newer leaves keep as it was.
bool CStageCommandExecutor::keepNewestQuillPackage(bool& selfUpdate, QString& name, HIntentList& records,
                                                   const QString& staging, bool& keep) {
  bool isProduct = false;
  if (!name.isEmpty()) {
    if (isNewerQuillPackage(staging, name, isProduct)) return true;
  } else if (findQuillPackage(records, staging, name)) {
    return true;
  } else {
    keep = false;
    LogInfo(
        QStringLiteral("Unable to find the higher version of quill component in the staging directory\n"));
  }
  selfUpdate = false;
  m_risInterface->setBool(NS_ROOT, QStringLiteral("IsSelfUpdate"), false);
  if (!name.isEmpty()) {
    // The name comes from the controller or a report: only the product's own package in
    // the staging directory is ever removed.
    QString path;
    if (!CProductPackage::pathInStaging(staging, name, path)) {
      if (CProductPackage::isProductPackageName(name))
        LogInfo(QStringLiteral("Unable to delete Quill component %1").arg(name));
      else
        LogError(QStringLiteral("%1 is not a product package name; nothing is deleted").arg(name));
    } else if (!CGlobal::removeFile(path)) {
      LogInfo(QStringLiteral("Unable to delete Quill component %1").arg(name));
    }
  }
  for (int i = 0; i < records.size(); ++i) {
    bool ok = false;
    const QString fileName =
        records.at(i) ? records.at(i)->getString(QStringLiteral("filename"), ok) : QString();
    if (ok && SameText(fileName, name)) {
      records.removeAt(i);
      break;
    }
  }
  return false;
}
