// The help command's text file, relative to the program's directory.
#pragma once

#include <QString>

inline const QString HELP_TEXT_FILE = QStringLiteral("../data/OnDemandHelp.txt");
