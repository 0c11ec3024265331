// The offline high-security deploy: the install set on the USB floppy copied from the boot
// bank into the staging directory and walked in order.
#include "highsecurityofflinedeploycommandexecutor.h"

#include <json/json.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>
#include <sstream>

#include "global.h"
#include "isomounter.h"
#include "logger.h"
#include "sametext.h"
#include "sleepwithevents.h"
#include "support/fixedhostpath.h"

namespace {

// The name serves twice: as the file to look for among the USB mount points and as the path to
// read below the mount point found.
const QString kInstallSet = QStringLiteral("installset.json");
constexpr quill::FixedHostPath kBootBank("/mnt/boot");
constexpr quill::FixedHostPath kStagingDirectory("/var/tmp/quill/stagingdirectory");
// Two hours, in milliseconds, for the copy of all named components together.
constexpr int kCopyTimeoutMs = 7200000;
constexpr int kDeployAuditType = 7;

QString HostPath(const quill::FixedHostPath& path) { return QString::fromStdString(path.path()); }

// The set's names become copy filters and staging paths: a name that is not one plain
// file name (a directory part, a wildcard, a control character) could reach files
// outside the package directory or copy more than the set names, so it is refused.
bool IsPlainFileName(const QString& name) {
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
  // Each character is tested, so one bad one refuses the whole name. Blanks and letters outside
  // ASCII pass, and so does a name like a..b.zip: only the whole names . and .. stand for
  // directories.
  for (const QChar c : name) {
    if (c == '/' || c == '\\' || c == '*' || c == '?' || c == '[' || c == ']' || c.unicode() < 0x20 ||
        c.unicode() == 0x7f)
      return false;
  }
  return true;
}

// A whole decimal number, as text or as a JSON number; anything else waits nothing.
int WaitSeconds(const Json::Value& value) {
  // Both forms go through text so that toInt checks the range once for both: 30 and "30" give 30,
  // while "1.5", "soon" and 5000000000 do not fit an int and give 0. A negative number comes back
  // as it is; execute waits only for values above 0.
  QString text;
  if (value.isString())
    text = QString::fromStdString(value.asString());
  else if (value.isIntegral())
    text = QString::number(value.asLargestInt());
  else
    return 0;
  bool ok = false;
  const int seconds = text.toInt(&ok, 10);
  return ok ? seconds : 0;
}

}  // namespace

CHighSecurityOfflineDeployCommandExecutor::CHighSecurityOfflineDeployCommandExecutor(
    bool runByService, bool silent, CRISInterface* risInterface, bool kestrelMode)
    : CCommandExecutor(runByService, silent, risInterface), m_kestrelmode(kestrelMode) {}

CHighSecurityOfflineDeployCommandExecutor::~CHighSecurityOfflineDeployCommandExecutor() = default;

bool CHighSecurityOfflineDeployCommandExecutor::isCommandAllowed() {
  // The mode given at construction alone decides; neither the deploy state nor the controller is
  // asked.
  if (m_kestrelmode) return true;
  LogInfo(QStringLiteral("This command is not supported; it is supported only in offline mode"));
  return false;
}

// Items are appended and the list is not emptied first, so the caller passes an empty one. No
// failure is reported from here: execute sees only an empty list and opens the file again to tell
// its cause.
void CHighSecurityOfflineDeployCommandExecutor::readInstallSet(const QString& path,
                                                               QList<InstallSetItem>& items) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return;
  const QByteArray text = file.readAll();
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (!reader->parse(text.constData(), text.constData() + text.size(), &root, &errors) || !root.isObject())
    return;
  // A set without this key yields a null value, which is no array, so it ends like a file without
  // components. The object test above has to come first: looking up a key in any other JSON type
  // is an error in jsoncpp.
  const Json::Value& sequence = root["Sequence"];
  if (!sequence.isArray()) return;
  for (const Json::Value& entry : sequence) {
    if (!entry.isObject()) continue;
    const Json::Value& updatableBy = entry["UpdatableBy"];
    // Exactly one updater is accepted: an entry that lists RuntimeAgent together with a second one
    // is passed over. The size is tested before element 0 is read, since the array may be empty.
    if (!updatableBy.isArray() || updatableBy.size() != 1 || !updatableBy[0].isString() ||
        !SameText(QString::fromStdString(updatableBy[0].asString()), "RuntimeAgent"))
      continue;
    const Json::Value& command = entry["Command"];
    if (!command.isString() || !SameText(QString::fromStdString(command.asString()), "ApplyUpdate")) continue;
    const Json::Value& filename = entry["Filename"];
    const Json::Value& parameters = entry["ExecutionParameters"];
    // Both must be present as strings. A component without parameters needs an empty string here;
    // with the key left out the entry is dropped, and execute's result does not show it.
    if (!filename.isString() || !parameters.isString()) continue;
    InstallSetItem item;
    item.filename = QString::fromStdString(filename.asString());
    item.parameters = QString::fromStdString(parameters.asString());
    item.waitSeconds = WaitSeconds(entry["WaitTimeSeconds"]);
    items.append(item);
  }
}

