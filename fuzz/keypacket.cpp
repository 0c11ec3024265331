// Key files an administrator places for import, through the product's own key reader: no
// crash, and every key it accepts has a 40-digit upper-case fingerprint whose last 16
// digits are its long id, and a reason is given for every refusal.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "openpgpkey.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray file(reinterpret_cast<const char*>(data), int(size));
  COpenPgpKey key;
  QString reason;
  if (!COpenPgpKey::read(file, key, reason)) {
    if (reason.isEmpty()) std::abort();
    return 0;
  }
  const QString fingerprint = key.fingerprint();
  if (fingerprint.size() != 40 || key.longId() != fingerprint.right(16)) std::abort();
  for (const QChar c : fingerprint)
    if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
          (c >= QLatin1Char('A') && c <= QLatin1Char('F'))))
      std::abort();
  return 0;
}
