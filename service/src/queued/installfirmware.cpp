// The installer's firmware runs (a firmware bundle's helper and its program, a firmware
// executable) and the component logs: the shared log the programs append to, its
// section of one run, and a component's own log file.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

#include "constants/installconstants.h"
#include "constants/updateresults.h"
#include "esxclioutputparser.h"
#include "global.h"
#include "install.h"
#include "logger.h"
#include "resultcodes.h"
#include "stagingdirectory.h"

namespace {

// Used only when no non-empty parameter is left. One given parameter replaces both defaults, so
// "-s" alone runs without "-f".
const QStringList kDefaultProgramArguments = {QStringLiteral("-s"), QStringLiteral("-f")};

// Works on a copy, because remove() edits the string in place: "fw-1.2_VMw.zip" gives "fw-1.2".
// The match is case-sensitive, and a name without that text comes back unchanged.
QString firmwareName(const QString& bundleName) {
  return QString(bundleName).remove(QStringLiteral("_VMw.zip"));
}

// Control characters other than backspace, tab, line feed, vertical tab and carriage return.
bool isRemovedControl(ushort c) {
  // Drops the control character alone, not a sequence it starts: escape (27) followed by "[31m"
  // leaves "[31m" in the text.
  return (c < 32 && c != 8 && c != 9 && c != 10 && c != 11 && c != 13) || c == 127;
}

}  // namespace

// Installs the helper bundle through esxcli, runs the program found in the bundle's own directory,
// then removes the helper. Once the program has run, its exit status is both the outcome code and
// the return value.
int CInstall::runTesselComponent(const QString& bundleLocation, const QString& bundleName,
                                 QStringList parameters, int& outcomeCode, QString& updateResultId) {
  logDeploying(bundleLocation, bundleName, parameters);
  // Blank entries go first, so a list of nothing but blanks counts as empty when the defaults are
  // chosen below.
  parameters.removeAll(QString());

  // The helper's install: from ESXi 7 on, "--no-sig-check" is for esxcli alone, and only
  // where the host allows it; before 7 it is the firmware program's own option.
  QStringList arguments;
  // An unreadable version is reported as 0 and so takes this branch too; "--no-sig-check" then
  // stays among the program's parameters.
  if (esxiMajorVersion() < 7) {
    arguments << QStringLiteral("software") << QStringLiteral("vib") << QStringLiteral("install");
  } else {
    arguments << QStringLiteral("software") << QStringLiteral("component") << QStringLiteral("apply");
    // The option leaves the parameters even where the host does not allow it. If it was the only
    // one, the list is now empty and the program gets the defaults.
    if (takeNoSignatureCheck(parameters)) {
      arguments << QStringLiteral("--no-sig-check");
      QUILL_LOG(CLogger::Info, QStringLiteral("Setting the passed parameters --no-sig-check"), 0);
    }
  }
  // Comes before the helper's install, so a refused parameter returns with nothing installed and
  // nothing to remove. It also puts the banner into the shared log ahead of what the program
  // appends.
  if (!readyToRunProgram(parameters, bundleName, updateResultId)) return ResultCode::kComponentFailed;
  const QString consoleLog = bundleConsoleLog(bundleName);
  int result = installWithEsxcli(bundleLocation, bundleName, arguments,
                                 QStringLiteral("Deploying component (%1) using command (%2)"), outcomeCode,
                                 updateResultId);
  // A non-zero result skips the program, but the removal below still runs and the result goes to
  // the caller unchanged.
  if (result == 0) {
    // The program runs in its own directory; the process's working directory stays.
    const QString firmwareDirectory =
        CGlobal::hostPath(TESSEL_COMPONENT_DIR) + QLatin1Char('/') + firmwareName(bundleName);
    QStringList programArguments = parameters;
    if (programArguments.isEmpty()) {
      programArguments = kDefaultProgramArguments;
      QUILL_LOG(CLogger::Info, QStringLiteral("Setting the default fw component parameters -s -f "), 0);
    } else {
      QUILL_LOG(CLogger::Info,
                QStringLiteral("Setting the fw component parameters %1 ").arg(joined(parameters)), 0);
    }
    // The logged command is put together separately from the call below; change both together.
    QUILL_LOG(
        CLogger::Info,
        QStringLiteral("Execute_Component file path %1 and l_command %2 ")
            .arg(firmwareDirectory, TESSEL_EXECUTE_COMMAND + QLatin1Char(' ') + joined(programArguments)),
        0);
    // Appends, because the console log already holds esxcli's output from the helper's install.
    const int exitStatus =
        runTool(firmwareDirectory, TESSEL_EXECUTE_COMMAND, programArguments, consoleLog, true);
    if (exitStatus == 0)
      QUILL_LOG(CLogger::Info, QStringLiteral("Execute_Component Successfully executed "), 0);
    else
      QUILL_LOG(CLogger::Error,
                QStringLiteral("Execute_Component Failed with return code %1").arg(exitStatus), 0);
    // From here the program's exit status stands in place of the helper's outcome: a status of 3
    // sets the outcome code to 3 and is returned as 3.
    m_parser->reset();
    m_parser->setResult(exitStatus, updateResultId);
    outcomeCode = exitStatus;
    result = exitStatus;
  }
  // Runs whether or not the install or the program succeeded, and must follow the program, which
  // lives in the directory the helper supplies.
  removeHelperComponent(bundleName, consoleLog);
  return result;
}

