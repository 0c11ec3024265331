// Default documents of the product's root and tasksettings name spaces, relative to the
// program's directory.
#pragma once

#include <QString>

inline const QString ROOT_DEFAULTS_FILE = QStringLiteral("../data/QUILL.json");
inline const QString TASK_SETTINGS_DEFAULTS_FILE = QStringLiteral("../data/QUILLTasksettings.json");
