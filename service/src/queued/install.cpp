// The component installer: nested-zip extraction and validation, the kind of the
// bundle, the software install through esxcli with its one retry, the task's log text,
// the audit record and the clean-up.
#include "install.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "constants/installconstants.h"
#include "constants/updateresults.h"
#include "esxclioutputparser.h"
#include "esxclirunner.h"
#include "global.h"
#include "logger.h"
#include "resultcodes.h"
#include "stagingdirectory.h"
#include "stoprequest.h"
#include "support/fixedhostpath.h"

namespace {

// The component file itself is level 1, so a bundle may lie at most in a zip within a zip within
// the component.
const int kMaxNestingLevels = 3;
// What a shell answers for a program it cannot run: a failure, never a firmware result.
const int kNotStarted = 127;
const int kBothAuditDestinations = 3;  // syslog and the Blackbox log
// The task's log text keeps no more than the result log does.
const int kResultLogBytes = 2048;

constexpr quill::FixedHostPath kNoSignatureCheckAllowFile("/opt/quill/config/allow_no_sig_check");

// The kind decides how a bundle is run, where its log text comes from and whether the Tessel
// folder is removed afterwards.
enum class Kind { FirmwareBundle, FirmwareExecutable, SoftwareBundle };

// Only the ending counts, in any case: fw_VMw.zip is a firmware bundle, cp1.vmexe a firmware
// executable, driver.zip a software bundle. A name with no known ending also goes to esxcli as a
// software bundle.
Kind kindOf(const QString& bundleName) {
  const QString name = bundleName.trimmed();
  if (name.endsWith(QLatin1String("_VMw.zip"), Qt::CaseInsensitive)) return Kind::FirmwareBundle;
  if (name.endsWith(QLatin1String(".vmexe64"), Qt::CaseInsensitive) ||
      name.endsWith(QLatin1String(".vmexe"), Qt::CaseInsensitive))
    return Kind::FirmwareExecutable;
  return Kind::SoftwareBundle;
}

// Each ".zip" in the name goes, in lower case only. A name that has none stays as it is, and the
// mkdir in extractBundle then fails on the component file of the same name.
QString withoutZip(QString name) { return name.remove(QStringLiteral(".zip")); }

// The esxcli options a task may add to a software install. Others could point the install
// at another depot (-d, --depot), bypass its checks (--force) or change what is installed.
const char* const kEsxcliAllowedOptions[] = {"--dry-run", "--dryrun", "--maintenance-mode",
                                             "--no-live-install", "--ok-to-remove"};

// The whole word must match, in the same case. An option with an attached value, such as
// --dry-run=true, is therefore refused, and so is a value given as a word of its own.
bool isAllowedEsxcliOption(const QString& word) {
  for (const char* allowed : kEsxcliAllowedOptions)
    if (word == QLatin1String(allowed)) return true;
  return false;
}

// The text cut to at most the bytes, at a character boundary.
QString cutToBytes(const QString& text, int bytes) {
  QByteArray utf8 = text.toUtf8();
  if (utf8.size() <= bytes) return text;
  const QByteArray more = QByteArrayLiteral("...");
  // Room is kept for the three dots: with a limit of 10, a text of 12 ASCII letters keeps 7 of
  // them. The byte at end is the first one dropped; while it is a continuation byte the cut would
  // split a character, so end moves back. A three-byte character at bytes 5 to 7 is dropped whole
  // and 5 bytes stay.
  int end = qMax(0, bytes - more.size());
  while (end > 0 && (static_cast<unsigned char>(utf8.at(end)) & 0xC0) == 0x80) --end;
  return QString::fromUtf8(utf8.left(end) + more);
}

}  // namespace

QString CInstall::noSignatureCheckAllowFile() { return QLatin1String(kNoSignatureCheckAllowFile.fixed()); }

