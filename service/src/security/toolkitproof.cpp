// The proof policy of a staged update-manager tool kit.
#include "toolkitproof.h"

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>

#include "constants/updatemanagertoolconstants.h"
#include "global.h"
#include "logger.h"

namespace {

// Sorts the files of a staged kit into classes, hashes each one and decides what a file without
// proof leads to. The constructor fills m_files in two passes, the top level by name pattern and
// then everything under x64/. The entries start unproven; a way of proof marks them through
// listed() or files(), and settle() then passes proof on to identical copies and refuses, keeps or
// deletes the rest. settle() has to come after the marking, since without it every tool file is
// refused.
bool Matches(const QString& name, const QStringList& patterns) {
  // The converted expression is anchored, so a pattern has to fit the whole name. Case is ignored
  // as in entryList(); otherwise a file the listing found could miss its class here.
  for (const QString& pattern : patterns)
    if (QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern),
                           QRegularExpression::CaseInsensitiveOption)
            .match(name)
            .hasMatch())
      return true;
  return false;
}

bool IsBuildInformation(const QString& name) { return Matches(name, {umtool::ORRERY_BUILD_FILE_PATTERN}); }

bool IsTopLevel(const QString& path) { return !path.contains(QLatin1Char('/')); }

// What a left-out file's absence means, for the log.
QString WithoutIt(CToolKitProof::FileClass fileClass) {
  switch (fileClass) {
    case CToolKitProof::FileClass::kLogCollector:
      return QStringLiteral("the log collection runs the proven gatherlogs.sh");
    case CToolKitProof::FileClass::kBuildInformation:
      return QStringLiteral("only the top-level build-information file is read, by its name");
    case CToolKitProof::FileClass::kTopLevelCopy:
      return QStringLiteral("the tool runs from x64");
    case CToolKitProof::FileClass::kExtraFile:
      return QStringLiteral("the tool runs without it");
    case CToolKitProof::FileClass::kMessageCatalogue:
      return QStringLiteral("the status report shows no text for the tool's messages");
    case CToolKitProof::FileClass::kTool:
      break;
  }
  // Reached for kTool, whose text is not needed: settle() refuses such a file and does not put it
  // in leftOut.
  return QString();
}

}  // namespace

CToolKitProof::CToolKitProof(const QString& stagingDirectory, bool newNaming)
    : m_stagingDirectory(stagingDirectory),
      m_newNaming(newNaming),
      m_toolFiles(umtool::provenToolFiles(newNaming)) {
  const QDir staging(stagingDirectory);
  // Hidden adds dot files and System adds entries QDir otherwise skips, such as FIFOs and broken
  // links, so that they are classed and not overlooked.
  const QDir::Filters plainFiles = QDir::Files | QDir::Hidden | QDir::System;
  // The top level: lists A and C and the message catalogue, matched as the copies match them.
  const QStringList toolKit = umtool::toolKitList(newNaming);
  const QStringList extraFiles = umtool::extraFilesList();
  const QStringList topLevel = staging.entryList(
      toolKit + extraFiles + QStringList{umtool::ORRERY_REGISTRY_FILE}, plainFiles, QDir::Name);
  for (const QString& name : topLevel) {
    FileClass fileClass = FileClass::kTopLevelCopy;
    // The first match wins. Build information is tested before list C, so a name that fits both is
    // kept at the top level and not left out. A name that fits no test came from the tool-kit list
    // and stays kTopLevelCopy.
    if (name.compare(umtool::ORRERY_GATHERLOGS_SCRIPT, Qt::CaseInsensitive) == 0)
      fileClass = FileClass::kLogCollector;
    else if (IsBuildInformation(name))
      fileClass = FileClass::kBuildInformation;
    else if (Matches(name, extraFiles))
      fileClass = FileClass::kExtraFile;
    else if (name.compare(umtool::ORRERY_REGISTRY_FILE, Qt::CaseInsensitive) == 0)
      fileClass = FileClass::kMessageCatalogue;
    m_files.append({name, bundlePathOf(name), fileClass, QByteArray()});
  }
  // Everything under x64/: the tool's directory.
  QStringList below;
  QDirIterator it(staging.filePath(umtool::ORRERY_X64_DIR), plainFiles, QDirIterator::Subdirectories);
  while (it.hasNext()) below.append(staging.relativeFilePath(it.next()));
  below.sort();
  for (const QString& path : below) {
    const QString name = path.section(QLatin1Char('/'), -1);
    // One slash means directly in x64/: x64/gatherlogs.sh becomes kLogCollector, while
    // x64/sub/gatherlogs.sh has two slashes and stays kTool, which fails the proof if it remains
    // unproven.
    const bool direct = path.count(QLatin1Char('/')) == 1;
    FileClass fileClass = FileClass::kTool;
    if (direct && name.compare(umtool::ORRERY_GATHERLOGS_SCRIPT, Qt::CaseInsensitive) == 0)
      fileClass = FileClass::kLogCollector;
    else if (direct && IsBuildInformation(name))
      fileClass = FileClass::kBuildInformation;
    m_files.append({path, path, fileClass, QByteArray()});
  }
  for (KitFile& file : m_files) file.sha512 = CGlobal::sha512OfFile(staging.filePath(file.path));
}

