// JSON text into records and back out: no crash, and what is written parses again to
// the same text length once it has settled.
#include <cstddef>
#include <cstdint>

#include "hintent.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
  HSharedPtr record = CHIntent::fromJson(text);
  if (!record) return 0;
  const QString written = record->toJson();
  // Only the reserved names were present: nothing is left to write but "{}".
  if (written == QLatin1String("{}")) return 0;
  HSharedPtr again = CHIntent::fromJson(written);
  if (!again) __builtin_trap();
  // One pass may still change a type (a double -0 is written "-0" and reads back as the
  // integer 0); from then on the text stays the same.
  const QString settled = again->toJson();
  HSharedPtr third = CHIntent::fromJson(settled);
  if (!third || third->toJson().size() != settled.size()) __builtin_trap();
  return 0;
}
