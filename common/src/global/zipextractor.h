// Extracts a zip bundle (outside input) into a target directory: entries are checked
// before anything is written and streamed through a fixed buffer.
#pragma once

#include <QString>

class CZipExtractor {
 public:
  CZipExtractor(const QString& zipPath, const QString& targetDir);

  // True when every entry was written whole, with a good CRC, inside the target. On a
  // failure the entries written before stay; the entry that failed is removed.
  bool extract();

 private:
  QString m_zipPath;
  QString m_targetDir;
};
