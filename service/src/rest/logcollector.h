// The update manager's log collector as the log upload reaches it: the REST layer sits
// below the update manager, so the program registers the collector's two functions at
// start-up, as it registers the fatal-error upload with the utility class.
#pragma once

#include <QString>

class CLogCollector {
 public:
  // True when the tool kit staged in the directory uses the newer file names.
  using NamingTest = bool (*)(const QString& directory);
  // Runs the collector; archivePath gets the archive's absolute path.
  using Gather = bool (*)(const QString& prefix, bool useGivenDirectory, bool moveToLogs,
                          const QString& directory, QString& archivePath, bool quillLogs,
                          bool debugLogDirectory);

  // Null clears the registration: the upload then finds no archive.
  static void install(NamingTest namingTest, Gather gather);

  // False without a registered collector.
  static bool isDebrandedToolStaged(const QString& directory);
  static bool gatherlogs(const QString& prefix, bool useGivenDirectory, bool moveToLogs,
                         const QString& directory, QString& archivePath, bool quillLogs,
                         bool debugLogDirectory);
};
