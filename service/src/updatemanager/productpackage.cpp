// The product's own package among the staged files.
#include "productpackage.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "stagingdirectory.h"

// Narrows a name in three steps, each building on the one before: a plain file name without
// wildcards, the package pattern, then a regular file in the staging directory, whose path is
// handed out only on success.
bool CProductPackage::isBareFileName(const QString& name) {
  static const QRegularExpression wildcard(QStringLiteral("[*?\\[\\]]"));
  return CStagingDirectory::isPlainFileName(name) && !name.contains(wildcard);
}

bool CProductPackage::isProductPackageName(const QString& name) {
  static const QRegularExpression pattern(QStringLiteral("^quill-\\d+\\.\\d+\\.\\d+-\\d+\\.linux\\..+$"),
                                          QRegularExpression::CaseInsensitiveOption);
  return isBareFileName(name) && pattern.match(name).hasMatch();
}

bool CProductPackage::pathInStaging(const QString& stagingDirectory, const QString& name, QString& path) {
  // Emptied first, so that after a refusal the caller holds no earlier path.
  path.clear();
  if (!isProductPackageName(name)) return false;
  const QString canonical = QFileInfo(stagingDirectory).canonicalFilePath();
  // Qt answers an empty canonical path for a directory that does not exist.
  if (canonical.isEmpty()) return false;
  const QString candidate = QDir(canonical).filePath(name);
  const QFileInfo info(candidate);
  if (info.isSymLink() || !info.isFile()) return false;
  path = candidate;
  return true;
}
