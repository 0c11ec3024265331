// Operation names of the REST client and the pattern of the controller's firmware
// version text. The client compares operation names ignoring case.
#pragma once

#include <QString>

inline const QString CLIENT_OP_RAWPOST = QStringLiteral("rawpost");
inline const QString CLIENT_OP_RAWGET = QStringLiteral("rawget");
inline const QString CLIENT_OP_RAWPATCH = QStringLiteral("rawpatch");
inline const QString CLIENT_OP_RAWDELETE = QStringLiteral("rawdelete");
inline const QString CLIENT_OP_RAWPUT = QStringLiteral("rawput");
inline const QString CLIENT_OP_DOWNLOADCOMP = QStringLiteral("downloadcomp");
inline const QString CLIENT_OP_TARNGOOEY = QStringLiteral("tarngooey");
// Captures the controller generation (4 or 5) and the firmware version number.
inline const QString REGEX_MIRA_VERSION = QStringLiteral("Mira ([45]) version ([0-9]+\\.[0-9][0-9])");
