// The progress watcher of an update-manager tool run: a thread that looks at the tool's
// newest execution-details report every ten seconds and pushes changed status codes to
// the controller, so that the console shows the deploy's progress while the tool runs.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>

#include "hintent.h"

class CRISInterface;

class COrreryGranularUpdate : public QThread {
  Q_OBJECT

 public:
  // preRunFiles: the names of the execution-details reports that existed before the run.
  COrreryGranularUpdate(const QStringList& preRunFiles, CRISInterface* risInterface);
  ~COrreryGranularUpdate() override;

  // Called from the owner's thread; the watcher ends after one last look at its file.
  void stop();

 protected:
  void run() override;

 private:
  QString findNewestExecutionDetails();
  void processExecutionDetails();
  bool updateNodeStatus(const HSharedPtr& document);
  bool updateBaselineStatus(const HSharedPtr& document);
  // Processes the watched file when it exists and changed since the last look.
  void processIfChanged(QDateTime& lastModified);

  QString m_watchedFile;
  std::atomic<bool> m_stopRequested{false};
  QString m_lastBaselineStatus;
  QString m_lastNodeStatus;
  QString m_lastNodeArgs;
  QStringList m_preRunFiles;
  CRISInterface* m_risInterface;
};
