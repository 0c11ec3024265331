// CMIRAUpdateTask: the client of the controller's update task queue and component
// repository; it turns an item and its component into the product's own records, writes
// results back and fetches component files into the staging directory.
#pragma once

#include <QByteArray>
#include <QString>

#include "hintent.h"
#include "taskqueueport.h"

class CRISAdapter;
class QFile;

class CMIRAUpdateTask : public CTaskQueuePort {
 public:
  enum TaskState {
    kStateUnknown = 0,
    kPending = 1,
    kInProgress = 2,
    kComplete = 3,
    kExpired = 4,
    kException = 5
  };
  enum TaskCommand {
    kApplyUpdate = 0,
    kResetServer = 1,
    kResetBmc = 2,
    kHardPowerCycle = 3,
    kWait = 4,
    kOtherCommand = 5
  };
  enum ComponentActivation {
    kOtherActivation = 0,
    kImmediately = 1,
    kAfterReboot = 2,
    kAfterDeviceReset = 3,
    kAfterHardPowerCycle = 4
  };
  enum ComponentCriticality { kOtherCriticality = 0, kOptional = 1, kRecommended = 2, kCritical = 3 };

  // Borrows the adapter; never deletes it.
  explicit CMIRAUpdateTask(CRISAdapter* adapter);

  int readTaskItem(const QString& itemUri, HSharedPtr& item) override;
  // Adds the component's keys to record; the record stays as it was when the GET fails.
  int readComponent(const QString& componentUri, const HSharedPtr& record);
  int updateTaskItem(const QString& itemUri, const HSharedPtr& record) override;
  // 1 without a controller call for an empty reference or path, and for a reference that
  // is no plain file name (it would name a path outside the staging directory). The
  // file's SHA-256 is worked out while it arrives and kept for verifyDownloadedComponent;
  // a download whose digest cannot be worked out fails.
  int downloadComponent(const QString& reference, const QString& destinationPath) override;

  // Downloaded code runs only when the file is the one the repository describes: its
  // size equal to the record's "sizebytes" and, where the record carries a "digest"
  // ("sha256:" and 64 hex digits), its SHA-256 equal to it. 0 when it matches, else 1
  // with the reason in the log (the caller reports UpdateInvalidFile). The SHA-256 is
  // the one the last download into filePath worked out, else read from the file.
  int verifyDownloadedComponent(const HSharedPtr& component, const QString& filePath) const override;
  // The same check with the SHA-256 always read from the file.
  static int verifyComponentFile(const HSharedPtr& component, const QString& filePath);

  // The record's JSON for the log, with each "configuration" (file contents that may
  // hold secrets) replaced by its length.
  static QString textForLog(const HSharedPtr& record);

  static int taskStateFromString(const QString& text);
  static QString taskStateToString(int state);
  static int taskCommandFromString(const QString& text);
  static int activationFromString(const QString& text);
  static int criticalityFromString(const QString& text);

 private:
  static constexpr int kSha256Bytes = 32;

  // knownSha256: the file's digest when it is known, else null (then it is read from the file).
  static int checkComponentFile(const HSharedPtr& component, const QString& filePath,
                                const QByteArray* knownSha256);
  static bool sha256OfFile(QFile& file, QByteArray& sha256);

  CRISAdapter* m_adapter;  // not owned
  // The last successful download and the SHA-256 its pieces gave.
  QString m_downloadedPath;
  QByteArray m_downloadedSha256;
};
