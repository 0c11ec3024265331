// The controller-managed status command: the report's status section and the queue's inventory.
#include "vellumstatuscommandexecutor.h"

#include <QSet>

#include "constants/restconstants.h"
#include "global.h"
#include "logger.h"
#include "report.h"
#include "resultcodes.h"
#include "risadapter.h"
#include "risinterface.h"
#include "sametext.h"

namespace {

// Reads the controller's expanded task queue, joins each ApplyUpdate entry by file name with its
// component repository entry, and prints the combined list after the status report. The order in
// execute() matters: the queue read fills the file names, the counters and one record per name,
// the repository read only adds fields to records that already exist, and the printing only reads
// them. A failed read sets a flag that turns the exit code into a failure but does not stop the
// later steps. The counters and lists accumulate and are not cleared, so one object serves one
// run.
const QString kCount = QStringLiteral("Members@odata.count");

// The expanded read of a collection into members; false when it counts no member. A
// failed read, or an answer that does not parse, is reported in `failed` and counts none.
bool ReadMembers(CRISAdapter* adapter, const QString& path, const QString& countLine, HIntentList& members,
                 int& failed) {
  HSharedPtr collection(new CHIntent);
  const int result = adapter->readResource(path, collection);
  if (result != ResultCode::kSuccess || !collection) {
    // A success code with a null collection must not leave `failed` at 0, or the caller would take
    // the unread collection for an empty one; it becomes kFailure.
    failed = result != ResultCode::kSuccess ? result : ResultCode::kFailure;
    return false;
  }
  bool ok = false;
  const qlonglong count = collection->getLongLong(kCount, ok);
  if (!ok || count < 1) return false;
  LogInfo(countLine.arg(count));
  // The answer rests on the count alone: true means that at least one member was counted, not that
  // this list was filled. The caller's loop simply does nothing on an empty list.
  members = collection->getHIntentList(QStringLiteral("Members"), ok);
  return true;
}

// The record must not be null, so callers test it first. The `ok` flag is dropped, which means a
// caller cannot tell a missing key from the text that is returned for it.
QString Text(const HSharedPtr& record, const char* key) {
  bool ok = false;
  return record->getString(QLatin1String(key), ok);
}

void PrintKeyValue(const QString& label, const QString& value) {
  CGlobal::printToConsole(CReport::keyValueText(label, value), true);
}

}  // namespace

CVellumStatusCommandExecutor::CVellumStatusCommandExecutor(bool runByService, bool silent,
                                                           CRISInterface* risInterface, bool kestrelMode,
                                                           bool serverSettingsRequested,
                                                           CRISAdapter* risAdapter)
    : CCommandExecutor(runByService, silent, risInterface),
      m_vellumrisinterface(risInterface),
      m_kestrelmode(kestrelMode),
      m_serversettingsrequested(serverSettingsRequested),
      m_risadapter(risAdapter) {}

CVellumStatusCommandExecutor::~CVellumStatusCommandExecutor() = default;

// No condition is checked, so no deploy state or setting refuses this command here.
bool CVellumStatusCommandExecutor::isCommandAllowed() { return true; }

int CVellumStatusCommandExecutor::execute() {
  if (m_serversettingsrequested)
    LogInfo(QStringLiteral(
        "The server settings view is not offered while Mira manages the updates; showing the report"));
  CReport report(m_vellumrisinterface, m_risadapter, QString(), false);
  // The report has no influence on the exit code; only the two controller reads below can turn it
  // into a failure.
  report.generate(m_kestrelmode);
  getExpandedUpdateTask();
  getExpandedComponentInfo();
  printInventoryReport();
  // The inventory is still shown, but a queue or repository that could not be read is
  // not passed off as an empty one.
  return m_readfailed ? ResultCode::kFailure : ResultCode::kSuccess;
}

// The flag stays set once raised: if both reads fail, two messages are shown but there is still
// one failing exit code. With "task queue" and 1 the text starts "Reading the Mira task queue
// failed with result 1".
void CVellumStatusCommandExecutor::reportReadFailure(const QString& what, int result) {
  m_readfailed = true;
  displayMessage(
      QStringLiteral("Reading the Mira %1 failed with result %2: the inventory report does not show "
                     "it. Check the connection to Mira and retry the command.")
          .arg(what)
          .arg(result),
      false, true, 1, 0);
}

void CVellumStatusCommandExecutor::getExpandedUpdateTask() {
  LogInfo(QStringLiteral("In CVellumStatusCommandExecutor::getExpandedUpdateTask()"));
  HIntentList members;
  int failed = 0;
  // The return value is not needed here: without a counted member the list stays empty and the
  // loop below does nothing, while a real failure shows in `failed`.
  ReadMembers(m_risadapter, PATH_TASK_QUEUE_EXPANDED,
              QStringLiteral("Number of entries in the task queue is %1"), members, failed);
  if (failed != 0) reportReadFailure(QStringLiteral("task queue"), failed);
  for (const HSharedPtr& member : members) {
    // Other commands in the queue are passed over, so the printed count can be lower than the
    // logged one: five entries with three ApplyUpdate among them log 5 and print 3.
    if (!member || !SameText(Text(member, "Command"), "ApplyUpdate")) continue;
    ++m_componentcount;
    const QString fileName = Text(member, "Filename");
    // The list keeps the queue's order, which the map, sorted by file name, would lose.
    m_filenames.append(fileName);
    LogInfo(QStringLiteral("Component name is %1").arg(fileName));

    HSharedPtr record(new CHIntent);
    record->setString(QStringLiteral("State"), Text(member, "State"));
    // A single UpdatableBy text counts as a list of one.
    CHIntent updatableBy(*member);
    updatableBy.convertToList(QStringLiteral("UpdatableBy"));
    bool ok = false;
    const QStringList agents = updatableBy.getStringList(QStringLiteral("UpdatableBy"), ok);
    record->setString(QStringLiteral("UpdatableBy"), agents.join(QLatin1Char(',')));
    // The tests are independent, so one component may raise several counters: a single entry with
    // RuntimeAgent and Bmc adds 1 to both, and the three counts can sum to more than the component
    // count.
    if (agents.contains(QStringLiteral("RuntimeAgent"))) ++m_quillupdateablecount;
    if (agents.contains(QStringLiteral("Uefi"))) ++m_uefiupdateablecount;
    if (agents.contains(QStringLiteral("Bmc"))) ++m_miraupdateablecount;
    record->setString(QStringLiteral("Name"), Text(member, "Name"));
    // A second queue entry with the same file name replaces the record but still stands twice in
    // the list and the count, so both print the later entry's data.
    m_componentsbyfilename.insert(fileName, record);
  }
}

