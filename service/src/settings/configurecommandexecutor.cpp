// The configure command: its offline gate, the staging of the signature floppy into the
// signature folder, and the pass over the console's configuration tasks with their
// BLOB pieces, pinned-key signature check, python run and written-back results.
#include "configurecommandexecutor.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QPair>
#include <QRegularExpression>

#include "constants/configureactuatorconstants.h"
#include "global.h"
#include "isomounter.h"
#include "logger.h"
#include "risadapter.h"
#include "risinterface.h"
#include "sametext.h"
#include "securityutilitylinux.h"
#include "support/fixedhostpath.h"

namespace {

// Carries out the configure command in one of two ways: it copies the signature files from a
// floppy into the signature folder, or it works through the console's tasks and runs their
// packages. isCommandAllowed() sets the flags by which execute() chooses, so it has to run first.
// The signature folder links the two ways, as verifySignature() reads the keys and signatures that
// staging put there. In the task pass m_taskSettings is the shared state: runTaskPass() loads it,
// the later steps address a task by its index in it, and updateTaskResult() changes it and writes
// it back.
constexpr quill::FixedHostPath kSignatureFolder("/opt/quill/signature_files/");
const QString kFloppy = QStringLiteral("Floppy");
const QStringList kSignatureMarkers{CONFIGURE_BIOS_SIGNATURE, CONFIGURE_STORAGE_SIGNATURE};
const QString kTaskList = QStringLiteral("TaskSettings");
constexpr int kMountAttempts = 3;
constexpr int kMountRetryWaitSeconds = 60;
// Milliseconds, unlike the retry wait above, which is in seconds and is multiplied by 1000 where
// it is used.
constexpr int kEjectSettleMs = 15000;
// A configuration package runs for at most 75 minutes.
constexpr int kScriptTimeoutMs = 4500000;

// Result names written into a task's TaskResults.
const QString kSuccess = QStringLiteral("Success");
const QString kInvalidScript = QStringLiteral("InvalidConfigureScript");
const QString kBlobReadFailed = QStringLiteral("ScriptReadFromBlobFailed");
const QString kSignatureFailed = QStringLiteral("SignatureValidationFailed");
const QString kUnableToRun = QStringLiteral("UnableToRunScript");
const QString kIncorrectExitCode = QStringLiteral("IncorrectExitCodeForConfigure");

// One row of the tables that turn a package's exit code into the result name shown for the task.
struct ExitName {
  int code;
  const char* name;
};
const ExitName kBiosExitNames[] = {
    {1, "BiosSettingFailLoadSettingsBlob"}, {2, "BiosSettingFailLoadCurrentSettings"},
    {3, "BiosSettingFailApplySettings"},    {4, "BiosSettingFailValidateSettings"},
    {101, "BiosSettingInternalError"},      {201, "BiosWriteResultToBlobFailed"}};
// Kept apart from the BIOS table because the same code means different things: 2 is
// BiosSettingFailLoadCurrentSettings there and LssFailEstablishInitialState here. Code 12 has no
// row and ends as IncorrectExitCodeForConfigure; 16 has none because runConfiguration() takes it
// as success for storage.
const ExitName kStorageExitNames[] = {{1, "LssStorageSettingFailLoadSettingsBlob"},
                                      {2, "LssFailEstablishInitialState"},
                                      {3, "LssFailEstablishReadControllerNode"},
                                      {4, "LssMismatchConfigurationsNotSupportedEncryption"},
                                      {5, "LssReinitializeControllerFailed"},
                                      {6, "LssInternalError"},
                                      {7, "LssMultipleLogicalDrives"},
                                      {8, "LssMismatchGuid"},
                                      {9, "LssMismatchConfigurationsNotSupported"},
                                      {10, "LssLogicalDriveAddFailed"},
                                      {11, "LssSetPriorityNoneFailed"},
                                      {13, "LssInternalErrorDuringExecution"},
                                      {14, "LssWriteResultToBlobFailed"},
                                      {15, "LssMismatchConfigurationsNotSupportedAcuDrivetype"},
                                      {111, "LssSetPriorityPrimaryFailed"},
                                      {170, "LssNoLogicalDriveResent"},
                                      {171, "LssFennMismatchGuid"},
                                      {173, "LssUnableDeleteLogicalDrive"}};

bool IsType(const QString& type, const char* name) { return SameText(type, name); }

QString SignatureFolder() { return QString::fromStdString(kSignatureFolder.path()); }

// The work folder of the task pass inside the product's staging directory.
QString WorkFolder() {
  // The closing slash is needed because file names are appended directly: without it a key "part1"
  // would be written as "configurepart1" beside the folder.
  return CGlobal::tempDirectory().path() + QStringLiteral("/stagingdirectory/configure/");
}

// A BLOB name space named by the console reaches the BLOB tool only as one plain word:
// the tool splits its argument text at blanks.
bool IsPlainBlobWord(const QString& word) {
  // The plus makes an empty word fail too. A program name such as "a//b" has an empty next-to-last
  // part and is turned down here. The expression is static so that it is built once.
  static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_.-]+$"));
  return plain.match(word).hasMatch();
}

