// What the adapter's files share: the Blackbox type of its log lines and the fixed host
// places the tool uses.
#pragma once

#include <QString>

#include "global.h"
#include "hintent.h"
#include "logger.h"

namespace orreryadapter {

// Blackbox type of the lines that also go to the controller's Blackbox log.
constexpr int kBlackbox = 7;

// The tool's execution-details reports.
inline QString ExecutionDetailsDirectory() { return CGlobal::hostPath(QStringLiteral("/var/log/orrery")); }
// The tool's scratch directory and its fallback report place in KESTREL mode.
inline QString ToolDatabaseDirectory() { return CGlobal::hostPath(QStringLiteral("/tmp/TARNORRERY/")); }
inline QString KestrelReportDirectory() {
  return CGlobal::hostPath(QStringLiteral("/tmp/TARNORRERY/localhost/"));
}
// The product's temporary directory and the kept log archives.
inline QString ProductTempDirectory() { return CGlobal::hostPath(QStringLiteral("/opt/quill/tmp")); }
inline QString KeptLogsDirectory() { return CGlobal::hostPath(QStringLiteral("/opt/quill/tmp/logs")); }

// Readers of the tool's XML reports as the object store maps them: an element with
// children is a child record, a text-only element a text member, repeats a list.
// The child record of that name; null when missing or not one record.
inline HSharedPtr RecordAt(const HSharedPtr& parent, const QString& name) {
  if (!parent) return HSharedPtr();
  bool ok = false;
  HSharedPtr child = parent->getHIntent(name, ok);
  return ok ? child : HSharedPtr();
}
// The child records of that name, a single one as a list of one.
inline HIntentList RecordsAt(const HSharedPtr& parent, const QString& name) {
  if (!parent) return HIntentList();
  bool ok = false;
  const HIntentList list = parent->getHIntentList(name, ok);
  if (ok) return list;
  const HSharedPtr single = RecordAt(parent, name);
  return single ? HIntentList() << single : HIntentList();
}
// The text member of that name; empty when missing.
inline QString TextAt(const HSharedPtr& record, const QString& name) {
  if (!record) return QString();
  bool ok = false;
  const QString text = record->getString(name, ok);
  return ok ? text : QString();
}

}  // namespace orreryadapter
