// Log read-back for tests: the logger's files live in the root's /opt/quill/tmp.
#include "logfiles.h"

#include <QDir>
#include <QFile>

namespace quilltest {

std::string ReadLogs(const TestHostRoot& root) {
  QDir dir(QString::fromStdString(root.path("/opt/quill/tmp")));
  std::string text;
  for (const QString& name : dir.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name)) {
    QFile file(dir.filePath(name));
    if (file.open(QIODevice::ReadOnly)) text += file.readAll().toStdString();
  }
  return text;
}

}  // namespace quilltest
