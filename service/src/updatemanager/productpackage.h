// CProductPackage: the product's own package in the staging directory, named by the
// controller or a report. Such a name is used only when it is a bare package name, so that
// no stored text can make the product check or delete a file outside the staging directory.
#pragma once

#include <QString>

class CProductPackage {
 public:
  // A plain file name (no "/", "..", control character or leading "-"), no wildcard,
  // of the form "quill-<major>.<minor>.<patch>-<build>.linux.<rest>", ignoring case.
  static bool isProductPackageName(const QString& name);
  // The name passes, and the file it names lies directly in the canonical staging
  // directory as a plain file, not reached through a link; path is then that file.
  static bool pathInStaging(const QString& stagingRealPath, const QString& name, QString& path);
};