// The parser belongs to the installer and keeps the last esxcli answer between calls; the retry
// decision, the log notes and the dry-run message all read it.
CInstall::CInstall() : m_parser(new CEsxcliOutputParser()) {}

CInstall::~CInstall() { delete m_parser; }

// Runs both halves in one call. A refused name returns before either half, so nothing is removed
// and logText and updateResultId stay as the caller passed them.
int CInstall::deployComponentFile(const QString& downloadDirectory, const QString& fileName,
                                  const QStringList& parameters, QString& logText, QString& updateResultId) {
  // A name from the controller that is no plain file name never becomes a path.
  if (!CStagingDirectory::isPlainFileName(fileName)) {
    QUILL_LOG(CLogger::Error,
              QStringLiteral("Component file name is not a plain file name; the component is not installed"),
              0);
    return ResultCode::kComponentFailed;
  }
  QString bundleName;
  QString bundleLocation;
  const bool extracted =
      extractComponent(downloadDirectory, fileName, parameters, bundleName, bundleLocation);
  // Deployment is called even after a failed extraction, with an empty bundle name, because the
  // clean-up and the time-out text are in there.
  return deployExtracted(downloadDirectory, fileName, extracted ? bundleName : QString(), bundleLocation,
                         parameters, logText, updateResultId);
}

// Starts a component: it clears the state of the one before and sets the deadline. A caller that
// uses the halves separately ends with deployExtracted or discardExtracted; both drop the created
// folder and the deadline.
bool CInstall::extractComponent(const QString& downloadDirectory, const QString& fileName,
                                const QStringList& parameters, QString& bundleName, QString& bundleLocation) {
  QUILL_LOG(CLogger::Info,
            QStringLiteral("Deploying component %1 at location %2 with parameters %3")
                .arg(fileName, downloadDirectory, joined(parameters)),
            0);

  // Nothing of an earlier component's esxcli answer may speak for this one.
  m_parser->reset();
  // Left set, this flag would make mayStart refuse every program of the new component.
  m_timedOut = false;
  m_cutByStop = false;
  // One deadline covers the validation of the zips, the install and its retry together. 0 stands
  // for no limit.
  m_deadline = m_timeLimitMs > 0 ? CGlobal::monotonicMilliseconds() + m_timeLimitMs : 0;
  // A folder that an extractBundle of this installer made on its own is ours: it goes,
  // or this extraction could not make its folder.
  if (!m_createdFolder.isEmpty()) {
    CGlobal::removeDirectoryTree(m_createdFolder);
    m_createdFolder.clear();
  }
  // Both are input and output of extractBundle. After a failure they still name the component file
  // itself, so the return value has to be checked before they are used.
  bundleName = fileName;
  bundleLocation = downloadDirectory;
  if (extractBundle(bundleName, bundleLocation)) return true;
  QUILL_LOG(CLogger::Error,
            QStringLiteral("Failed to get the bundle zip from the component %1 located at %2")
                .arg(fileName, downloadDirectory),
            0);
  return false;
}

// For a component that was extracted but is not to be deployed. Unlike deployExtracted, it leaves
// the component file in the download directory.
void CInstall::discardExtracted() {
  if (!m_createdFolder.isEmpty() && !CGlobal::removeDirectoryTree(m_createdFolder))
    QUILL_LOG(CLogger::Error, QStringLiteral("Failed to remove the folder %1").arg(m_createdFolder), 0);
  // Forgotten even when the removal failed, so a later call does not try this folder again.
  m_createdFolder.clear();
  m_deadline = 0;
}

