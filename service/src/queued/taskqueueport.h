// CTaskQueuePort: how the queued pass reaches the controller's task queue and component
// repository - items, results, downloads - and nothing else of the adapter.
#pragma once

#include <QString>

#include "hintent.h"

class CTaskQueuePort {
 public:
  virtual ~CTaskQueuePort() = default;
  // The item and its component into a new record in item (empty when the read fails).
  virtual int readTaskItem(const QString& itemUri, HSharedPtr& item) = 0;
  virtual int updateTaskItem(const QString& itemUri, const HSharedPtr& record) = 0;
  // 1 without a controller call for an empty reference or path, and for a reference that
  // is no plain file name (it would name a path outside the staging directory).
  // The file's SHA-256 is worked out while it arrives.
  virtual int downloadComponent(const QString& reference, const QString& destinationPath) = 0;
  // 0 when the file just downloaded to filePath has the size and SHA-256 of the
  // repository's record of the component.
  virtual int verifyDownloadedComponent(const HSharedPtr& component, const QString& filePath) const = 0;
};