// A null record gives a null child, so calls can be nested and only the last result needs a test.
// The ok flag is dropped; callers go by the pointer.
HSharedPtr Child(const HSharedPtr& record, const char* name) {
  if (!record) return HSharedPtr();
  bool ok = false;
  return record->getHIntent(QLatin1String(name), ok);
}

// A null record reads as empty text. As the ok flag is dropped, a caller cannot tell a failed read
// from its text alone; runTaskPass() therefore reads Type and Order itself, where it needs the
// flags.
QString Text(const HSharedPtr& record, const char* name) {
  if (!record) return QString();
  bool ok = false;
  return record->getString(QLatin1String(name), ok);
}

}  // namespace

CConfigureCommandExecutor::CConfigureCommandExecutor(bool runByService, bool silent,
                                                     const QList<HSharedPtr>& parameters,
                                                     CRISInterface* risInterface, CRISAdapter* adapter,
                                                     bool offlineMode, bool useConsoleTaskSettings)
    : CCommandExecutor(runByService, silent, risInterface),
      m_risInterface(risInterface),
      m_adapter(adapter),
      m_offlineMode(offlineMode),
      m_useConsoleTaskSettings(useConsoleTaskSettings),
      m_parameters(parameters) {}

CConfigureCommandExecutor::~CConfigureCommandExecutor() = default;

// More than a test: it also sets the flags that execute() and runTaskPass() read. They are set
// here but not cleared, so a flag stays set when the gate is asked again.
bool CConfigureCommandExecutor::isCommandAllowed() {
  if (!m_offlineMode) {
    displayMessage(QStringLiteral("Configure Command, Mode is recognised as Online. Will not continue"), true,
                   true, 0, 0);
    return false;
  }
  for (const HSharedPtr& parameter : m_parameters) {
    const QString value = Text(parameter, "parameter_value");
    const QString name = Text(parameter, "parameter_name");
    // The targets are looked for inside the value and the stage request inside the name. One value
    // "bios,localstorage" therefore sets both target flags.
    if (value.contains(QLatin1String("LOCALSTORAGE"), Qt::CaseInsensitive)) m_configureLocalStorage = true;
    if (value.contains(QLatin1String("BIOS"), Qt::CaseInsensitive)) m_configureBios = true;
    if (name.contains(QLatin1String("STAGE"), Qt::CaseInsensitive)) m_stageSignatureFiles = true;
  }
  if (!m_configureBios && !m_configureLocalStorage && !m_stageSignatureFiles) {
    LogInfo(QStringLiteral("None of the flags are set. Configure operation will not do anything."));
    return false;
  }
  return true;
}

int CConfigureCommandExecutor::execute() {
  if (!isCommandAllowed()) return 1;
  // Staging takes precedence: when a stage parameter comes together with BIOS or LOCALSTORAGE, the
  // files are staged and no task is run.
  if (m_stageSignatureFiles) return stageSignatureFiles();
  return runTaskPass();
}