// Runs the bundle, at most twice, then writes the log text and the audit record and cleans up. An
// empty bundleName means that the extraction failed: nothing is run, but the clean-up still takes
// place. The return value and updateResultId are separate answers, and the caller needs both.
int CInstall::deployExtracted(const QString& downloadDirectory, const QString& fileName,
                              const QString& bundleName, const QString& bundleLocation,
                              const QStringList& parameters, QString& logText, QString& updateResultId) {
  int result = ResultCode::kComponentFailed;
  // Also the value when there is no bundle, which keeps the Tessel clean-up below from running for
  // a failed extraction.
  Kind kind = Kind::SoftwareBundle;
  if (bundleName.isEmpty()) {
    // A look into the component that ran out of time, or that the stop cut, says so.
    if (m_timedOut || m_cutByStop) {
      // The notes begin with a line break meant for appending; with no text before them it is
      // dropped. If neither flag is set, logText and updateResultId are left as they came in.
      logText = outcomeNotes(kResultLogBytes).mid(1);
      updateResultId = RESULT_UPDATE_FAILED;
    }
  } else {
    QUILL_LOG(
        CLogger::Info,
        QStringLiteral("Component bundle identified is %1 at location %2").arg(bundleName, bundleLocation),
        0);
    kind = kindOf(bundleName);
    // This start value is neither 6 nor 7, so a run that returns without an outcome, for example
    // over a refused parameter, is not tried again and is summed up as -1.
    int outcomeCode = 100;
    QString resultId = RESULT_UPDATE_FAILED;
    int attempts = 1;
    for (;;) {
      switch (kind) {
        case Kind::FirmwareBundle:
          result = runTesselComponent(bundleLocation, bundleName, parameters, outcomeCode, resultId);
          break;
        case Kind::FirmwareExecutable:
          result = runFirmwareExecutable(bundleLocation, bundleName, parameters, outcomeCode, resultId);
          break;
        case Kind::SoftwareBundle:
          result = applyEsxBundle(bundleLocation, bundleName, parameters, outcomeCode, resultId);
          break;
      }
      // A run ended for its time limit is a failure, not an outcome to retry; one the stop
      // cut has no outcome (the caller asks cutByStop).
      if (m_timedOut || m_cutByStop) {
        // Replaces whatever the run returned: -1 is also the summary code, so the audit record
        // does not show a success.
        result = ResultCode::kComponentFailed;
        outcomeCode = -1;
        resultId = RESULT_UPDATE_FAILED;
        break;
      }
      // Only a dependency failure (6) or a general failure (7) earns a second run. With 7 on the
      // first run attempts becomes 2, and the second run ends the loop whatever it gives.
      if ((outcomeCode != 6 && outcomeCode != 7) || attempts == 2) break;
      // esxcli refuses every install until the host has rebooted: a retry now cannot help.
      if (m_parser->requiresRebootFirst()) {
        QUILL_LOG(CLogger::Error,
                  QStringLiteral("Not retrying the deployment of %1: the host must be rebooted first (%2)")
                      .arg(bundleName, m_parser->errorText()),
                  0);
        break;
      }
      // A stopping service starts nothing new.
      if (CStopRequest::isSet()) {
        QUILL_LOG(
            CLogger::Error,
            QStringLiteral("Not retrying the deployment of %1: the service is stopping").arg(bundleName), 0);
        break;
      }
      QUILL_LOG(CLogger::Info, QStringLiteral("Retrying the deployment of %1").arg(bundleName), 7);
      attempts = 2;
    }
    QUILL_LOG(CLogger::Info,
              QStringLiteral("Component %1 had been attempted to install %2 time(s)")
                  .arg(bundleName, QString::number(attempts)),
              7);
    if (m_parser->isDryRun())
      QUILL_LOG(
          CLogger::Info,
          QStringLiteral("The deployment of %1 was a dry run: esxcli installed nothing and the host was "
                         "not changed")
              .arg(bundleName),
          0);
    // 0, 1 and 2 pass unchanged: success, reboot required and host not changed. The others, such
    // as 6, 7 or 100, become -1 in the log text and the audit record.
    const int summaryCode = (outcomeCode >= 0 && outcomeCode <= 2) ? outcomeCode : -1;

    if (kind == Kind::SoftwareBundle) {
      // esxcli leaves no component log of its own, so the banner, name and code are put together
      // here; for firmware the text is read from the component log instead.
      const QString own = INSTALL_LOG_BANNER + QStringLiteral("\nComponent name : %1\n").arg(bundleName) +
                          QStringLiteral("Return Code : %1").arg(summaryCode);
      // The closing rule is counted before the notes get their share, so a long esxcli answer is
      // shortened and the rule still fits. If own and rule take 300 bytes, 1748 are left for the
      // notes.
      logText =
          own + outcomeNotes(kResultLogBytes - (own + INSTALL_LOG_RULE).toUtf8().size()) + INSTALL_LOG_RULE;
    } else {
      logText = readComponentLog();
      // The notes follow the component's own log and get at most half the limit, 1024 bytes, for
      // an esxcli answer.
      logText += outcomeNotes(kResultLogBytes / 2);
    }
    updateResultId = resultId;
    // The record carries the summary code, while the caller gets the unreduced result id.
    if (g_pLogger)
      g_pLogger->writeAuditRecord(logText, summaryCode, bundleName, true, kBothAuditDestinations, 0);
  }

  if (m_cutByStop)
    QUILL_LOG(
        CLogger::Error,
        QStringLiteral("The installation of %1 was cut by the stop of the service; its outcome is not known")
            .arg(fileName),
        0);
  // Clean-up, on every path: only what this call was given or made.
  if (!CGlobal::removeFile(QDir(downloadDirectory).filePath(fileName)))
    QUILL_LOG(CLogger::Error, QStringLiteral("Failed to remove the file %1").arg(fileName), 0);
  // The place where extractBundle makes its first folder. If it exists though m_createdFolder is
  // empty, it was there before and mkdir failed on it, so it is only reported.
  const QString firstLevel = QDir(downloadDirectory).filePath(withoutZip(fileName));
  if (!m_createdFolder.isEmpty()) {
    if (!CGlobal::removeDirectoryTree(m_createdFolder))
      QUILL_LOG(CLogger::Error, QStringLiteral("Failed to remove the folder %1").arg(m_createdFolder), 0);
    m_createdFolder.clear();
  } else if (QFileInfo::exists(firstLevel)) {
    QUILL_LOG(CLogger::Warn,
              QStringLiteral("The folder %1 was not made by this installation; it is left in place")
                  .arg(firstLevel),
              0);
  }
  if (kind == Kind::FirmwareBundle) {
    const QString tessel = CGlobal::hostPath(TESSEL_COMPONENT_DIR);
    if (CGlobal::removeDirectoryTree(tessel))
      QUILL_LOG(CLogger::Info, QStringLiteral("Tessel_Component folder Successfully removed "), 0);
    else
      QUILL_LOG(CLogger::Error, QStringLiteral("Failed to remove the folder %1").arg(tessel), 0);
  }
  // The limit ends with the component. The time-out and stop flags stay set until the next
  // extractComponent, so the caller can still ask for them.
  m_deadline = 0;
  return result;
}

