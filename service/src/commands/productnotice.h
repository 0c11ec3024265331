// The product's name and version, and the one-line notice that the help and version
// commands print before their text.
#pragma once

#include <QString>

inline const char* ProductVersion() { return "2.5.6.0"; }

inline QString ProductNotice() {
  return QStringLiteral("Quill - host update agent for servers with the Mira management controller");
}