// For "fw-1.2_VMw.zip" the component removed is "Tessel-Component-fw-1.2". A failure is only
// logged, so it never changes the result of the run.
void CInstall::removeHelperComponent(const QString& bundleName, const QString& consoleLogPath) {
  const QString name = QStringLiteral("Tessel-Component-") + firmwareName(bundleName);
  const QStringList arguments = {QStringLiteral("software"), QStringLiteral("component"),
                                 QStringLiteral("remove"), QStringLiteral("-n"), name};
  QUILL_LOG(CLogger::Info,
            QStringLiteral("Uninstalling component (%1) using command (%2)")
                .arg(firmwareName(bundleName), ESXCLI_COMPONENT_REMOVE + QLatin1Char(' ') + name),
            0);
  const int status = runEsxcli(arguments, consoleLogPath, true);
  if (status != 0)
    QUILL_LOG(CLogger::Error,
              QStringLiteral("Uninstalling component (%1) failed with return code %2 ")
                  .arg(firmwareName(bundleName), QString::number(status)),
              0);
}

// Runs the unpacked program directly, with no helper and no esxcli. The exit status serves as
// outcome code and return value alike.
int CInstall::runFirmwareExecutable(const QString& bundleLocation, const QString& bundleName,
                                    QStringList parameters, int& outcomeCode, QString& updateResultId) {
  QUILL_LOG(CLogger::Info,
            QStringLiteral("Deploying component %1 at location %2 ").arg(bundleName, bundleLocation), 0);
  QUILL_LOG(
      CLogger::Info,
      QStringLiteral("Component bundle identified is %1 at location %2").arg(bundleName, bundleLocation), 0);
  // Every dot is replaced before the extension is added: "fw-1.2.run" logs to "fw-1_2_run.log".
  const QString consoleLog =
      tempFilePath(QString(bundleName).replace(QLatin1Char('.'), QLatin1Char('_')) + QStringLiteral(".log"));
  parameters.removeAll(QString());
  if (parameters.isEmpty()) {
    parameters = kDefaultProgramArguments;
    QUILL_LOG(CLogger::Info, QStringLiteral("Setting the default fw component parameters -s -f"), 0);
  } else {
    QUILL_LOG(CLogger::Info, QStringLiteral("Setting the fw component parameters %1").arg(joined(parameters)),
              0);
  }
  // On this return the outcome code keeps the caller's value, since no program ran.
  if (!readyToRunProgram(parameters, bundleName, updateResultId)) return ResultCode::kComponentFailed;
  const QString program = bundleLocation + QLatin1Char('/') + bundleName;
  QUILL_LOG(CLogger::Info,
            QStringLiteral("Deploying component (%1) using command (%2)")
                .arg(bundleName, program + QLatin1Char(' ') + joined(parameters)),
            0);
  const int exitStatus = runTool(bundleLocation, program, parameters, consoleLog, false);
  m_parser->reset();
  m_parser->setResult(exitStatus, updateResultId);
  outcomeCode = exitStatus;

  // Replaces the program's captured output with its section of the shared log, which is complete
  // only after the run. QSaveFile swaps the file in at commit, so if it cannot be opened the
  // captured output stays. Neither case affects the exit status.
  QSaveFile file(consoleLog);
  if (file.open(QIODevice::WriteOnly)) {
    file.write(readComponentLog().toUtf8());
    file.commit();
  }
  return exitStatus;
}