void CHighSecurityOfflineDeployCommandExecutor::deployComponent(const QString& /*stagingDirectory*/,
                                                                const QString& fileName,
                                                                const QStringList& words) {
  LogInfo(QStringLiteral("Deploying component (%1) with parameters (%2)").arg(fileName, words.join(' ')),
          kDeployAuditType);
}

int CHighSecurityOfflineDeployCommandExecutor::execute() {
  if (!isCommandAllowed()) return 1;

  QString mountPoint;
  // The two failures are kept apart: a count of 0 means no USB mount at all, an empty mountPoint
  // means there are mounts but none holds the install set.
  if (CIsoMounter::listUsbMountPoints(mountPoint, QStringList(kInstallSet)) == 0) {
    LogError(QStringLiteral("Unable to detect floppy mount location"));
    return 1;
  }
  if (mountPoint.isEmpty()) {
    LogError(QStringLiteral("Could not find the %1 file in all available mount paths").arg(kInstallSet));
    return 1;
  }
  LogInfo(QStringLiteral("Floppy mounted at %1").arg(mountPoint), kDeployAuditType);

  const QString setPath = QDir(mountPoint).filePath(kInstallSet);
  QList<InstallSetItem> items;
  readInstallSet(setPath, items);
  if (items.isEmpty()) {
    QFile file(setPath);
    if (!file.open(QIODevice::ReadOnly))
      LogError(QStringLiteral("Could not read the file %1").arg(setPath));
    else
      LogError(QStringLiteral("No component found in installset.json or error while parsing file; file "
                              "content: %1")
                   .arg(QString::fromUtf8(file.readAll())));
    return 1;
  }

  const QString bootBank = HostPath(kBootBank);
  QString packages = bootBank + QStringLiteral("/packages");
  // Only the first location is tested; the second is taken without a look.
  if (!QFileInfo(packages).isDir()) packages = bootBank + QStringLiteral("/tarn/swpackages");
  const QString staging = HostPath(kStagingDirectory);

  // One bad component does not stop the run, it only turns the final result to 1. With three items
  // of which one is refused, the other two are still copied and walked.
  bool allHandled = true;
  QStringList names;
  for (const InstallSetItem& item : items) {
    if (IsPlainFileName(item.filename)) {
      names.append(item.filename);
    } else {
      LogError(
          QStringLiteral("Component name %1 is not a plain file name; it is skipped").arg(item.filename));
      allHandled = false;
    }
  }
  // The list is empty only when each name was refused. The copy is then skipped, the loop below
  // passes over each item, and the result is 1 because allHandled is already false.
  if (!names.isEmpty() &&
      !CGlobal::copyDirectory(packages, staging, names, false, false, false, QStringList(), kCopyTimeoutMs)) {
    LogError(QStringLiteral("Unable to copy folder"));
    return 1;
  }

  for (const InstallSetItem& item : items) {
    // Already logged and counted as a failure above, so it is passed over silently here.
    if (!IsPlainFileName(item.filename)) continue;
    // Tested for each component after the copy, so a missing file costs only that component, and
    // its wait is skipped with it.
    if (!QFileInfo(QDir(staging).filePath(item.filename)).isFile()) {
      LogError(QStringLiteral("Component %1 do not exist in the staging directory").arg(item.filename));
      allHandled = false;
      continue;
    }
    // Empty parameters split into a list of one empty word, not into an empty list.
    deployComponent(staging, item.filename, item.parameters.split(' '));
    // The wait follows its own component, so the next one starts only after it; 30 becomes 30000
    // milliseconds.
    if (item.waitSeconds > 0) SleepWithEvents(item.waitSeconds * 1000);
  }
  // Success only when every component of the set was deployed: a run that skipped one
  // is a failure the administrator must see.
  return allHandled ? 0 : 1;
}