// Reading the tasks, finding the floppy and writing results back all use this one choice, so
// results return to the name space the tasks came from.
QString CConfigureCommandExecutor::taskSettingsNameSpace() const {
  return m_useConsoleTaskSettings ? QStringLiteral("helmtasksettings") : QStringLiteral("tasksettings");
}

// ---- the signature floppy ----

int CConfigureCommandExecutor::stageSignatureFiles() {
  // a signature floppy the host has mounted already is used as it is and stays
  QString floppyFolder;
  // Two answers are taken from this call: floppyFolder names a mount with the signature markers,
  // and the return value tells whether there is any USB mount at all. A mount without the markers
  // leaves the folder empty and leads to the eject check below.
  const bool anyUsbMount = CIsoMounter::listUsbMountPoints(floppyFolder, kSignatureMarkers) != 0;
  bool attachedHere = false;
  if (floppyFolder.isEmpty()) {
    bool attach = true;
    if (anyUsbMount) {
      LogInfo(QStringLiteral("Required files are not available at mounted location."));
      if (!m_adapter->isVirtualMediaInserted(kFloppy)) {
        LogInfo(QStringLiteral("Mira Virtual Media USB/Floppy is not mounted, dismount not required."));
      } else {
        // another floppy holds the controller's media: take it out first
        LogInfo(QStringLiteral("Quill will dismount the existing image."));
        if (dismountFloppy() == 0) {
          // Gives the ejected drive 15 seconds to settle before stageFloppy() attaches the next
          // image.
          CGlobal::sleepMilliseconds(kEjectSettleMs);
          LogInfo(QStringLiteral("Floppy dismounted successfully"));
        } else {
          LogError(QStringLiteral("Dismounting the existing path failed. Cannot continue with configure."));
          // Leaves floppyFolder empty, so the check after this block ends the stage with 1.
          attach = false;
        }
      }
    }
    if (attach) {
      LogInfo(QStringLiteral("Quill will mount the correct image available in TaskSettings."));
      floppyFolder = stageFloppy();
      attachedHere = true;
    }
  }
  if (floppyFolder.isEmpty()) {
    LogError(QStringLiteral(
        "Staging for configuration operation failed. The discovered floppy path is incorrect"));
    return 1;
  }
  LogInfo(QStringLiteral("Floppy location = %1").arg(floppyFolder));

  if (!QDir().mkpath(SignatureFolder())) {
    LogError(QStringLiteral("The creation of the signature folder failed. Cannot continue with configure."));
    return 1;
  }
  int result = 0;
  // This helper returns true on success, the reverse of aggregateChunks() and verifySignature(),
  // which return true on failure.
  if (!copySignatureFiles(floppyFolder)) {
    LogError(QStringLiteral("The copy of signature files from [%1] failed. Signature verification will fail "
                            "during configure.")
                 .arg(floppyFolder));
    result = 1;
  } else {
    LogInfo(QStringLiteral(
                "The contents of the floppy image have been copied from %1 to /opt/quill/signature_files")
                .arg(floppyFolder));
  }
  // A floppy the host had mounted before is left in place. One attached by this run is taken out
  // even after a failed copy, and a failed eject makes the result 1 although the files may have
  // been copied.
  if (attachedHere) {
    if (dismountFloppy() == 0) {
      LogInfo(QStringLiteral("Floppy dismounted successfully"));
    } else {
      LogInfo(QStringLiteral("Dismounting the Floppy failed."));
      result = 1;
    }
  }
  return result;
}

// The first non-empty SourceUri in list order wins, whatever the task's type or Order, so one
// image has to serve all tasks of the list.
QString CConfigureCommandExecutor::findFloppyUri() {
  const HIntentList tasks = m_risInterface->getList(taskSettingsNameSpace(), kTaskList);
  for (const HSharedPtr& task : tasks) {
    const HSharedPtr baseline = Child(Child(task, "Properties"), "BaselineSettings");
    const QString uri = Text(baseline, "SourceUri");
    if (!uri.isEmpty()) {
      LogInfo(QStringLiteral("Floppy URI found = [%1]").arg(uri));
      return uri;
    }
  }
  LogError(QStringLiteral("Floppy URI not found in TaskSettings."));
  return QString();
}

