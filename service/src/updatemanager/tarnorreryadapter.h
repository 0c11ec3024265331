// The update-manager adapter: how the product drives the maker's update-manager tool. A
// command builds one on its stack for one operation: the tool's version and kit checks,
// its encrypted input file, the stage, deploy and verify runs with the progress watcher,
// and the readers of the reports and logs the tool leaves behind.
#pragma once

#include <QString>
#include <QStringList>
#include <QTime>

#include "hintent.h"

class CRISAdapter;
class CRISInterface;

// The tool's result codes as the runs answer them (ints: they travel as ints).
namespace OrreryResult {
constexpr int kOther = 1;
constexpr int kSuccess = 2;
constexpr int kSuccessRebootRequired = 3;
constexpr int kUpToDate = 4;
constexpr int kGeneralFailure = 5;
constexpr int kBadParameter = 6;
constexpr int kComponentFailed = 7;
}  // namespace OrreryResult

class CTarnOrreryAdapter {
 public:
  // Paths are real host paths (already resolved under the host root).
  CTarnOrreryAdapter(const QString& stagingDirectory, const QString& sourcePath, CRISInterface* risInterface,
                     CRISAdapter* risAdapter, bool kestrelMode, bool debrandedTool);
  ~CTarnOrreryAdapter();
  CTarnOrreryAdapter(const CTarnOrreryAdapter&) = delete;
  CTarnOrreryAdapter& operator=(const CTarnOrreryAdapter&) = delete;

  // ---- the object: exit-code maps and arguments ----
  int validateCommandResponse(int exitCode);
  QString convertToRISNodeStatus(int exitCode);
  // Appends the mode's options and "-inputfileenc <path>" behind what the list holds.
  void buildToolArguments(QStringList& arguments, const QString& inputFilePath, const QString& mode);

  // ---- the input file ----
  // May append the TPM option to the arguments or the TPMBYPASS line to the text.
  void addTpmBypass(QStringList& arguments, QString& inputText);
  // The input text without the TPMBYPASS line; a null text when a value to be written
  // holds a line break or NUL character (it would add lines of its own).
  QString prepareInputFileContents(const QString& mode);
  // Encrypts the text into the file with a fresh key; 0 with the key's hex text.
  int encryptInputFile(const QString& inputText, const QString& filePath, QString& key);

  // ---- tool kit and bundle checks ----
  // 0, 98/45 (the tool did not run), 48 (too old or no version), 105 (too old for the
  // controller's security state). Sets the major.minor version.
  int getToolVersion();
  bool isToolVersionAllowedForSecurityState();
  QString toolVersion() const { return m_toolVersion; }
  static bool isDebrandedToolStaged(const QString& directory);
  // True when a file of the kit is missing.
  bool compareTARNORRERYFiles();
  static bool findBundleXmlPath(const QString& directory, QString& path);
  // True when the bundle description is missing.
  static bool findBundleXml(const QString& directory);
  int getBundleVersion(QString& version);
  bool getToolDatabaseDirectory(QString& directory);
  static bool removeToolDbJournals(const QString& directory);
  static QString toolLogDirectory(bool debranded);
  static QString installDetailsFilePath(bool debranded);
  // The tool's install details are there and whole: they parse and carry the node's code.
  static bool installDetailsComplete(bool debranded);
  // True when the file was NOT removed.
  static bool removeInstallDetailsFile(bool debranded);
  bool hasFailedDependencies() const { return m_hasFailedDependencies; }
  HIntentList getFailedDependencyComponents() const { return m_failedDependencyComponents; }

  // ---- tool runs ----
  int stage(HIntentList* needsInstall, bool* ownComponentFound, QString* ownComponentFile, int timeoutMs);
  int install();
  int verify(HIntentList* needsInstall);
  // recordProcess: the tool's process id is written to the root's TARNORRERYPID as soon as
  // it runs, so that a tool that outlives the product is known for what it is.
  int runTARNORRERY(const QStringList& arguments, int timeoutMs, const QString& standardInput,
                    const QString& rootValue, bool recordProcess = false);
  // The execution-details names that existed before the last run started.
  QStringList preRunExecutionDetails() const { return m_preRunExecutionDetails; }

  // ---- the combined report ----
  // 0 when one report was read, 1 when none, several or an unreadable one was found.
  int readCombinedReport(HIntentList& needsInstall, bool& ownComponentFound, QString& ownComponentFile,
                         bool& nothingToInstall, bool storageDriverRule);
  int applySataDriverRule(bool& nothingToInstall);
  void blockOwnComponentDowngrade(HIntentList& components);
  // 0 when every inventory component is staged or excluded, else 1.
  int compareComponents(const CHIntent& inventory, const QStringList& exclusions);
  QStringList needsInstallFileNames() const { return m_needsInstallFileNames; }

  // ---- inventory results ----
  // 0, or 79 when a listed failed dependency is a signature failure.
  int getInventoryResults(CHIntent& inventory);
  bool convertToInventoryComponents(HIntentList components, HIntentList& records, int& softwareAndDriverCount,
                                    int& firmwareCount, bool& rebootRequired);

  // ---- deploy and activation results ----
  // The install details merged into the inventory: the tool's mapped result, or 1 when
  // the report is missing or unreadable.
  int updateDeployResults(CHIntent& inventory);
  // 0, or 1 when the inventory has no component list to merge into.
  int mergeComponentResults(const HIntentList& results, CHIntent& inventory);
  // 0 when the activation results were written into the record, else 1.
  int updateActivationResults(CHIntent& inventory, bool allComponents);

  // ---- execution errors and logs ----
  static QString readExecutionError();
  // The same, over the reports not named in ignoredFiles (those of earlier runs).
  static QString readExecutionError(const QStringList& ignoredFiles);
  static int removeExecutionDetailsFiles();
  static bool gatherlogs(const QString& prefix, bool useGivenDirectory, bool moveToLogs,
                         const QString& directory, QString& archivePath, bool quillLogs,
                         bool debugLogDirectory);
  // The tool's debug-log directory: the product's temporary directory, else the
  // staging directory. The tool logs into its "orrery" sub-directory.
  static QString debugLogDirectory(const QString& stagingDirectory);

 private:
  QString programPath() const;
  void recordToolProcess(qint64 processId);
  QString x64Directory() const;
  QString logTimeText() const;
  // One tool run of a mode: the input file, the arguments and the run itself.
  int runMode(const QString& mode, const QString& inputFileName, bool withTpmOption, int timeoutMs,
              const QString& rootValue, bool recordProcess = false);

  QString m_sourcePath;
  QString m_stagingDirectory;
  QString m_toolVersion;
  QStringList m_needsInstallFileNames;
  CRISInterface* m_risInterface;
  CRISAdapter* m_risAdapter;
  QTime m_logTime;
  HIntentList m_needsInstallComponents;
  HIntentList m_failedDependencyComponents;
  HIntentList m_signatureFailedComponents;
  bool m_hasFailedDependencies = false;
  bool m_hasOmittedComponents = false;
  bool m_kestrelMode;
  bool m_debrandedTool;
  QStringList m_toolKitFiles;
  QStringList m_preRunExecutionDetails;
};
