// XML documents into records and back out in both written formats: no crash, no hang,
// and what is written parses again.
#include <QByteArray>
#include <QXmlStreamReader>
#include <cstddef>
#include <cstdint>

#include "hintent.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
  QXmlStreamReader reader(bytes);
  HSharedPtr record = CHIntent::fromXml(reader, true);
  if (!record) return 0;
  if (!CHIntent::fromXmlText(record->toXml(true))) __builtin_trap();
  // A record of class "NULL" is the member format's own null record.
  if (record->className() != QLatin1String("NULL") && !CHIntent::fromXmlMemberText(record->toXml(false)))
    __builtin_trap();
  return 0;
}
