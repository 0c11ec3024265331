// The shell-redirection pair and the detached-verify pair of a few command files.
#pragma once

#include <QString>

inline const QString SHELL_NULL_DEVICE = QStringLiteral("/dev/null");
inline const QString SHELL_STDERR_TO_STDOUT = QStringLiteral("2>&1");

inline const QString PRODUCT_NAME_LOWER = QStringLiteral("quill");
inline const QString VERIFY_SWITCH = QStringLiteral("-verify");
