// CInstall: installs one downloaded component on the ESXi host: unpacks it to the
// bundle inside, installs a software bundle through esxcli or runs a firmware package,
// and turns the outcome into the task's update result id, log text and audit record.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class CEsxcliOutputParser;

class CInstall {
 public:
  CInstall();
  virtual ~CInstall();
  CInstall(const CInstall&) = delete;
  CInstall& operator=(const CInstall&) = delete;

  // 0 when installed and evaluated (whatever the outcome), a firmware program's exit
  // status, or 93 when the component could not be installed or read.
  int deployComponentFile(const QString& downloadDirectory, const QString& fileName,
                          const QStringList& parameters, QString& logText, QString& updateResultId);
  // Unpacks up to three nested zips to the bundle or firmware executable inside; on
  // success both texts name what was found.
  bool extractBundle(QString& bundleName, QString& bundleLocation);
  // The start of one component's install (its time limit starts here): unpacks the
  // downloaded file, whose name the caller has checked is a plain file name, to its
  // bundle. What it made goes with deployExtracted or discardExtracted.
  bool extractComponent(const QString& downloadDirectory, const QString& fileName,
                        const QStringList& parameters, QString& bundleName, QString& bundleLocation);
  // Installs what extractComponent found (an empty bundle name: it found nothing) and
  // removes the downloaded file and what was unpacked; returns as deployComponentFile.
  int deployExtracted(const QString& downloadDirectory, const QString& fileName, const QString& bundleName,
                      const QString& bundleLocation, const QStringList& parameters, QString& logText,
                      QString& updateResultId);
  // Removes what extractComponent unpacked, for a component that is not installed after all.
  void discardExtracted();
  // The longest the next deployComponentFile calls may take, on the process clock (0: no
  // limit). A program still running then is ended and the component fails (or, while the
  // service stops, is cut by the stop).
  void setTimeLimit(qint64 milliseconds) { m_timeLimitMs = milliseconds; }
  // The last component's install was cut short while the service stopped (the stop asked
  // for again, or its time limit reached during the stop): what it did to the host is not
  // known, and its result (93, UpdateFailed) is no outcome to report.
  bool cutByStop() const { return m_cutByStop; }

  // The three kinds of component; each returns as deployComponentFile does.
  int applyEsxBundle(const QString& bundleLocation, const QString& bundleName, QStringList parameters,
                     int& outcomeCode, QString& updateResultId);
  int runTesselComponent(const QString& bundleLocation, const QString& bundleName, QStringList parameters,
                         int& outcomeCode, QString& updateResultId);
  int runFirmwareExecutable(const QString& bundleLocation, const QString& bundleName, QStringList parameters,
                            int& outcomeCode, QString& updateResultId);
  void removeHelperComponent(const QString& bundleName, const QString& consoleLogPath);

  // The shared component log that firmware programs append to: 0 when the banner that
  // opens a run's section was appended, else 1.
  static int prepareComponentLog(const QString& componentName);
  // The last run's section of the shared component log, control characters removed.
  static QString readComponentLog();
  // Keeps a component's log text in a file of its own; 0 when written.
  static int writeComponentLog(const QString& componentName, const QString& logText);

  // The file whose presence lets a component's "--no-sig-check" reach esxcli: the
  // administrator creates it (owned by root, writable by root only); the product never does.
  // As the host names it (it is read under the host root).
  static QString noSignatureCheckAllowFile();

 private:
  // Runs the program with each argument as one argument of its own (no shell), its
  // output and errors written over (or appended to) the file, until it ends or the time
  // limit of this component passes (the program and what it started are ended then); a
  // stop of the service does not end it, but none is started once the stop was asked for
  // again (the component is then cut by the stop). The exit status; for a program ended
  // by a signal 128 and the signal number (a failure that is never retried); 127 when it
  // could not start or was not started.
  int runTool(const QString& workingDirectory, const QString& program, const QStringList& arguments,
              const QString& outputFile, bool append);
  // The same for esxcli, which a stop asked for again also ends (then 128 + SIGTERM, and
  // cut set when given).
  int runEsxcli(const QStringList& arguments, const QString& outputFile, bool append, bool* cut = nullptr);
  // False, after a line naming the program, once this component's time limit has passed,
  // or once the stop was asked for again (then cut is set, when given).
  bool mayStart(const QString& program, bool* cut = nullptr) const;
  // Answers true once the time limit has passed (after a line naming the program); none
  // without a limit. Reached while the service stops, the component is cut by the stop.
  std::function<bool()> pastTimeLimit(const QString& program);
  // The lines the task's log text gains after the installer's own: esxcli's answer when
  // it failed, a host that must reboot first, a dry run, a time limit or a stop that ended
  // the run.
  QString outcomeNotes(int bytesLeft) const;
  // The major version that "vmware -v" reports; 0 when it cannot be read.
  static int esxiMajorVersion();
  // The temporary directory joined with a file name.
  static QString tempFilePath(const QString& fileName);
  // The console log of an esxcli install: every "zip" of the name removed, then "log".
  static QString bundleConsoleLog(const QString& bundleName);
  // Takes every "--no-sig-check" out of the parameters; true when the host allows it.
  static bool takeNoSignatureCheck(QStringList& parameters);
  // Before a firmware program runs: its parameters pass the allow-list (else false, the
  // refused one named in the log and the id UpdateBadParameter) and the shared component
  // log gets the banner of this run (else false).
  static bool readyToRunProgram(const QStringList& parameters, const QString& bundleName,
                                QString& updateResultId);
  static void logDeploying(const QString& bundleLocation, const QString& bundleName,
                           const QStringList& parameters);
  // esxcli with the words, "-d" and the bundle, its output written over the bundle's
  // console log and read through the parser; logLine takes the bundle path and command.
  int installWithEsxcli(const QString& bundleLocation, const QString& bundleName, QStringList arguments,
                        const QString& logLine, int& outcomeCode, QString& updateResultId);
  // Reads the esxcli console log through the parser: 0 with the outcome, or 93.
  int evaluateConsoleLog(const QString& consoleLogPath, int& outcomeCode, QString& updateResultId);
  static QString joined(const QStringList& words);

  CEsxcliOutputParser* m_parser;  // owned
  // The first-level extraction folder that the last extractBundle created; only that
  // one is removed afterwards.
  QString m_createdFolder;
  qint64 m_timeLimitMs = 0;
  // When the component being installed must be done (process clock; 0: no limit), and
  // whether a program of it was ended for running past that.
  qint64 m_deadline = 0;
  bool m_timedOut = false;
  bool m_cutByStop = false;
};
