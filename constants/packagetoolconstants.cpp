// The maker's rpm signing keys the content verification trusts.
#include "packagetoolconstants.h"

#include <QStringList>

const QVector<MakerKey>& MakerKeys() {
  static const QVector<MakerKey> keys = [] {
    QVector<MakerKey> list;
#ifdef QUILL_TEST_MAKER_KEYS
    // "LONGID:CREATED,..." from the build of the tests
    for (const QString& entry : QStringLiteral(QUILL_TEST_MAKER_KEYS).split(QLatin1Char(','))) {
      const QStringList parts = entry.split(QLatin1Char(':'));
      if (parts.size() == 2) list.append({parts.at(0).toUpper(), parts.at(1).toLower()});
    }
#endif
    return list;
  }();
  return keys;
}
