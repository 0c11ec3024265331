// The program's own file name and verify option, for its detached verify start.
#pragma once

#include <QString>

inline const QString SELF_PROGRAM_NAME = QStringLiteral("quill");
inline const QString SELF_VERIFY_OPTION = QStringLiteral("-verify");
