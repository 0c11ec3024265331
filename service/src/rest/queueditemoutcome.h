// CQueuedItemOutcome: the outcome of a queued item this host carried out, kept in the
// product database from just before its result is written to the controller until that
// write succeeded, so that a pass after a failed write or a killed service writes the
// item's true result instead of taking it for an install that was cut off.
#pragma once

#include <QDateTime>

#include "hintentinheritor.h"

class CQueuedItemOutcome : public CHIntentInheritor {
 public:
  CQueuedItemOutcome();
  explicit CQueuedItemOutcome(const CHIntent& source);
  CQueuedItemOutcome(const CQueuedItemOutcome& source);
  ~CQueuedItemOutcome() override;

  CHIntent* clone() const override;
  CHIntent* create() const override;

  // Makes the prototype and registers it under the class name; run before the database starts.
  static void registerClass(const QString& className);

  // What is kept of one item: its result body and what the pass drew from it.
  struct Outcome {
    QString state;
    QString resultLog;
    QString messageId;
    int itemResult = 0;
    bool rebootRequired = false;
    bool failed = false;
    QDateTime keptAt;  // host time
  };
  // Replaces what is kept for the item; false when it could not be stored.
  static bool keep(const QString& itemUri, const QString& fileName, const Outcome& outcome);
  // What is kept for the item of that file name; false when nothing is.
  static bool find(const QString& itemUri, const QString& fileName, Outcome& outcome);
  // Removes what is kept for the item; false when it could not be removed.
  static bool forget(const QString& itemUri);
};