// The order of the cases matters, since a time-out during a stop sets both flags: the unknown
// outcome is told first, with the time-out named in it. In these cases and for a dry run no esxcli
// answer is quoted.
QString CInstall::outcomeNotes(int bytesLeft) const {
  QString fixed;
  QString answer;
  if (m_cutByStop) {
    fixed =
        QStringLiteral("\nThe installation was cut by the stop of the service%1; its outcome is not known")
            .arg(m_timedOut ? QStringLiteral(" at the item's execution time-out of %1 minute(s)")
                                  .arg(m_timeLimitMs / 60000)
                            : QStringLiteral(" (the stop was asked for again)"));
  } else if (m_timedOut) {
    fixed = QStringLiteral(
                "\nThe installation did not end within the item's execution time-out of %1 "
                "minute(s); it was stopped")
                .arg(m_timeLimitMs / 60000);
  } else if (m_parser->isDryRun()) {
    fixed = QStringLiteral("\nDry run : esxcli installed nothing and the host was not changed");
  } else {
    answer = m_parser->failureText();
    if (m_parser->requiresRebootFirst())
      fixed = QStringLiteral("\nThe host must be rebooted before any more components can be installed");
  }
  if (answer.isEmpty()) return fixed;
  const QString label = QStringLiteral("\nesxcli : ");
  // The fixed note is kept whole and only the answer is shortened. With 1748 bytes left, 10 for
  // the label and 70 for the reboot note, the answer gets 1668; with no room at all only the note
  // is returned.
  const int room = bytesLeft - (label + fixed).toUtf8().size();
  return room > 0 ? label + cutToBytes(answer, room) + fixed : fixed;
}