// The component name is unused: the log is shared and the banner is the same for each run.
int CInstall::prepareComponentLog(const QString&) {
  int result = 0;
  const QString path = CGlobal::hostPath(COMPONENT_LOG_FILE);
  const QString directory = QFileInfo(path).absolutePath();
  if (!QDir(directory).exists() && !CGlobal::createPath(QDir(), directory)) {
    QUILL_LOG(CLogger::Error, QStringLiteral("Unable to create directory path %1.").arg(directory), 0);
    result = 1;
  }
  QFile file(path);
  // Appending keeps earlier runs; readComponentLog finds the current one by the last banner.
  if (!file.open(QIODevice::Append | QIODevice::Text)) {
    QUILL_LOG(CLogger::Error, QStringLiteral("Unable to open/create file %1.").arg(path), 0);
    return 1;
  }
  if (file.write(INSTALL_LOG_BANNER.toUtf8()) < 0) result = 1;
  return result;
}

// Returns the "not generated" text when the log cannot be opened.
QString CInstall::readComponentLog() {
  QString section = INSTALL_LOG_NOT_GENERATED;
  QFile file(CGlobal::hostPath(COMPONENT_LOG_FILE));
  // Not in text mode: carriage returns are the programs' own and stay.
  if (file.open(QIODevice::ReadOnly)) {
    const QString text = QString::fromUtf8(file.readAll());
    // With banner, A, banner, B in the file, the result is the banner and B. Without a banner the
    // whole text is kept and a banner put in front.
    const int at = text.lastIndexOf(INSTALL_LOG_BANNER);
    section = INSTALL_LOG_BANNER + (at < 0 ? text : text.mid(at + INSTALL_LOG_BANNER.size()));
  }
  QString kept;
  kept.reserve(section.size());
  // Testing single UTF-16 units is enough: surrogates lie far above 127, so pairs stay whole.
  for (const QChar c : section)
    if (!isRemovedControl(c.unicode())) kept.append(c);
  return kept;
}

int CInstall::writeComponentLog(const QString& componentName, const QString& logText) {
  // The name comes from the controller: it must stay a file inside the log directory.
  const int cut = componentName.indexOf(QStringLiteral(".zip"));
  const QString fileName = (cut < 0 ? componentName : componentName.left(cut)) + QStringLiteral(".log");
  // Checks the finished file name, and the log line shows a placeholder instead of the refused
  // name.
  if (!CStagingDirectory::isPlainFileName(fileName)) {
    QUILL_LOG(CLogger::Warn,
              QStringLiteral("Not able to open component log file [%1] to write the log")
                  .arg(QStringLiteral("<not a plain file name>")),
              0);
    return 1;
  }
  // Prefers the "localhost" subfolder, creating it when absent, and falls back to the temporary
  // directory itself if it cannot be entered.
  QDir directory(CGlobal::tempDirectory().path());
  if (!directory.cd(QStringLiteral("localhost")) &&
      !(directory.mkdir(QStringLiteral("localhost")) && directory.cd(QStringLiteral("localhost"))))
    directory = QDir(CGlobal::tempDirectory().path());
  const QString path = directory.filePath(fileName);
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
    QUILL_LOG(CLogger::Warn,
              QStringLiteral("Not able to open component log file [%1] to write the log").arg(path), 0);
    return 1;
  }
  // The write needs no check of its own: QSaveFile remembers a write error and commit() then
  // fails, leaving an earlier log of that name as it was.
  file.write(logText.toUtf8());
  if (!file.commit()) {
    QUILL_LOG(CLogger::Warn,
              QStringLiteral("Not able to open component log file [%1] to write the log").arg(path), 0);
    return 1;
  }
  return 0;
}
