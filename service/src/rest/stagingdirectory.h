// CStagingDirectory: the one check of a staging-directory path, wherever it comes from
// (the controller's StagingDirectory, the set and import commands), and the marker that
// lets the product empty only the staging directories it made or adopted.
#pragma once

#include <QString>

class CStagingDirectory {
 public:
  // The file that marks a directory as the product's own staging directory.
  static const char kMarkerName[];

  // An absolute, normalised path without "..", and none of "/", a top-level system
  // directory or a product directory; reason says what is wrong.
  static bool isAllowedPath(const QString& path, QString& reason);
  // No part of the path on the host is a link (the host's datastore names aside).
  static bool isReachedWithoutLink(const QString& path, QString& reason);
  // Creates the directory or adopts an empty one, and marks it; an already marked one is
  // kept as it is. A non-empty unmarked directory is refused.
  static bool prepare(const QString& path, QString& error);
  // Empties a marked staging directory, the marker aside. An unmarked one is refused,
  // unless it is one the product itself would have made (the default location or one in
  // its own tree, owned by the product's user): that one is marked first.
  static bool clear(const QString& path, QString& error);
  static bool isMarked(const QString& path);
  // A file name from the controller that can only name a file inside the directory it
  // is joined to: not empty, no "/", "\\", ".." or control character, no leading "-".
  static bool isPlainFileName(const QString& name);
};
