// CProductPackage: the one check of a name that is to stand for the product's own package
// in the staging directory. Such names come from the controller's root properties and
// the update manager's reports, so they are used only as bare package names and only
// under the staging directory itself.
#pragma once

#include <QString>

class CProductPackage {
 public:
  // A bare file name: no "/", "..", wildcard or control character, so that it can be
  // neither a path nor a filter.
  static bool isBareFileName(const QString& name);
  // A bare file name of the form "quill-<major>.<minor>.<sub>-<build>.linux.<rest>",
  // ignoring case.
  static bool isProductPackageName(const QString& name);
  // The package's path under the canonical staging directory (a real path): true when the
  // name passes and the file there is a plain file, not reached through a link.
  static bool pathInStaging(const QString& stagingDirectory, const QString& name, QString& path);
};
