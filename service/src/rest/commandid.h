// The command ids: the number by which the parser, the gates, the factory and the pass know
// each verb of the command line and each internal hand-over.
#pragma once

#include <QString>
#include <utility>
#include <vector>

// The numbers are stored in each command record ("command_index") and printed in the logs.
enum class CommandId : int {
  kHelp = 1,
  kStatus = 2,
  kStage = 3,
  kDeploy = 4,
  kDeployReboot = 5,
  kSet = 6,
  kImportConfig = 7,
  kExportConfig = 8,
  kRegister = 9,
  kDeregister = 10,
  kClearStaging = 11,
  kActivate = 12,
  kStop = 13,
  kStart = 14,
  kVersion = 15,
  kDeployFinish = 16,
  kVerify = 17,
  kRecover = 18,  // internal: no verb reaches it
  kIsSelfUpdate = 19,
  kConfigure = 20,
  kSchedule = 21,  // internal: no verb reaches it
  kImportKeys = 22,
  kImportConfigFromSheaf = 23,
  kMiraQueuedUpdate = 25,  // the service's hand-over; no verb reaches it
  kClearMiraCreds = 26,
  kAddCertificate = 27,
  kClearCertificate = 28,
};

// For logs: the verb, "MIRAQUEUEDUPDATE" for the hand-over, the number for any other id.
QString CommandIdName(CommandId id);
// The verb table of the command line: every upper-case verb with its id; "?" is kHelp.
const std::vector<std::pair<const char*, CommandId>>& CommandVerbs();
