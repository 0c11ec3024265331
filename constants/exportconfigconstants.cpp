// The default name of an exported settings file.
#include "exportconfigconstants.h"

QString exportConfigFileName(const QDateTime& when) {
  return EXPORT_CONFIG_FILE_PREFIX + QLatin1Char('_') + when.toString(QStringLiteral("dd-MM-yyyy")) +
         QLatin1Char('_') + when.toString(QStringLiteral("hh-mm-ss")) + QStringLiteral(".dat");
}
