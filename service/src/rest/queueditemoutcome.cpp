// The kept outcomes of queued items in the product database.
#include "queueditemoutcome.h"

#include "entityregistration.h"

namespace {

// Stores, looks up and removes one outcome row per item address through the record store. keep()
// clears the address with forget() before it inserts, find() copies a row back into an Outcome,
// and forget() deletes rows until a lookup comes back empty. The field names set in the
// constructor are the ones keep() and find() use, so a renamed field has to change in all three.
const QString kClass = QStringLiteral("CQueuedItemOutcome");
const QString kUri = QStringLiteral("itemuri");
// Only so many rows are looked at for one item: the pass replaces, never adds to, them.
constexpr int kMostRowsPerItem = 16;

QString Text(const HSharedPtr& record, const char* name) {
  bool ok = false;
  const QString value = record->getString(QLatin1String(name), ok);
  return ok ? value : QString();
}

}  // namespace

CQueuedItemOutcome::CQueuedItemOutcome() {
  setClassName("CQueuedItemOutcome");
  setString("itemuri", QString(""));
  setString("filename", QString(""));
  setString("state", QString(""));
  setString("resultlog", QString(""));
  setString("messageid", QString(""));
  setLongLong("itemresult", qlonglong(0));
  setBool("rebootrequired", false);
  setBool("failed", false);
  setString("keptat", QString(""));
  enableActiveRecord();
}

CQueuedItemOutcome::CQueuedItemOutcome(const CHIntent& source) : CHIntentInheritor(source) {}
CQueuedItemOutcome::CQueuedItemOutcome(const CQueuedItemOutcome& source) : CHIntentInheritor(source) {}
CQueuedItemOutcome::~CQueuedItemOutcome() = default;

CHIntent* CQueuedItemOutcome::clone() const { return new CQueuedItemOutcome(*this); }
CHIntent* CQueuedItemOutcome::create() const { return new CQueuedItemOutcome(); }

void CQueuedItemOutcome::registerClass(const QString& className) {
  EntityRegistration<CQueuedItemOutcome>::registerPrototype(className);
}

bool CQueuedItemOutcome::keep(const QString& itemUri, const QString& fileName, const Outcome& outcome) {
  // The old rows must be gone before the insert, or a later lookup by address could return a stale
  // one. An empty address is refused.
  if (itemUri.isEmpty() || !forget(itemUri)) return false;
  CQueuedItemOutcome record;
  record.setString("itemuri", itemUri);
  record.setString("filename", fileName);
  record.setString("state", outcome.state);
  record.setString("resultlog", outcome.resultLog);
  record.setString("messageid", outcome.messageId);
  record.setLongLong("itemresult", qlonglong(outcome.itemResult));
  record.setBool("rebootrequired", outcome.rebootRequired);
  record.setBool("failed", outcome.failed);
  // Written in UTC with milliseconds; find() parses the text with the same format constant, so the
  // two must stay alike.
  record.setString("keptat", outcome.keptAt.toUTC().toString(Qt::ISODateWithMs));
  return record.insert(-1, QString()) != 0;
}

bool CQueuedItemOutcome::find(const QString& itemUri, const QString& fileName, Outcome& outcome) {
  bool ok = false;
  const HSharedPtr record = itemUri.isEmpty() ? HSharedPtr() : findOne(kClass, ok, kUri, itemUri);
  // The item of that address is another one when its file is.
  if (!ok || !record || Text(record, "filename") != fileName) return false;
  outcome.state = Text(record, "state");
  outcome.resultLog = Text(record, "resultlog");
  outcome.messageId = Text(record, "messageid");
  outcome.itemResult = static_cast<int>(record->getLongLong(QStringLiteral("itemresult"), ok));
  outcome.rebootRequired = record->getBool(QStringLiteral("rebootrequired"), ok);
  outcome.failed = record->getBool(QStringLiteral("failed"), ok);
  outcome.keptAt = QDateTime::fromString(Text(record, "keptat"), Qt::ISODateWithMs);
  // A row without a state counts as nothing kept, though the other members of outcome have been
  // overwritten by then.
  return !outcome.state.isEmpty();
}

// True comes only from a lookup that succeeds and finds no row. With two rows, two passes remove
// them and the third returns true.
bool CQueuedItemOutcome::forget(const QString& itemUri) {
  for (int i = 0; i < kMostRowsPerItem; ++i) {
    bool ok = false;
    const HSharedPtr record = findOne(kClass, ok, kUri, itemUri);
    if (!ok) return false;
    if (!record) return true;
    if (!record->remove()) return false;
  }
  return false;
}