// Gives 0 once the image is mounted, 1 when the URI is missing or refused, and otherwise the code
// of the last attempt. A URI with anything after ".img", such as a query, is refused before any
// mount is tried.
int CConfigureCommandExecutor::mountFloppy() {
  const QString uri = findFloppyUri();
  if (uri.isEmpty()) return 1;
  // The floppy carries the keys the packages are checked with: it is fetched over https
  // only, so that nobody on the path can swap it.
  if (!uri.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) ||
      !uri.endsWith(QLatin1String(".img"), Qt::CaseInsensitive))
    return 1;
  CIsoMounter mounter(m_adapter);
  int result = 1;
  for (int attempt = 1; attempt <= kMountAttempts; ++attempt) {
    LogInfo(QStringLiteral("Floppy URI [%1] mount attempt %2 retry count %3\n")
                .arg(uri)
                .arg(attempt)
                .arg(kMountAttempts));
    QStringList mountPoints;
    result = mounter.mountImage(uri, mountPoints, kFloppy);
    if (result == 0) {
      LogInfo(QStringLiteral("Successfully mounted the floppy drive."));
      return 0;
    }
    // Code 28 changes only the log; every failed attempt gets the same wait and retry.
    if (result == 28) LogInfo(QStringLiteral("Mira Virtual Media is busy."));
    // There is no wait after the last attempt: with three attempts the waits add up to 2 x 60
    // seconds.
    if (attempt < kMountAttempts) {
      LogInfo(QStringLiteral(
                  "Mount attempt failed sleeping for %1 seconds before retry %2 out of total %3 retries.")
                  .arg(kMountRetryWaitSeconds)
                  .arg(attempt + 1)
                  .arg(kMountAttempts));
      CGlobal::sleepMilliseconds(kMountRetryWaitSeconds * 1000);
    }
  }
  return result;
}

// Mounting does not tell where the image appeared, so the mounts are searched again for the
// markers. The result is empty when the mount failed or no mount carries the markers.
QString CConfigureCommandExecutor::stageFloppy() {
  if (mountFloppy() != 0) return QString();
  QString floppyFolder;
  CIsoMounter::listUsbMountPoints(floppyFolder, kSignatureMarkers);
  return floppyFolder;
}

int CConfigureCommandExecutor::dismountFloppy() {
  CIsoMounter mounter(m_adapter);
  return mounter.unmountImage(kFloppy);
}

