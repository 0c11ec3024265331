// The one table of the command line's verbs and their command ids.
#include "commandid.h"

const std::vector<std::pair<const char*, CommandId>>& CommandVerbs() {
  // Register, stop and start have rows so they are recognised, and their rule refuses them.
  static const std::vector<std::pair<const char*, CommandId>> rows = {
      {"HELP", CommandId::kHelp},
      {"?", CommandId::kHelp},
      {"STATUS", CommandId::kStatus},
      {"STAGE", CommandId::kStage},
      {"DEPLOY", CommandId::kDeploy},
      {"DEPLOYREBOOT", CommandId::kDeployReboot},
      {"SET", CommandId::kSet},
      {"IMPORTCONFIG", CommandId::kImportConfig},
      {"EXPORTCONFIG", CommandId::kExportConfig},
      {"REGISTER", CommandId::kRegister},
      {"DEREGISTER", CommandId::kDeregister},
      {"CLEARSTAGING", CommandId::kClearStaging},
      {"ACTIVATE", CommandId::kActivate},
      {"STOP", CommandId::kStop},
      {"START", CommandId::kStart},
      {"VERSION", CommandId::kVersion},
      {"DEPLOYFINISH", CommandId::kDeployFinish},
      {"VERIFY", CommandId::kVerify},
      {"ISSELFUPDATE", CommandId::kIsSelfUpdate},
      {"CONFIGURE", CommandId::kConfigure},
      {"IMPORTKEYS", CommandId::kImportKeys},
      {"IMPORTCONFIGFROMSHEAF", CommandId::kImportConfigFromSheaf},
      {"CLEARMIRACREDS", CommandId::kClearMiraCreds},
      {"ADDCERTIFICATE", CommandId::kAddCertificate},
      {"CLEARCERTIFICATE", CommandId::kClearCertificate},
  };
  return rows;
}

QString CommandIdName(CommandId id) {
  if (id == CommandId::kMiraQueuedUpdate) return QStringLiteral("MIRAQUEUEDUPDATE");
  // The first row of an id names it: "HELP", not "?".
  for (const auto& row : CommandVerbs())
    if (row.second == id) return QLatin1String(row.first);
  return QString::number(static_cast<int>(id));
}
