// Helpers shared by CHIntent's model and its JSON and XML forms.
#pragma once

#include <QString>

namespace hintent_format {

// The store's own columns, never written into a JSON or XML form.
bool isReservedName(const QString& name);

// Numbers in the C locale whatever the process locale: printf's %g with six significant
// digits where that reads back as the same double, otherwise the shortest text that does.
void appendDouble(QString& out, double value);
void appendLongLong(QString& out, qlonglong value);

}  // namespace hintent_format