bool CConfigureCommandExecutor::copySignatureFiles(const QString& floppyFolder) {
  LogInfo(QStringLiteral("The Floppy image has been successfully mounted on [%1]").arg(floppyFolder));
  // Dot files (a Mac's "._" companions) are left out: emptying the folder keeps them, so a
  // second stage could never copy them again.
  const QStringList names = QDir(floppyFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  const QString folder = SignatureFolder();
  // Emptied before the copy because verifySignature() picks up every .pub file in the folder; keys
  // of an earlier floppy would otherwise be offered along with the new ones.
  CGlobal::clearDirectory(folder);
  return CGlobal::copyDirectory(floppyFolder, folder, names, false, true, false, QStringList(), 0);
}

// ---- the configuration tasks ----

int CConfigureCommandExecutor::runTaskPass() {
  // The list has to stay unchanged in size and order during the pass, because the map below stores
  // indexes into it.
  m_taskSettings = m_risInterface->getList(taskSettingsNameSpace(), kTaskList);
  // by Order; a later task with the same Order replaces the earlier one
  QMap<qlonglong, QPair<QString, int>> tasksToProcess;
  for (int index = 0; index < m_taskSettings.size(); ++index) {
    const HSharedPtr baseline = Child(Child(m_taskSettings.at(index), "Properties"), "BaselineSettings");
    if (!baseline) continue;
    bool typeOk = false;
    bool orderOk = false;
    const QString type = baseline->getString(QStringLiteral("Type"), typeOk);
    const qlonglong order = baseline->getLongLong(QStringLiteral("Order"), orderOk);
    if (!typeOk || !orderOk) continue;
    // QMap keeps its keys sorted, which gives the running order. Tasks with the orders 2, 1, 2 at
    // indexes 0, 1, 2 leave 1 -> index 1 and 2 -> index 2; index 0 is replaced and not run.
    tasksToProcess[order] = qMakePair(type, index);
    LogInfo(QStringLiteral("Inserted into tasksToProcess %1, %2").arg(type).arg(index));
  }
  // A list without one usable task counts as a failure, not as nothing to do.
  if (tasksToProcess.isEmpty()) return 1;

  for (auto it = tasksToProcess.constBegin(); it != tasksToProcess.constEnd(); ++it) {
    const QString& type = it.value().first;
    const int index = it.value().second;
    int result = 0;
    // A task whose type was not asked for keeps result 0, so it is passed over without stopping
    // the pass.
    if (IsType(type, "BIOS") && m_configureBios) result = configureTask(index);
    if (IsType(type, "STORAGE") && m_configureLocalStorage) result = configureTask(index);
    // The first failure ends the pass; tasks with a higher Order are not started and keep their
    // state.
    if (result != 0) return result;
  }
  return 0;
}

int CConfigureCommandExecutor::configureTask(int index) {
  if (index < 0 || index >= m_taskSettings.size()) return 1;
  const HSharedPtr properties = Child(m_taskSettings.at(index), "Properties");
  if (!properties) {
    LogInfo(QStringLiteral("Unable to read Properties from TaskSettings"));
    return 1;
  }
  const HSharedPtr results = Child(properties, "TaskResults");
  const HSharedPtr baseline = Child(properties, "BaselineSettings");
  // TaskResults is required as well as the baseline: without it there is no state to test and no
  // place for the outcome.
  if (!results || !baseline) {
    LogInfo(QStringLiteral("Unable to read TaskResults and BaselineSettings from TaskSettings"));
    return 1;
  }
  const QString type = Text(baseline, "Type");
  // Only a pending task runs. Any other state, including Running or Failed from an earlier pass,
  // is skipped with 0 until the state is Pending again.
  if (SameText(Text(results, "TaskState"), "Pending")) {
    LogInfo(QStringLiteral("Updating Task State to Running for %1").arg(type));
    // Written before the work starts, so the console can see the task running; the empty name
    // clears the message of an earlier run.
    updateTaskResult(index, QString(), 1);
    return runConfiguration(properties, index);
  }
  displayMessage(QStringLiteral("No configuration requested for %1; skipping configuration for %1").arg(type),
                 true, true, 0, 0);
  return 0;
}

int CConfigureCommandExecutor::runConfiguration(const HSharedPtr& properties, int index) {
  const HSharedPtr baseline = Child(properties, "BaselineSettings");
  const QString programName = Text(baseline, "ProgramName");
  const QString type = Text(baseline, "Type");
  // Records the task as failed, shows the result name and returns 1, so each early exit below is a
  // single return.
  auto fail = [&](const QString& resultName) {
    updateTaskResult(index, resultName, 2);
    displayMessage(resultName, true, true, 0, 0);
    return 1;
  };
  if (!programName.contains(QLatin1Char('/'))) return fail(kInvalidScript);

  const QStringList parts = programName.split(QLatin1Char('/'));
  const QString packageName = parts.last();
  ConfigureActuatorNames names;
  // aggregateChunks() works the names out again from the same type, so the file it writes is the
  // one checked and run below.
  configureActuatorNames(type, names);
  // A fresh work folder for every task: nothing an earlier run left there can be joined,
  // checked or run in place of this task's package.
  const QString folder = WorkFolder();
  if (!QDir().mkpath(folder) || !CGlobal::clearDirectory(folder)) return fail(kBlobReadFailed);

  // list the name space the console named; a failed listing counts as an empty one
  QString listing;
  // With "x/ns/pkg" the name space is "ns" and the package "pkg". A two-part name such as "ns/pkg"
  // is not listed, and the piece keys are then worked out from an empty listing.
  if (parts.size() >= 3) {
    const QString nameSpace = parts.at(parts.size() - 2);
    if (IsPlainBlobWord(nameSpace)) {
      QByteArray output;
      m_adapter->performRestOperation(QStringLiteral("tarngooey"),
                                      QStringLiteral("--list --namespace %1").arg(nameSpace), output,
                                      HSharedPtr());
      listing = QString::fromUtf8(output);
    } else {
      LogError(QStringLiteral("The BLOB name space [%1] of the configuration task is not a plain name")
                   .arg(nameSpace));
    }
  }

  // fetch every piece; one that cannot be read spoils the package
  QStringList chunks;
  bool readFailed = false;
  // The loop goes on after a piece that cannot be read, so each unreadable piece is logged before
  // the package is given up.
  for (const QString& key : configureActuatorPieceKeys(listing, names.piecePattern)) {
    const QString path = copyBlobToFile(key, folder);
    if (path.isEmpty())
      readFailed = true;
    else
      chunks.append(path);
  }
  // aggregateChunks() returns true on failure. It is not called when a piece is missing, so an
  // incomplete package is not joined.
  if (readFailed || aggregateChunks(type, folder, chunks)) return fail(kBlobReadFailed);

  // the joined package is what is checked and what runs
  const QString packagePath = folder + names.archive;
  // Has to stay between the join and the run: it checks the joined file, and on failure the
  // function returns before python is started.
  if (verifySignature(packagePath, packageName)) return fail(kSignatureFailed);

  LogInfo(QStringLiteral("Running command %1 %2").arg(QStringLiteral("python"), packagePath));
  QByteArray output, error;
  qint32 exitCode = 0;
  // A false result leaves no exit code to interpret, so the task gets UnableToRunScript and the
  // tables are not consulted.
  if (!CGlobal::runProcess(folder, QStringLiteral("python"), QStringList{packagePath}, output, error,
                           exitCode, kScriptTimeoutMs)) {
    LogInfo(QStringLiteral("Unable to run configure script"));
    updateTaskResult(index, kUnableToRun, 2);
    return 1;
  }
  LogInfo(QStringLiteral("The exitCode for the configure process is %1").arg(exitCode));
  // Exit code 16 is a success for storage alone. From a BIOS package it finds no row in the table
  // and becomes IncorrectExitCodeForConfigure.
  if (exitCode == 0 || (exitCode == 16 && IsType(type, "STORAGE"))) {
    updateTaskResult(index, kSuccess, 0);
    return 0;
  }
  updateTaskResult(index, resultNameForExitCode(exitCode, type), 2);
  return 1;
}

// Returns the path of the fetched piece, or an empty string on failure. The key also becomes the
// file name in the work folder.
QString CConfigureCommandExecutor::copyBlobToFile(const QString& key, const QString& folder) {
  // the BLOB tool splits its argument text at blanks: every word must stay one word
  if (key.isEmpty() || !IsPlainBlobWord(key) || folder.contains(QRegularExpression(QStringLiteral("\\s")))) {
    LogError(QStringLiteral("Copying of file %1 from Blob failed").arg(key));
    return QString();
  }
  const QString path = folder + key;
  QByteArray output;
  const int result = m_adapter->performRestOperation(
      QStringLiteral("tarngooey"),
      QStringLiteral("--read --key ") + key + QStringLiteral(" --namespace tmp -f ") + path, output,
      HSharedPtr());
  // Both tests are needed: a tool run that reports 0 but leaves no file counts as a failed read.
  if (result != 0 || !QFileInfo(path).isFile()) {
    LogError(QStringLiteral("Copying of file %1 from Blob failed").arg(key));
    return QString();
  }
  return path;
}

bool CConfigureCommandExecutor::aggregateChunks(const QString& type, const QString& folder,
                                                const QStringList& chunkPaths) {
  ConfigureActuatorNames names;
  configureActuatorNames(type, names);
  const QString joined = folder + names.archive;
  if (chunkPaths.isEmpty()) {
    LogError(QStringLiteral("Copy from Blob failed. No matching file found in staging path"));
    return true;
  }
  // A single piece that already bears the archive name is left alone, because QFile::rename()
  // fails when the target exists. The result is then false, meaning success.
  if (chunkPaths.size() == 1) {
    LogInfo(QStringLiteral("Aggregation of files not needed. Only a single file present"));
    // the single piece becomes the package under the package's own name
    return chunkPaths.first() != joined && !QFile::rename(chunkPaths.first(), joined);
  }
  // The pieces arrive in the order of their keys and are put in join order first; joined in
  // another order, the package would have different bytes from the signed one.
  const QString command = configureJoinCommand(configurePieceJoinOrder(chunkPaths), joined);
  if (CGlobal::runSystemCommand(command, true) != 0) {
    LogError(QStringLiteral(
                 "Aggregation of chunks failed for %1. Command used is %2. Configure operation will fail")
                 .arg(names.archive, command));
    return true;
  }
  LogInfo(QStringLiteral("Aggregation of files done. File created in staging directory"));
  return false;
}

// Returns true on failure. The checked file bears the archive name, but its signature is looked up
// by the console's package name: "pkg" needs "pkg.sig" in the signature folder.
bool CConfigureCommandExecutor::verifySignature(const QString& packagePath, const QString& packageName) {
  if (!QFileInfo(packagePath).isFile()) {
    LogError(
        QStringLiteral("The location does not have any public key files or unable to read the location"));
    return true;
  }
  const QString folder = SignatureFolder();
  QStringList keyFiles;
  for (const QString& name : QDir(folder).entryList({QStringLiteral("*.pub")}, QDir::Files, QDir::Name))
    keyFiles.append(folder + name);
  CSecurityUtilityLinux utility;
  const CSecurityUtilityLinux::PinnedCheck check = utility.verifyWithPinnedKeys(
      packagePath, folder + packageName + QStringLiteral(".sig"), keyFiles, configurePinnedKeyFingerprints());
  if (check == CSecurityUtilityLinux::kPinnedKeysNotImported) {
    LogError(QStringLiteral("Unable to import any public key files or unable to read the location"));
    return true;
  }
  // Compared with the one good value, so any other result, even one added to the enum later,
  // counts as a failure.
  if (check != CSecurityUtilityLinux::kPinnedVerified) {
    LogError(QStringLiteral("The GPG verification of the file %1 failed").arg(packageName));
    return true;
  }
  LogInfo(QStringLiteral(
              "Verification of the file %1 completed successfully. Proceeding to configure the device.")
              .arg(packageName));
  return false;
}

// Any type other than BIOS uses the storage table. Code 101 gives BiosSettingInternalError for
// BIOS, but for storage it has no row and gives IncorrectExitCodeForConfigure.
QString CConfigureCommandExecutor::resultNameForExitCode(int exitCode, const QString& type) {
  if (IsType(type, "BIOS")) {
    for (const ExitName& e : kBiosExitNames)
      if (e.code == exitCode) return QLatin1String(e.name);
  } else {
    for (const ExitName& e : kStorageExitNames)
      if (e.code == exitCode) return QLatin1String(e.name);
  }
  return kIncorrectExitCode;
}

// State code 0 becomes Activated, 1 Running and any other value Failed. The change is made through
// the pointer to the task's record, and the code relies on that record being part of
// m_taskSettings.
void CConfigureCommandExecutor::updateTaskResult(int index, const QString& resultName, int stateCode) {
  if (index >= 0 && index < m_taskSettings.size()) {
    const HSharedPtr results = Child(Child(m_taskSettings.at(index), "Properties"), "TaskResults");
    if (results) {
      results->setString(QStringLiteral("MessageID"), resultName);
      results->setString(QStringLiteral("TaskState"), stateCode == 0   ? QStringLiteral("Activated")
                                                      : stateCode == 1 ? QStringLiteral("Running")
                                                                       : QStringLiteral("Failed"));
    }
  }
  // The whole list is written, not just the one task, and also when the index or the record was
  // not found.
  m_risInterface->setList(taskSettingsNameSpace(), kTaskList, m_taskSettings);
  // With the console's settings in use, the line above has already written to helmtasksettings;
  // only the other name space has to be passed on.
  if (!m_useConsoleTaskSettings) m_risInterface->syncTaskSettingsToHelm(index);
}
