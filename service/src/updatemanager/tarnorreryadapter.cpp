// The update-manager adapter object: its members, the maps of the tool's exit codes and
// the tool's argument list.
#include "tarnorreryadapter.h"

#include <QDir>

#include "constants/restconstants.h"
#include "constants/updatemanagertoolconstants.h"
#include "risinterface.h"
#include "tarnorreryadapterprivate.h"

using namespace orreryadapter;

namespace {

// One row per tool exit code: the result code and the NodeStatus text. Exit codes
// arrive as 0 to 255; the negative forms mean the same.
struct ExitCodeRow {
  int exitCode;
  int alias;
  int result;
  // A reference, so the row holds no copy: the constant it names must outlive the table.
  const QString& nodeStatus;
};
const ExitCodeRow kExitCodes[] = {
    {0, 0, OrreryResult::kSuccess, umtool::ORRERY_STATUS_SUCCESS},
    {1, 1, OrreryResult::kSuccessRebootRequired, umtool::ORRERY_STATUS_SUCCESS_REBOOT},
    {3, 3, OrreryResult::kUpToDate, umtool::ORRERY_STATUS_UP_TO_DATE},
    {255, -1, OrreryResult::kGeneralFailure, umtool::ORRERY_STATUS_GENERAL_FAILURE},
    {254, -2, OrreryResult::kBadParameter, umtool::ORRERY_STATUS_BAD_PARAMETER},
    {253, -3, OrreryResult::kComponentFailed, umtool::ORRERY_STATUS_COMPONENT_FAILED},
    {252, -4, OrreryResult::kOther, umtool::ORRERY_STATUS_COMMAND_FAILED},
};

// Finds a row by either form, so 254 and -2 both lead to kBadParameter. A code without a row, such
// as 2, gives null, and both callers must supply their own fallback.
const ExitCodeRow* FindExitCode(int exitCode) {
  for (const ExitCodeRow& row : kExitCodes)
    if (row.exitCode == exitCode || row.alias == exitCode) return &row;
  return nullptr;
}

}  // namespace

// The debranded flag also picks the completeness list here, so the flag and the list agree from
// the start.
CTarnOrreryAdapter::CTarnOrreryAdapter(const QString& stagingDirectory, const QString& sourcePath,
                                       CRISInterface* risInterface, CRISAdapter* risAdapter, bool kestrelMode,
                                       bool debrandedTool)
    : m_sourcePath(sourcePath),
      m_stagingDirectory(stagingDirectory),
      m_risInterface(risInterface),
      m_risAdapter(risAdapter),
      m_kestrelMode(kestrelMode),
      m_debrandedTool(debrandedTool),
      m_toolKitFiles(umtool::completenessList(debrandedTool)) {}

CTarnOrreryAdapter::~CTarnOrreryAdapter() = default;

// The format does not pad with zeros: five minutes and three seconds past nine reads 9:5:3.
QString CTarnOrreryAdapter::logTimeText() const { return m_logTime.toString(QStringLiteral("H:m:s")); }

QString CTarnOrreryAdapter::x64Directory() const {
  return QDir(m_stagingDirectory).absoluteFilePath(umtool::ORRERY_X64_DIR);
}

// The program's file name depends on the tool naming, while its directory is the same for both.
QString CTarnOrreryAdapter::programPath() const {
  return QDir(x64Directory()).filePath(m_debrandedTool ? umtool::ORRERY_BIN : umtool::ORRERY_BIN_LEGACY);
}

int CTarnOrreryAdapter::validateCommandResponse(int exitCode) {
  LogInfo(QStringLiteral("In CTarnOrreryAdapter::validateCommandResponse():%1\n").arg(exitCode));
  const ExitCodeRow* row = FindExitCode(exitCode);
  // An unlisted code gives kOther, the same result as 252, so the caller cannot tell the two apart
  // by it.
  return row ? row->result : OrreryResult::kOther;
}

QString CTarnOrreryAdapter::convertToRISNodeStatus(int exitCode) {
  LogInfo(QStringLiteral("In CTarnOrreryAdapter::convertToRISNodeStatus():%1\n").arg(exitCode));
  const ExitCodeRow* row = FindExitCode(exitCode);
  // Here an unlisted code does differ from 252, as it gets the unknown status text.
  return row ? row->nodeStatus : umtool::ORRERY_STATUS_UNKNOWN;
}

// Appends to what arguments already holds. The stage mode adds the override option, the deploy
// mode adds the ignore option only if the setting is on, and any other mode gets just the input
// file.
void CTarnOrreryAdapter::buildToolArguments(QStringList& arguments, const QString& inputFilePath,
                                            const QString& mode) {
  if (mode == umtool::ORRERY_MODE_STAGE) {
    arguments << umtool::ORRERY_OPT_OVERRIDEDB;
  } else if (mode == umtool::ORRERY_MODE_DEPLOY) {
    if (m_risInterface->getBool(NS_SETTINGS, QStringLiteral("IgnoreWarnings")))
      arguments << umtool::ORRERY_OPT_IGNORE_WARNINGS;
  }
  // The option and its path are two separate entries that must stay next to each other; the path
  // is made absolute, so it does not depend on the working directory of the tool.
  arguments << umtool::ORRERY_OPT_INPUTFILEENC << QDir(inputFilePath).absolutePath();
}
