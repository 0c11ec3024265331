// CApplyUpdateItem: an ApplyUpdate item of the queued pass: the download, the checks (the
// repository's record, a VMware component, the product's own version), the component's
// configuration file, the install and the result written back; and the ApplyUpdate items
// a pass finds already in progress.
#pragma once

#include <QString>

#include "hintent.h"
#include "queuedpass.h"

class CApplyUpdateItem {
 public:
  explicit CApplyUpdateItem(const CQueuedPass& pass) : m_pass(pass) {}

  // timeLimitMs: the item's execution time-out, which bounds its install.
  CItemOutcome deployComponent(const HSharedPtr& item, qint64 timeLimitMs);
  // The product's own update, finished by the new program's hand-over of its result.
  CItemOutcome finishSelfUpdateItem(const HSharedPtr& item);
  // An item this agent took and a pass before this one left unfinished.
  CItemOutcome recoverInterruptedItem(const HSharedPtr& item);
  // The first three dotted parts decide; equal ones leave it to the build of the bundle
  // (location and fileName: the unpacked bundle). buildQueryFailed, when given, tells
  // whether the build could not be read.
  bool isNewerVersion(const QString& available, const QString& installed, const QString& location,
                      const QString& fileName, bool* buildQueryFailed = nullptr);
  bool isNewerBuild(const QString& location, const QString& fileName, int installedBuild,
                    bool* queryFailed = nullptr);
  bool writeComponentConfiguration(const HSharedPtr& configuration);
  // The last 2,048 bytes of the text, cut at a character boundary.
  static QString lastResultLog(const QString& text);

 private:
  const CQueuedPass& m_pass;
};
