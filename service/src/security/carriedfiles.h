// CCarriedFiles: the files the product carries in its resource store (maker keys and
// checksum lists), addressed by their plain names.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

class CCarriedFiles {
 public:
  // The resource path of a carried file: ":/" and its name.
  static QString path(const QString& name);
  static bool exists(const QString& name);
  // The carried file's bytes; false when it is not carried.
  static bool read(const QString& name, QByteArray& content);
  // Copies the carried file to target; fails, leaving the file in place, when target exists.
  static bool copyTo(const QString& name, const QString& target);

  // A carried file copied into a private directory of its own (under the product's temporary
  // directory, named after prefix), where nothing of a bundle can replace it; the directory
  // goes with this object.
  class PrivateCopy {
   public:
    PrivateCopy(const QString& name, const QString& prefix);
    bool isValid() const { return m_valid; }
    const QString& path() const { return m_path; }

   private:
    QTemporaryDir m_directory;
    QString m_path;
    bool m_valid = false;
  };
};
