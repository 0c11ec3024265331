// The one case-blind comparison of texts read from the controller, files and the command line.
#pragma once

#include <QLatin1String>
#include <QString>

inline bool SameText(const QString& a, QLatin1String b) { return a.compare(b, Qt::CaseInsensitive) == 0; }
inline bool SameText(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }
inline bool SameText(const QString& a, const char* b) { return SameText(a, QLatin1String(b)); }
