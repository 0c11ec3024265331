// The maker's discovery packages the stage copies before the inventory.
#include "stageconstants.h"

namespace stage {

QStringList makerDiscoveryPackages() {
  static const QStringList names = [] {
    QStringList list;
    for (int i = 1; i <= 40; ++i)
      list << QStringLiteral("CP%1.scexe").arg(40000 + i * 17, 6, 10, QLatin1Char('0'));
    return list;
  }();
  return names;
}

}  // namespace stage
