// The update-manager adapter: how the product runs the update manager's tool kit. This
// build holds what the log upload to the controller needs, the naming test of a staged
// tool kit and the log gathering.
#pragma once

#include <QString>

class CTarnOrreryAdapter {
 public:
  // True when the tool kit staged in the directory uses the newer file names.
  static bool isDebrandedToolStaged(const QString& directory);
  // Runs the tool kit's log collector and renames its archive to "<prefix>_<name>";
  // archivePath gets the archive's absolute path. False when no script exists, it does
  // not finish or its output names no archive.
  static bool gatherlogs(const QString& prefix, bool useGivenDirectory, bool moveToLogs,
                         const QString& directory, QString& archivePath, bool quillLogs,
                         bool debugLogDirectory);
};