bool CInstall::extractBundle(QString& bundleName, QString& bundleLocation) {
  m_createdFolder.clear();
  QString currentDirectory = bundleLocation;
  QString currentZip = bundleName;
  QString folderName = withoutZip(bundleName);
  QString extractionFolder = QDir(currentDirectory).filePath(folderName);

  for (int level = 1; level <= kMaxNestingLevels; ++level) {
    // mkdir also fails for a folder that already exists, so a component is never unpacked over
    // older content. The name is empty when the file is called just ".zip".
    if (folderName.isEmpty() || !QDir(currentDirectory).mkdir(folderName)) {
      QUILL_LOG(CLogger::Error,
                QStringLiteral("Failed to create a sub directory %1 inside %2 directory %2")
                    .arg(folderName, currentDirectory),
                0);
      return false;
    }
    // Deeper folders lie inside this one and go with it. It is noted before unpacking, so a failed
    // extraction is cleaned up too.
    if (level == 1) m_createdFolder = extractionFolder;

    const QString zipPath = QDir(currentDirectory).filePath(currentZip);
    // A value other than 0 means failure here and in findComponentFile below, the reverse of the
    // mkdir above.
    if (CGlobal::extractZipFile(zipPath, extractionFolder)) {
      QUILL_LOG(
          CLogger::Error,
          QStringLiteral("Failed to unzip the component %1 to directory %2").arg(zipPath, extractionFolder),
          0);
      return false;
    }
    QString found;
    if (CGlobal::findComponentFile(extractionFolder, found, level)) {
      QUILL_LOG(CLogger::Error,
                QStringLiteral("Unable find bundle zip file at location[%1]").arg(extractionFolder), 0);
      return false;
    }

    if (!found.endsWith(QLatin1String("zip"))) {
      // A firmware executable: made runnable by its owner only.
      QDir folder(extractionFolder);
      for (const QString& entry : folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        ::chmod(QFile::encodeName(folder.filePath(entry)).constData(), S_IXUSR);
      bundleName = found;
      bundleLocation = extractionFolder;
      return true;
    }

    const QString foundPath = QDir(extractionFolder).filePath(found);
    const QString validateLog = tempFilePath(withoutZip(found) + QStringLiteral("_validate.log"));
    const QStringList listArguments = {QStringLiteral("software"),  QStringLiteral("sources"),
                                       QStringLiteral("component"), QStringLiteral("list"),
                                       QStringLiteral("-d"),        foundPath};
    QUILL_LOG(CLogger::Info,
              QStringLiteral("Running command [%1] to validate the bundle file")
                  .arg(ESXCLI_COMPONENT_LIST + QLatin1Char(' ') + foundPath),
              0);
    bool cut = false;
    // Listing the components changes nothing on the host; an exit status of 0 is what makes the
    // zip a bundle. The text written to the log file is not read here.
    if (runEsxcli(listArguments, validateLog, false, &cut) == 0) {
      bundleName = found;
      bundleLocation = extractionFolder;
      return true;
    }
    // A validation the stop cut says nothing about the zip.
    if (cut) {
      m_cutByStop = true;
      return false;
    }
    QUILL_LOG(CLogger::Info, QStringLiteral("Zip file [%1] is not a bundle zip file").arg(foundPath), 0);
    // The refused zip takes the place of the component for the next round, and its folder is made
    // inside the current one.
    currentDirectory = extractionFolder;
    currentZip = found;
    folderName = withoutZip(found);
    extractionFolder = QDir(currentDirectory).filePath(folderName);
  }
  // Reached when the zip found at the third level is no bundle either; it is not unpacked, so the
  // number logged is the least depth the component has.
  QUILL_LOG(
      CLogger::Error,
      QStringLiteral("Component %1 at location %2 has %3 number zip nesting levels, expected zip nesting "
                     "level is %4")
          .arg(bundleName, bundleLocation, QString::number(kMaxNestingLevels + 1),
               QString::number(kMaxNestingLevels)),
      0);
  return false;
}

// The parameters come by value because words are taken out and added. All checks are done before
// esxcli is started, so a refused word leaves the host as it was.
int CInstall::applyEsxBundle(const QString& bundleLocation, const QString& bundleName, QStringList parameters,
                             int& outcomeCode, QString& updateResultId) {
  logDeploying(bundleLocation, bundleName, parameters);
  // An empty word is not on the list of allowed options and would refuse the whole component.
  parameters.removeAll(QString());
  // Taken out before the check below, which would refuse it, and put back afterwards only if the
  // host allows it.
  const bool noSignatureCheck = takeNoSignatureCheck(parameters);
  for (const QString& word : parameters) {
    if (!isAllowedEsxcliOption(word)) {
      QUILL_LOG(
          CLogger::Error,
          QStringLiteral("Execution parameter [%1] is not allowed for esxcli; the component is not installed")
              .arg(word.simplified()),
          0);
      updateResultId = RESULT_UPDATE_BAD_PARAMETER;
      return ResultCode::kComponentFailed;
    }
  }
  if (noSignatureCheck) parameters.append(QStringLiteral("--no-sig-check"));

  // Hosts before version 7 install with "software vib install", later ones with "software
  // component apply". A host whose version is not recognised counts as 0 and gets the older form.
  QStringList arguments =
      esxiMajorVersion() < 7
          ? QStringList{QStringLiteral("software"), QStringLiteral("vib"), QStringLiteral("install")}
          : QStringList{QStringLiteral("software"), QStringLiteral("component"), QStringLiteral("apply")};
  if (!parameters.isEmpty()) {
    arguments += parameters;
    QUILL_LOG(CLogger::Info, QStringLiteral("Setting the passed parameters %1").arg(joined(arguments)), 0);
  }
  return installWithEsxcli(bundleLocation, bundleName, arguments,
                           QStringLiteral("Deploying software component (%1) using command (%2)"),
                           outcomeCode, updateResultId);
}

// Adds the bundle as the depot, runs esxcli and has its console text judged. logLine must hold two
// places, first for the bundle path and then for the command.
int CInstall::installWithEsxcli(const QString& bundleLocation, const QString& bundleName,
                                QStringList arguments, const QString& logLine, int& outcomeCode,
                                QString& updateResultId) {
  const QString bundlePath = bundleLocation + QLatin1Char('/') + bundleName;
  arguments << QStringLiteral("-d") << bundlePath;
  QUILL_LOG(CLogger::Info, logLine.arg(bundlePath, CEsxcliRunner::commandText(arguments)), 0);
  const QString consoleLog = bundleConsoleLog(bundleName);
  bool cut = false;
  // The exit status is not used: the outcome comes from the console text. The file is written
  // over, so after a retry only the second answer is in it.
  runEsxcli(arguments, consoleLog, false, &cut);
  // Only ever set here, not assigned: the time limit check may already have set it during the run.
  if (cut) m_cutByStop = true;
  // What a stopped esxcli wrote is no answer.
  if (m_timedOut || m_cutByStop) return ResultCode::kComponentFailed;
  return evaluateConsoleLog(consoleLog, outcomeCode, updateResultId);
}

// Returns 0 whenever esxcli gave an answer that could be judged, even a failure such as 6 or 7;
// those show only in outcomeCode and updateResultId. Code 100 and a host that must reboot first
// count as a failed component. If the file cannot be read, both outputs keep their values.
int CInstall::evaluateConsoleLog(const QString& consoleLogPath, int& outcomeCode, QString& updateResultId) {
  QString text;
  if (!CGlobal::readTextFile(text, consoleLogPath)) {
    QUILL_LOG(CLogger::Error,
              QStringLiteral("Unable to read from console log file : [%1]").arg(consoleLogPath), 0);
    return ResultCode::kComponentFailed;
  }
  m_parser->reset();
  int code = 0;
  QString id;
  if (m_parser->parse(text) != 0 || m_parser->getResult(code, id) != 0) {
    QUILL_LOG(CLogger::Error, QStringLiteral("Processing esxcli console output failed"), 0);
    return ResultCode::kComponentFailed;
  }
  outcomeCode = code;
  updateResultId = id;
  // A host that must reboot first installed nothing: the component could not be installed.
  return code == 100 || m_parser->requiresRebootFirst() ? ResultCode::kComponentFailed : 0;
}

// For programs other than esxcli. A refused start gives 127, the same as a program that cannot be
// run; only a refusal because of the repeated stop also sets m_cutByStop.
int CInstall::runTool(const QString& workingDirectory, const QString& program, const QStringList& arguments,
                      const QString& outputFile, bool append) {
  bool cut = false;
  if (!mayStart(program, &cut)) {
    if (cut) m_cutByStop = true;
    return kNotStarted;
  }
  return CGlobal::runProcessToFile(workingDirectory, program, arguments, outputFile, append,
                                   pastTimeLimit(program));
}

// Leaves m_cutByStop to the callers, who get the cut through the pointer. This kind of call has no
// time-out of its own in the runner, so the component's deadline is its only clock.
int CInstall::runEsxcli(const QStringList& arguments, const QString& outputFile, bool append, bool* cut) {
  const QString program = QStringLiteral("esxcli");
  if (cut) *cut = false;
  if (!mayStart(program, cut)) return kNotStarted;
  return CEsxcliRunner::runToFile(CEsxcliRunner::Call::kSoftwareChange, arguments, outputFile, append,
                                  pastTimeLimit(program), cut);
}

// cut is set only for the repeated stop. A passed time-out refuses the start without it, as
// m_timedOut already tells the reason.
bool CInstall::mayStart(const QString& program, bool* cut) const {
  if (m_timedOut) {
    QUILL_LOG(
        CLogger::Error,
        QStringLiteral("The program %1 is not started: the component's time-out has passed").arg(program), 0);
    return false;
  }
  // A stop asked for twice lets nothing new begin.
  if (CStopRequest::isRepeated()) {
    QUILL_LOG(CLogger::Error,
              QStringLiteral("The program %1 is not started: the stop of the service was asked for again")
                  .arg(program),
              0);
    if (cut) *cut = true;
    return false;
  }
  return true;
}

// Builds the check that the runner asks while the program runs; true ends the program. It holds a
// pointer to this installer, which must therefore outlive the run. Without a deadline an empty
// function is returned, and the check is left out.
std::function<bool()> CInstall::pastTimeLimit(const QString& program) {
  if (m_deadline == 0) return nullptr;
  // The time-out runs on the process clock, so a test clock brings it near.
  return [this, program]() {
    if (CGlobal::monotonicMilliseconds() < m_deadline) return false;
    QUILL_LOG(CLogger::Error,
              QStringLiteral("The program %1 did not end within the item's execution time-out of %2 "
                             "minute(s); it is stopped")
                  .arg(program, QString::number(m_timeLimitMs / 60000)),
              0);
    // From here on mayStart refuses further programs of this component, and deployExtracted leaves
    // its loop without a retry.
    m_timedOut = true;
    // The stop waited for the program up to here: what it did is not known.
    if (CStopRequest::isSet()) m_cutByStop = true;
    return true;
  };
}

int CInstall::esxiMajorVersion() {
  QString osName;
  QString version;
  if (!CGlobal::isVMwareESXi(osName, version)) return 0;
  // The first three characters are read as a number and the fraction is dropped: 7.0.3 gives 7.0
  // and then 7, 6.7.0 gives 6. Text that is no number gives 0.
  return static_cast<int>(version.left(3).toDouble());
}

QString CInstall::tempFilePath(const QString& fileName) {
  return CGlobal::tempDirectory().path() + QLatin1Char('/') + fileName;
}

QString CInstall::bundleConsoleLog(const QString& bundleName) {
  // driver.zip becomes driver.log. Each "zip" in the name is removed, so gzip.zip gives g.log; the
  // file is written and read under the same result.
  return tempFilePath(QString(bundleName).remove(QStringLiteral("zip")) + QStringLiteral("log"));
}

bool CInstall::takeNoSignatureCheck(QStringList& parameters) {
  // All occurrences go, allowed or not. Without permission the install still runs, but with
  // esxcli's signature check in place.
  if (parameters.removeAll(QStringLiteral("--no-sig-check")) == 0) return false;
  // Allowed only by a file the administrator made: a regular file (not a link) that
  // only root owns and can write.
  struct stat info {};
  const std::string path = kNoSignatureCheckAllowFile.path();
  // lstat looks at a link itself, which then fails the regular-file test. A root-owned file with
  // mode 0644 passes, one with 0664 does not, and a missing file makes lstat fail, which also
  // means no.
  const bool allowed = ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == 0 &&
                       (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  if (!allowed) {
    QUILL_LOG(CLogger::Warn,
              QStringLiteral("Execution parameter --no-sig-check is ignored: the host does not allow it (%1)")
                  .arg(noSignatureCheckAllowFile()),
              0);
  }
  return allowed;
}

// The last step before a firmware program is run: false means that it must not start. Only a
// refused parameter sets updateResultId; a log that cannot be prepared leaves it alone.
bool CInstall::readyToRunProgram(const QStringList& parameters, const QString& bundleName,
                                 QString& updateResultId) {
  // Options and plain values only: no paths, quotes, blanks or shell characters.
  static const QRegExp allowed(QStringLiteral("-{0,2}[A-Za-z0-9][A-Za-z0-9_.,:=+-]*"));
  for (const QString& word : parameters) {
    // The whole word must fit: -f, --silent and level=3 pass, while /tmp/x, "a b" and an empty
    // word do not. Two dots in a row need their own test because the pattern allows dots.
    if (!allowed.exactMatch(word) || word.contains(QLatin1String(".."))) {
      QUILL_LOG(
          CLogger::Error,
          QStringLiteral("Execution parameter [%1] is not allowed for a firmware program; the component is "
                         "not run")
              .arg(word.simplified()),
          0);
      updateResultId = RESULT_UPDATE_BAD_PARAMETER;
      return false;
    }
  }
  if (prepareComponentLog(bundleName) != 0) {
    QUILL_LOG(CLogger::Error, QStringLiteral("Unable to configure component log"), 0);
    return false;
  }
  return true;
}

void CInstall::logDeploying(const QString& bundleLocation, const QString& bundleName,
                            const QStringList& parameters) {
  QUILL_LOG(CLogger::Info,
            QStringLiteral("Deploying component %1 at location %2 with parameters %3")
                .arg(bundleName, bundleLocation, joined(parameters)),
            0);
  QUILL_LOG(
      CLogger::Info,
      QStringLiteral("Component bundle identified is %1 at location %2").arg(bundleName, bundleLocation), 0);
}

QString CInstall::joined(const QStringList& words) { return words.join(QLatin1Char(' ')); }
