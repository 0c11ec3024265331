// The checks of the product's own package name and its place in the staging directory.
#include "productpackage.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "stagingdirectory.h"

bool CProductPackage::isProductPackageName(const QString& name) {
  if (!CStagingDirectory::isPlainFileName(name)) return false;
  if (name.contains(QRegularExpression(QStringLiteral("[*?\\[\\]]")))) return false;
  static const QRegularExpression pattern(QStringLiteral("^quill-\\d+\\.\\d+\\.\\d+-\\d+\\.linux\\..+$"),
                                          QRegularExpression::CaseInsensitiveOption);
  return pattern.match(name).hasMatch();
}

bool CProductPackage::pathInStaging(const QString& stagingRealPath, const QString& name, QString& path) {
  if (!isProductPackageName(name)) return false;
  const QString staging = QFileInfo(stagingRealPath).canonicalFilePath();
  if (staging.isEmpty()) return false;
  const QFileInfo file(QDir(staging).filePath(name));
  if (file.isSymLink() || !file.isFile()) return false;
  if (QFileInfo(file.absolutePath()).canonicalFilePath() != staging) return false;
  path = file.absoluteFilePath();
  return true;
}