// The pointer leads into m_files, so the caller can set proven through it; adding entries through
// files() may invalidate it.
CToolKitProof::KitFile* CToolKitProof::listed(const QString& listedAs) {
  for (KitFile& file : m_files)
    if (file.listedAs == listedAs) return &file;
  return nullptr;
}

int CToolKitProof::settle(Time time, const QString& listName) {
  // A copy of a proven file, byte for byte, is proven with it.
  for (KitFile& file : m_files) {
    // An empty hash means an unreadable file; without this test two unreadable files of one name
    // would count as equal.
    if (file.proven || file.sha512.isEmpty()) continue;
    const QString name = file.path.section(QLatin1Char('/'), -1);
    // Directories are not compared: a proven x64/tool also proves a top-level file named tool with
    // the same hash.
    for (const KitFile& other : m_files)
      if (other.proven && other.sha512 == file.sha512 && other.path.section(QLatin1Char('/'), -1) == name) {
        LogInfo(QStringLiteral("%1 is the same file as the proven %2").arg(file.path, other.path));
        file.proven = true;
        break;
      }
  }

  bool refused = false;
  QVector<const KitFile*> leftOut;
  for (const KitFile& file : m_files) {
    if (file.proven) continue;
    if (file.fileClass == FileClass::kTool) {
      LogError(QStringLiteral("Verification failed for %1").arg(file.path));
      LogError(QStringLiteral("The tool file %1 is not covered by %2; the update manager is not trusted")
                   .arg(file.path, listName));
      refused = true;
    } else if (file.fileClass == FileClass::kBuildInformation && IsTopLevel(file.path)) {
      LogInfo(QStringLiteral("The build-information file %1 is not covered by %2; only its name is read")
                  .arg(file.path, listName));
    } else if (time == Time::kBeforeToolRun) {
      LogError(QStringLiteral("The tool-kit file %1 is not covered by %2; the tool is not run")
                   .arg(file.path, listName));
      refused = true;
    } else {
      leftOut.append(&file);
    }
  }
  // Refusal comes before any deletion, so a refused kit keeps its files. The loop above runs on
  // after the first refusal so that each refused file is logged.
  if (refused) return 1;

  const QDir staging(m_stagingDirectory);
  for (const KitFile* file : leftOut) {
    LogWarn(QStringLiteral("The tool-kit file %1 is not covered by the signed lists; it is not staged (%2)")
                .arg(file->path, WithoutIt(file->fileClass)));
    // A file that stays would be read unproven.
    if (!CGlobal::removeFile(staging.filePath(file->path))) {
      LogError(QStringLiteral("Failed to delete %1.").arg(staging.filePath(file->path)));
      return 1;
    }
  }
  return 0;
}

QString CToolKitProof::bundlePathOf(const QString& stagedPath) {
  if (stagedPath.compare(umtool::ORRERY_REGISTRY_FILE, Qt::CaseInsensitive) == 0)
    return umtool::ORRERY_ASSETS_DIR + QLatin1Char('/') + stagedPath;
  return stagedPath;
}
