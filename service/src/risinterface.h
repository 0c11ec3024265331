// The program's one view of the name spaces it keeps on the controller. This build
// holds only what start-up needs: the adapter it reaches the controller through, the
// KESTREL flag and the start values of the update-mode and schedule state; the cached
// name-space records and their typed access come with the name-space layer.
#pragma once

#include <QString>
#include <QStringList>

class CRISAdapter;

class CRISInterface {
 public:
  // No controller access; the adapter is not owned and outlives this object.
  CRISInterface(CRISAdapter* adapter, bool kestrel);
  ~CRISInterface();
  CRISInterface(const CRISInterface&) = delete;
  CRISInterface& operator=(const CRISInterface&) = delete;

  CRISAdapter* adapter() const { return m_adapter; }
  bool isKestrel() const { return m_kestrel; }
  char updateMode() const { return m_updateMode; }
  int scheduleStatus() const { return m_scheduleStatus; }

 private:
  bool m_kestrel;
  CRISAdapter* m_adapter;
  int m_scheduleStatus = 1;  // Idle
  char m_updateMode = 'R';

 public:
  // The log upload to the BLOB store (risinterfacelogs.cpp).
  // 0 uploaded; 1 not gathered or count not written; 60 no archive; 61 no count file;
  // 62 a chunk not written. Every failure after the count is stored reverts it to 0.
  int gatherOfflineLogs(const QString& directory, const QString& label);
  int writeLogChunks(int count, const QString& directory, const QString& archivePath,
                     const QStringList& existingKeys);
  void revertLogChunkCount();
  // The upload after a fatal start-up error, over an adapter and interface of its own;
  // the application registers it with CFatalLogUpload.
  static void uploadLogsAfterFatalError(const QString& applicationDirectory, bool wave10);
};
