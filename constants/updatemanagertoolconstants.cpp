// The rules by which the update-manager adapter picks among its tool constants.
#include "updatemanagertoolconstants.h"

namespace umtool {

// Picks the update-manager tool's file names, TPM setting and input-file text to suit a kit's
// naming and the tool's version. The functions keep no state between calls: each builds its answer
// from its arguments, the header's constants and its own literals. The newNaming flag must
// describe the same kit in each call, because the copy lists, the completeness check, the proof
// list and the program path have to agree on the names. The version rules take the version as text
// and read it in two ways, exactly for the TPM and as a number for the targets.
QStringList sataDriverPackages() {
  return {
      QStringLiteral("tarn-ahci-2.1.0-1.x86_64.rpm"),     QStringLiteral("tarn-ahci-2.1.2-3.x86_64.rpm"),
      QStringLiteral("tarn-sata-1.0.4-2.x86_64.rpm"),     QStringLiteral("tarn-sata-1.0.6-1.x86_64.rpm"),
      QStringLiteral("tarn-sataraid-3.2.0-5.x86_64.rpm"), QStringLiteral("tarn-sataraid-3.4.1-1.x86_64.rpm"),
      QStringLiteral("tarn-smartarray-sw-5.0.2-4.rpm"),   QStringLiteral("tarn-smartarray-sw-5.1.0-2.rpm"),
      QStringLiteral("tarn-swraid-esxi-1.2.0-7.rpm"),     QStringLiteral("tarn-swraid-esxi-1.3.1-1.rpm"),
      QStringLiteral("tarn-vmw-ahci-2.0.9-1.rpm"),        QStringLiteral("tarn-vmw-ahci-2.1.0-2.rpm")};
}

QString signatureFailureReason() {
  return QStringLiteral("Signature validation failed on this component.Please download it from ") +
         ORRERY_DOWNLOAD_DOMAIN + QStringLiteral(" again");
}

// The newer naming asks for eight files and the legacy naming for five. The three additional ones
// belong to the REST tool, which restToolList likewise leaves out for a legacy kit.
QStringList completenessList(bool newNaming) {
  if (!newNaming)
    return {ORRERY_ONCFG, ORRERY_BIN_LEGACY, ORRERY_ONCFG_LIBRARY, ORRERY_SERVICE_LEGACY,
            ORRERY_GATHERLOGS_SCRIPT};
  return {ORRERY_ONCFG,
          ORRERY_BIN,
          ORRERY_ONCFG_LIBRARY,
          ORRERY_SERVICE,
          ORRERY_GATHERLOGS_SCRIPT,
          ORRERY_REST_PROGRAM,
          ORRERY_REST_LIBRARY,
          ORRERY_REDFISH_CONFIG};
}

QStringList toolKitList(bool newNaming) {
  if (!newNaming)
    return {ORRERY_GATHERLOGS_SCRIPT, ORRERY_ONCFG,
            ORRERY_BIN_LEGACY,        ORRERY_ONCFG_LIBRARY,
            ORRERY_DROP_TABLE_LEGACY, ORRERY_MIGRATION_LEGACY,
            ORRERY_SERVICE_LEGACY,    ORRERY_BUILD_FILE_PATTERN};
  return {ORRERY_GATHERLOGS_SCRIPT, ORRERY_ONCFG,     ORRERY_BIN,     ORRERY_ONCFG_LIBRARY,
          ORRERY_DROP_TABLE,        ORRERY_MIGRATION, ORRERY_SERVICE, ORRERY_BUILD_FILE_PATTERN};
}

QStringList restToolList(bool newNaming) {
  if (!newNaming) return {};
  return {ORRERY_REST_LIBRARY, ORRERY_REST_PROGRAM, ORRERY_REST_CONFIG, ORRERY_REDFISH_CONFIG};
}

QStringList extraFilesList() {
  return {QStringLiteral("tarnapi_cn.qm"), QStringLiteral("tarnapi_en.qm"), QStringLiteral("tarnapi_ja.qm"),
          QStringLiteral("masterdependency.xml"), QStringLiteral("platformdependency.xml")};
}

QStringList signatureFilesList() {
  return {QStringLiteral("orrery_linux64.hash"), QStringLiteral("orrery_linux64.compsig"),
          QStringLiteral("orrery_aggr_linux64.hash"), QStringLiteral("orrery_aggr_linux64.compsig")};
}

// The script lies at the top of the staging directory and the other six files under x64/.
// provenToolFilesText joins this list as it stands, so a change of order here changes that text
// too.
QStringList provenToolFiles(bool newNaming) {
  const QString x64 = ORRERY_X64_DIR + QLatin1Char('/');
  return {ORRERY_GATHERLOGS_SCRIPT,
          x64 + ORRERY_ONCFG,
          x64 + (newNaming ? ORRERY_BIN : ORRERY_BIN_LEGACY),
          x64 + (newNaming ? ORRERY_SERVICE : ORRERY_SERVICE_LEGACY),
          x64 + (newNaming ? ORRERY_DROP_TABLE : ORRERY_DROP_TABLE_LEGACY),
          x64 + ORRERY_ONCFG_LIBRARY,
          x64 + (newNaming ? ORRERY_MIGRATION : ORRERY_MIGRATION_LEGACY)};
}

QString provenToolFilesText(bool newNaming) { return provenToolFiles(newNaming).join(QLatin1Char(' ')); }

QString programPath(const QString& toolDirectory, bool newNaming) {
  return toolDirectory + QStringLiteral("/x64/") + (newNaming ? ORRERY_BIN : ORRERY_BIN_LEGACY);
}

TpmBypass tpmBypass(const QString& toolVersion, bool tpmEnabledAndPresent) {
  TpmBypass result;
  if (!tpmEnabledAndPresent) return result;
  // The whole text is compared, so "7.5" gets an option while "7.5.0" or "8.0" falls through to
  // the input-file line.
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
  // Two line breaks come first, so the block starts on a new line even when the text before it has
  // no final line break.
  return lineBreak + lineBreak + ORRERY_IN_TARGETS + lineBreak + ORRERY_IN_HOST_LOCAL + lineBreak +
         ORRERY_IN_USE_CURRENT_CREDENTIAL + lineBreak + ORRERY_IN_MIRA_USERNAME + QLatin1Char('=') +
         userName + lineBreak + ORRERY_IN_MIRA_PASSWORD + QLatin1Char('=') + password + lineBreak +
         ORRERY_IN_END;
}

}  // namespace umtool
