// Names of the settings export: the default settings file and the exported inventory.
#pragma once

#include <QDateTime>
#include <QString>

inline const QString EXPORT_CONFIG_FILE_PREFIX = QStringLiteral("QuillConfiguration");
inline const QString EXPORT_INVENTORY_FILE = QStringLiteral("ExportedSystemInventoryData.json");

// The settings file's name when the export is given none:
// prefix_dd-MM-yyyy_hh-mm-ss.dat of the given local time.
QString exportConfigFileName(const QDateTime& when);
