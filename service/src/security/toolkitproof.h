// CToolKitProof: the one policy for a staged update-manager tool kit, at the stage and
// before every later tool run: which staged files are kit files and of which class, the
// files a signed or carried list proves, and what becomes of a kit file no list covers.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

class CToolKitProof {
 public:
  // When the proof runs.
  enum class Time {
    // After the kit's last copy: a kit file no proof covers is left out where the tool and
    // the product can do without it.
    kStage,
    // Before a later tool run: every kit file still staged must be proven, as at the stage;
    // nothing is left out, a change since the stage stops the run.
    kBeforeToolRun
  };

  // What a staged kit file is to the tool and the product: it decides what becomes of the
  // file when no list covers it.
  enum class FileClass {
    kTool,              // under x64/ (program, libraries, REST tool, channel driver): the proof fails
    kLogCollector,      // gatherlogs.sh: the top-level one is a tool file every way proves;
                        // a copy in x64/ is left out
    kBuildInformation,  // "*orrery*_b*.txt": kept at the top level, read by its name only;
                        // left out in x64/
    kTopLevelCopy,      // a tool file's top-level copy: left out, the tool runs from x64/
    kExtraFile,         // list C: left out, the tool runs without it
    kMessageCatalogue,  // the tool's message catalogue: left out, the status report then
                        // shows no text for the tool's messages
  };

  struct KitFile {
    QString path;      // relative to the staging directory
    QString listedAs;  // the name the lists give it: its path below the bundle root
    FileClass fileClass;
    QByteArray sha512;  // lower-case hex; empty when the file cannot be read
    bool proven = false;
  };

  // Reads the staged kit of the directory (a real path) in the given naming: every kit file
  // found, classed, and its SHA-512 worked out once (CGlobal::sha512OfFile).
  CToolKitProof(const QString& stagingDirectory, bool newNaming);

  const QString& stagingDirectory() const { return m_stagingDirectory; }
  bool newNaming() const { return m_newNaming; }
  // The seven tool files every way of proof covers, relative to the staging directory.
  const QStringList& toolFiles() const { return m_toolFiles; }
  QVector<KitFile>& files() { return m_files; }
  // The staged kit file the lists name so; null when none is staged.
  KitFile* listed(const QString& listedAs);

  // After a way of proof marked the files it proves: a file equal in name and content to a
  // proven one counts as proven; every other file is dealt with by its class and the time.
  // `listName` names the list in the log. 0 when the kit may be used, else 1 (logged).
  int settle(Time time, const QString& listName);

  // The name lists give a staged file: the catalogue lies below "assets" in the bundle.
  static QString bundlePathOf(const QString& stagedPath);

 private:
  QString m_stagingDirectory;
  bool m_newNaming;
  QStringList m_toolFiles;
  QVector<KitFile> m_files;
};
