// CStageCommandExecutor: stages a Sheaf bundle for the update manager. It brings the
// bundle within reach (the baseline image through the controller's virtual media, or the
// bundle under /mnt/boot in KESTREL mode), copies and proves the tool kit and the
// components the host needs into the staging directory, has the tool inventory the host
// in a dry run and reports the stage's outcome with the system inventory.
#pragma once

#include <QDateTime>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <memory>

#include "commandexecutor.h"
#include "hintent.h"

class CClearStagingDirectoryCommandExecutor;
class CRISAdapter;
class CRISInterface;
class CSecurityUtility;
class CTarnOrreryAdapter;

class CStageCommandExecutor : public CCommandExecutor {
 public:
  CStageCommandExecutor(bool runByService, bool silent, CRISAdapter* risAdapter, CRISInterface* risInterface,
                        QSharedPointer<CClearStagingDirectoryCommandExecutor> clearStagingStep,
                        QSharedPointer<CSecurityUtility> securityUtility, bool kestrelMode, bool queuedMode);
  ~CStageCommandExecutor() override;

  int execute() override;
  bool isCommandAllowed() override;

  // What the factory wired in.
  QSharedPointer<CClearStagingDirectoryCommandExecutor> clearStagingStep() const {
    return m_clearStagingExecutor;
  }
  QSharedPointer<CSecurityUtility> securityUtility() const { return m_securityUtility; }
  bool isKestrelMode() const { return m_kestrelMode; }
  bool isQueuedMode() const { return m_queuedMode; }

  // ---- the tool kit (paths are real host paths) ----
  bool hasSpaceForOrreryFiles(const QString& bundleRoot, const QStringList& names, const QString& staging,
                              quint64& required);
  int copyOrreryFiles(const QString& bundleRoot, const QString& staging, bool newer, const QStringList& listA,
                      const QStringList& listB);
  int copyRemainingOrreryFiles(const QString& bundleRoot, const QString& staging, bool newer,
                               const QStringList& listC);

  // ---- the components ----
  int copyComponents(const QString& bundleRoot, const QString& staging, HIntentList& needed,
                     const QStringList& selfDiscovery, bool directDeploy, bool newer, bool& noComponents);
  int copyApplicableComponents(HIntentList& needed, const QString& staging, const QString& source,
                               QString& productPackage, bool& selfUpdate, bool& keep);
  int deleteInapplicableComponents(const QString& staging, const HIntentList& needed);
  bool copyCompsigFiles(const QString& source, const QString& target, const QStringList& names);
  bool hasSpaceForComponents(const QString& source, const QStringList& names, const QString& staging,
                             quint64& required);
  bool hasSpaceForComponentRecords(const QString& source, const HIntentList& records, const QString& staging);

  // ---- the outcome ----
  int reportStageResult(QString& status, const QString& text, int messageCode, bool upToDate, int detailCode,
                        const QStringList& detailArgs, const QString& errorText);

  // ---- the bundle database and the product's own package ----
  int readSelfDiscoveryComponents(QStringList& list, const QString& databaseFile, const QString& bundleRoot);
  bool isNewerQuillPackage(const QString& directory, const QString& name, bool& isProductPackage);
  bool findQuillPackage(const HIntentList& records, const QString& directory, QString& name);
  bool keepNewestQuillPackage(bool& selfUpdate, QString& name, HIntentList& records, const QString& staging,
                              bool& keep);

  bool hasFailedDependencies() const { return m_hasFailedDependencies; }
  void setFailedDependencies(bool failed, const HIntentList& components) {
    m_hasFailedDependencies = failed;
    m_failedDependencyComponents = components;
  }

 private:
  // What one execute settles for its later stretches.
  struct Run {
    QString stagingText;  // as stored: shown to the administrator and the controller
    QString staging;      // the real path
    QString bundleRoot;
    QString maskedUri;
    QString toolSource;
    QString bundleVersion;
    bool newer = false;
    bool selfDiscovery = false;
    QStringList selfDiscoveryList;
    bool toolKitStaged = false;
    QDateTime startTime;
    std::unique_ptr<CTarnOrreryAdapter> adapter;
  };

  void show(const QString& text) { displayMessage(text, true, true, 0, 0); }
  void showError(const QString& text) { displayMessage(text, true, true, 1, 0); }
  // The text that names the staging directory in messages.
  QString shownStaging(const QString& staging) const;
  // A record's "filename", empty when it has none.
  static QString fileNameOf(const HSharedPtr& record);
  // The outcome of a server that needs nothing: activated and up to date.
  int reportUpToDate();
  int fail(int code, const QString& text, int detail = 109, const QStringList& args = QStringList(),
           const QString& errorText = QString());

  // The stretches of execute.
  int prepare();
  int attachAndStage(Run& run);
  int stageToolKit(Run& run);
  int stageComponents(Run& run);
  int runInventory(Run& run, HIntentList& needed, bool directDeploy);
  int finishDryRun(Run& run, HIntentList& needed, bool directDeploy, bool selfUpdate, QString productPackage);
  void writeSystemInventory(Run& run, int& result);
  int failComponentProof(bool clearKitFlag, Run& run);
  void clearAfterFailure(const QString& success);
  int reportCopyFailure();
  // The time-out line and outcome 54 with the text.
  int failTimedOut(qint64 elapsed, const QString& text);
  // The copies made for the proof before the dry run, the components of `keep` aside.
  void removeSelfDiscoveryCopies(const Run& run, const HIntentList& keep);
  void removeLeftovers();
  QString bundleRootOf(const QStringList& mountPoints) const;

  CRISAdapter* m_risAdapter;      // borrowed
  CRISInterface* m_risInterface;  // borrowed; the base's pointer as well
  bool m_kestrelMode;
  bool m_queuedMode;
  bool m_hasFailedDependencies = false;
  HIntentList m_failedDependencyComponents;
  QSharedPointer<CClearStagingDirectoryCommandExecutor> m_clearStagingExecutor;
  QSharedPointer<CSecurityUtility> m_securityUtility;
  QString m_stagingText;
};
