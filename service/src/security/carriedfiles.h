// CCarriedFiles: the files the product carries in its resource store (maker keys and
// checksum lists), addressed by their plain names.
#pragma once

#include <QByteArray>
#include <QString>

class CCarriedFiles {
 public:
  // The resource path of a carried file: ":/" and its name.
  static QString path(const QString& name);
  static bool exists(const QString& name);
  // Copies the carried file to target; fails, leaving the file in place, when target exists.
  static bool copyTo(const QString& name, const QString& target);
};
