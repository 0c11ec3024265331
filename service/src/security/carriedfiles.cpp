// The product's resource store of trusted files, built into the program.
#include "carriedfiles.h"

#include <QFile>

#include "global.h"

// The store lives in a static library: its registration must be pulled in by a call (and
// from outside any namespace, as the registration function is a global one).
static void RegisterStore() {
  static const bool registered = [] {
    Q_INIT_RESOURCE(trust);
    return true;
  }();
  (void)registered;
}

QString CCarriedFiles::path(const QString& name) {
  RegisterStore();
  return QStringLiteral(":/") + name;
}

bool CCarriedFiles::exists(const QString& name) {
  return !name.isEmpty() && !name.contains(QLatin1Char('/')) && QFile::exists(path(name));
}

bool CCarriedFiles::read(const QString& name, QByteArray& content) {
  if (!exists(name)) return false;
  QFile file(path(name));
  if (!file.open(QIODevice::ReadOnly)) return false;
  content = file.readAll();
  return true;
}

bool CCarriedFiles::copyTo(const QString& name, const QString& target) {
  if (!exists(name) || QFile::exists(target)) return false;
  if (!QFile::copy(path(name), target)) return false;
  // resource files come out read-only; the copy is ours to remove
  QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  return true;
}

CCarriedFiles::PrivateCopy::PrivateCopy(const QString& name, const QString& prefix)
    : m_directory(CGlobal::tempDirectory().filePath(prefix + QStringLiteral(".XXXXXX"))),
      m_path(m_directory.filePath(name)),
      m_valid(m_directory.isValid() && copyTo(name, m_path)) {}