// Relies on getExpandedUpdateTask() having filled the map; with an empty map every repository
// entry would be skipped.
void CVellumStatusCommandExecutor::getExpandedComponentInfo() {
  LogInfo(QStringLiteral("In CVellumStatusCommandExecutor::getExpandedComponentInfo()"));
  HIntentList members;
  int failed = 0;
  const bool counted =
      ReadMembers(m_risadapter, PATH_COMPONENT_REPOSITORY_EXPANDED,
                  QStringLiteral("Number of entries in the component repository is %1"), members, failed);
  if (failed != 0) reportReadFailure(QStringLiteral("component repository"), failed);
  // Leaving here also skips the check at the end, so a repository that gave nothing is not logged
  // as one missing component after another.
  if (!counted) return;
  QSet<QString> matched;
  for (const HSharedPtr& member : members) {
    if (!member) continue;
    const QString fileName = Text(member, "Filename");
    LogInfo(QStringLiteral("Component name is %1").arg(fileName));
    const auto found = m_componentsbyfilename.find(fileName);
    // The repository may hold components that are not queued; they are not part of this report.
    if (found == m_componentsbyfilename.end()) continue;
    matched.insert(fileName);
    const HSharedPtr& record = found.value();
    record->setString(QStringLiteral("Version"), Text(member, "Version"));
    record->setString(QStringLiteral("Criticality"), Text(member, "Criticality"));
    const bool immediately = SameText(Text(member, "Activates"), "Immediately");
    // The record's "Activates" does not hold the controller's text but the answer to "is a reboot
    // required": Immediately becomes "no", anything else "yes".
    record->setString(QStringLiteral("Activates"),
                      immediately ? QStringLiteral("no") : QStringLiteral("yes"));
    // One component that needs a reboot is enough, and nothing sets the value back: "no", "yes",
    // "no" gives 1.
    if (m_rebootrequired == 0 && !immediately) m_rebootrequired = 1;
  }
  // Queued components without a repository entry are only logged. They stay in the printed list,
  // where their version, criticality and reboot fields were never filled.
  for (auto it = m_componentsbyfilename.constBegin(); it != m_componentsbyfilename.constEnd(); ++it)
    if (!matched.contains(it.key()))
      QUILL_LOG(CLogger::Error,
                QStringLiteral(
                    "The component mentioned in the update queue is not present in the component repository"),
                0);
}

void CVellumStatusCommandExecutor::printInventoryReport() {
  const QString rule(20, QLatin1Char('-'));
  CGlobal::printToConsole(QString(), true);
  CGlobal::printToConsole(rule, true);
  CGlobal::printToConsole(QStringLiteral("[ INVENTORY REPORT ]"), true);
  CGlobal::printToConsole(rule, true);
  CGlobal::printToConsole(QString(), true);
  PrintKeyValue(QStringLiteral("ComponentCountInMiraTaskQueue"), QString::number(m_componentcount));
  PrintKeyValue(QStringLiteral("QuillUpdateableComponents"), QString::number(m_quillupdateablecount));
  PrintKeyValue(QStringLiteral("UEFIUpdateableComponents"), QString::number(m_uefiupdateablecount));
  PrintKeyValue(QStringLiteral("MiraUpdateableComponents"), QString::number(m_miraupdateablecount));
  PrintKeyValue(QStringLiteral("RebootRequiredAfterDeploy"),
                m_rebootrequired ? QStringLiteral("yes") : QStringLiteral("no"));

  // Raised before use, so the numbering starts at "Component 1)".
  int number = 0;
  for (const QString& fileName : m_filenames) {
    CGlobal::printToConsole(QString(), true);
    CGlobal::printToConsole(QStringLiteral("Component %1)").arg(++number), true);
    CGlobal::printToConsole(QString(), true);
    const HSharedPtr record = m_componentsbyfilename.value(fileName);
    auto value = [&](const char* key) { return record ? Text(record, key) : QString(); };
    PrintKeyValue(QStringLiteral("ComponentFileName"), fileName);
    PrintKeyValue(QStringLiteral("ComponentName"), value("Name"));
    PrintKeyValue(QStringLiteral("RebootRequired"), value("Activates"));
    // This value was taken from the repository entry with the same file name, not from the queue
    // entry.
    PrintKeyValue(QStringLiteral("VersionInMiraTaskQueue"), value("Version"));
    PrintKeyValue(QStringLiteral("State"), value("State"));
    PrintKeyValue(QStringLiteral("Criticality"), value("Criticality"));
    PrintKeyValue(QStringLiteral("UpdatableBy"), value("UpdatableBy"));
  }
}
