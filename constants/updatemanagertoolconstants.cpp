// The rules by which the update-manager adapter picks among its tool constants.
#include "updatemanagertoolconstants.h"

namespace umtool {

QString programPath(const QString& toolDirectory, bool newNaming) {
  return toolDirectory + QStringLiteral("/x64/") + (newNaming ? ORRERY_BIN : ORRERY_BIN_LEGACY);
}

TpmBypass tpmBypass(const QString& toolVersion, bool tpmEnabledAndPresent) {
  TpmBypass result;
  if (!tpmEnabledAndPresent) return result;
  if (toolVersion == QLatin1String("7.4")) {
    result.option = ORRERY_OPT_TPMBYPASS;
  } else if (toolVersion == QLatin1String("7.5")) {
    result.option = ORRERY_OPT_IGNORE_TPM;
  } else {
    result.inputFileLine = ORRERY_IN_TPMBYPASS_LINE;
  }
  return result;
}

QString targetsBlock(const QString& toolVersion, const QString& userName, const QString& password) {
  bool isNumber = false;
  const double version = toolVersion.toDouble(&isNumber);
  if (!isNumber || version < 8.1 || userName.isEmpty() || password.isEmpty()) return QString();
  const QString lineBreak = QStringLiteral("\n");
  return lineBreak + lineBreak + ORRERY_IN_TARGETS + lineBreak + ORRERY_IN_HOST_LOCAL + lineBreak +
         ORRERY_IN_USE_CURRENT_CREDENTIAL + lineBreak + ORRERY_IN_MIRA_USERNAME + QLatin1Char('=') +
         userName + lineBreak + ORRERY_IN_MIRA_PASSWORD + QLatin1Char('=') + password + lineBreak +
         ORRERY_IN_END;
}

}  // namespace umtool
