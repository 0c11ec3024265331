// The progress watcher thread of a tool run.
#include "orrerygranularupdate.h"

#include <QDir>
#include <QFileInfo>

#include "constants/updatemanagertoolconstants.h"
#include "risinterface.h"
#include "tarnorreryadapterprivate.h"

using namespace orreryadapter;

namespace {

// Follows a tool run through the execution-details reports and passes changed status codes on with
// setAdditionalMessage(). run() first waits for a report whose name was not there before the run,
// then stays with that file and parses it when its modification time changes. Each parse tries the
// node status first and turns to the baseline status only when the node brought nothing new. The
// values last seen are kept in members for comparison with the next parse.
constexpr int kPollMs = 10000;
const QString kInProgressPart = QStringLiteral("ComponentDeploymentInProgress");
const QString kCompletedWord = QStringLiteral("DeploymentCompleted");

// The text member at the end of a path of child records; false when a step is missing
// (several elements of one name form a list, not a child record, and count as missing).
bool NodeText(const HSharedPtr& document, const QStringList& records, const QString& member, QString& text) {
  HSharedPtr node = document->getHIntentByPath(records);
  if (!node || !node->hasAttribute(member)) return false;
  bool ok = false;
  text = node->getString(member, ok);
  return ok;
}

}  // namespace

COrreryGranularUpdate::COrreryGranularUpdate(const QStringList& preRunFiles, CRISInterface* risInterface)
    : m_preRunFiles(preRunFiles), m_risInterface(risInterface) {}

// Neither stops nor waits for the thread. Qt aborts the program when a QThread is destroyed while
// running, so the owner must call stop() and then wait() first.
COrreryGranularUpdate::~COrreryGranularUpdate() = default;

// Only raises the flag; a sleep under way is not cut short, so run() may take about ten seconds to
// notice.
void COrreryGranularUpdate::stop() {
  m_stopRequested = true;
  LogInfo(QStringLiteral("Stopped File Watcher"));
}

void COrreryGranularUpdate::run() {
  QDateTime lastModified;
  for (;;) {
    // A stop request: one last look at the watched file, then end.
    if (m_stopRequested) {
      // Picks up a status written since the last poll. If no report was chosen yet, the thread
      // ends without searching again.
      if (!m_watchedFile.isEmpty()) processIfChanged(lastModified);
      return;
    }
    CGlobal::sleepMilliseconds(kPollMs);
    if (m_watchedFile.isEmpty()) {
      // Only a report this run made is watched.
      const QString newest = findNewestExecutionDetails();
      // The choice is final for the thread, and parsing starts one turn later: a report appearing
      // 12 seconds into the run is found at about 20 seconds and first parsed at about 30.
      if (!newest.isEmpty() && !m_preRunFiles.contains(QFileInfo(newest).fileName())) m_watchedFile = newest;
      continue;
    }
    processIfChanged(lastModified);
  }
}

void COrreryGranularUpdate::processIfChanged(QDateTime& lastModified) {
  const QFileInfo info(m_watchedFile);
  if (!info.exists()) return;
  const QDateTime modified = info.lastModified();
  // The first look gets past this because lastModified starts as an invalid time.
  if (modified == lastModified) return;
  // Noted before parsing, so a report that could not be read is tried again only once its time
  // changes.
  lastModified = modified;
  processExecutionDetails();
}

QString COrreryGranularUpdate::findNewestExecutionDetails() {
  const QDir directory(ExecutionDetailsDirectory());
  // QDir::Time sorts the newest first, which is why the first name is taken.
  const QStringList names =
      directory.entryList({umtool::ORRERY_EXECUTION_DETAILS_PATTERN}, QDir::Files, QDir::Time);
  if (names.isEmpty()) return QString();
  const QString path = directory.absoluteFilePath(names.first());
  if (QFileInfo::exists(path)) LogInfo(QStringLiteral("ORRERY_Execution_Details xml %1 exists.\n").arg(path));
  return path;
}

void COrreryGranularUpdate::processExecutionDetails() {
  const HSharedPtr document = CHIntent::fromXmlFile(m_watchedFile);
  if (!document) {
    LogInfo(QStringLiteral("Error in reading the file %1\n").arg(m_watchedFile));
    return;
  }
  if (!updateNodeStatus(document)) updateBaselineStatus(document);
}

// True means the node status differed from the last one seen, even if nothing was sent; the caller
// then leaves the baseline alone for this parse.
bool COrreryGranularUpdate::updateNodeStatus(const HSharedPtr& document) {
  const QStringList node = {QStringLiteral("noderesults"), QStringLiteral("node")};
  QString code;
  if (!NodeText(document, node, QStringLiteral("status_code"), code)) return false;
  QString arguments;
  const bool hasArguments = NodeText(document, node, QStringLiteral("status_args"), arguments);
  if (code == m_lastNodeStatus && (!hasArguments || arguments == m_lastNodeArgs)) return false;

  m_lastNodeStatus = code;
  LogInfo(QStringLiteral("Orrery Granular status update Node Status Code is  %1\n").arg(code), kBlackbox);
  if (!hasArguments) {
    m_risInterface->setAdditionalMessage(code, QString(), true);
    return true;
  }
  if (code.contains(kCompletedWord)) {
    if (arguments == m_lastNodeArgs) return true;
    // A finished component of a deploy still under way.
    const int lastDot = code.lastIndexOf(QLatin1Char('.'));
    // With new arguments, "a.DeploymentCompleted" has its last dot at 1, keeps "a." and becomes
    // "a.ComponentDeploymentInProgress". A code without a dot is replaced by the bare word.
    code = (lastDot >= 0 ? code.left(lastDot + 1) : QString()) + kInProgressPart;
    // The replaced code is what gets remembered, so the same completed report read again passes
    // the first comparison and is held back by the arguments check above.
    m_lastNodeStatus = code;
  }
  m_lastNodeArgs = arguments;
  m_risInterface->setAdditionalMessage(code, arguments, true);
  LogInfo(QStringLiteral("Orrery Granular status update Node Args are is  %1\n").arg(arguments), kBlackbox);
  return true;
}

bool COrreryGranularUpdate::updateBaselineStatus(const HSharedPtr& document) {
  QString code;
  if (!NodeText(document, {QStringLiteral("baselineresults"), QStringLiteral("baseline")},
                QStringLiteral("status_code"), code))
    return false;
  if (code == m_lastBaselineStatus) return false;
  m_lastBaselineStatus = code;
  m_risInterface->setAdditionalMessage(code, QString(), true);
  LogInfo(QStringLiteral("Orrery Granular status update Baseline Status Code is  %1\n").arg(code), kBlackbox);
  return true;
}
