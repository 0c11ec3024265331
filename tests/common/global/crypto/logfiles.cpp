// Log read-back for tests: the logger's files live in the root's /opt/quill/tmp.
#include "logfiles.h"

#include <QDir>
#include <QFile>
#include <cctype>

namespace quilltest {

std::string Squeeze(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (!std::isspace(static_cast<unsigned char>(c))) out += c;
  }
  return out;
}

std::string ReadLogs(const TestHostRoot& root) {
  QDir dir(QString::fromStdString(root.path("/opt/quill/tmp")));
  std::string text;
  for (const QString& name : dir.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name)) {
    QFile file(dir.filePath(name));
    if (file.open(QIODevice::ReadOnly)) text += file.readAll().toStdString();
  }
  return Squeeze(text);
}

bool LogHas(const TestHostRoot& root, const std::string& text) {
  return ReadLogs(root).find(Squeeze(text)) != std::string::npos;
}

}  // namespace quilltest
