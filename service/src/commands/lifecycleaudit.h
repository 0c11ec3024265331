// The audit record the register, start and stop commands leave: the same fixed fields for
// each, written only while the process logger exists.
#pragma once

#include <QString>

#include "logger.h"

inline void WriteLifecycleAuditRecord(const QString& text) {
  if (g_pLogger) g_pLogger->writeAuditRecord(QString(), 0, text, false, 3, 1);
}
