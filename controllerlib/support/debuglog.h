// The support library's own diagnostic trace, separate from the product's logger. It
// stays off until DebugLogOpen is called, which this product never does; library code
// guards each message with DebugLogEnabled.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace tarnsrv {

// Message codes: bits 8-13 the module, bits 0-3 the level. The library writes module 0.
enum DebugLevel : int {
  DEBUG_ERROR = 2,
  DEBUG_WARNING = 4,
  DEBUG_TRACE = 6,
  DEBUG_INFO = 8,
  DEBUG_DETAIL = 10,
};

void DebugLogOpen(const char* prefix, const char* defaultPath, const char* title);
void DebugLogReset();
void DebugLogLoadSettings();
void DebugLogRefresh();
bool DebugLogEnabled(int code);
// module -1 sets all 64 modules and answers 0.
int DebugLogSetLevel(int module, int threshold);
void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void DebugPrintV(const char* format, va_list args);
// DebugPrint guarded by DebugLogEnabled(code): the text is formatted only when it is wanted.
void DebugTrace(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));
void DebugLogWrite(const char* format, va_list args);
void DebugDumpHex(const void* bytes, size_t count);

}  // namespace tarnsrv
