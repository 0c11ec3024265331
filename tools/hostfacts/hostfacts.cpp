// Prints what the agent learns about its host (generation, ESXi version, boot time, free
// space, self-update, driver, virtual DVD-ROM, TPM) and walks a bundle and the virtual
// media mount, on whatever host root and host tools it is run with.
//
// Usage: hostfacts [--bundle ZIP] [--package FILE] [--df PATH] [--mount]
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTextStream>

#include "global.h"
#include "smbios/smbiosaccessors.h"

namespace {

QString yesNo(bool b) { return b ? QStringLiteral("yes") : QStringLiteral("no"); }

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QString bundle;
  QString package;
  QString dfPath = QStringLiteral("/");
  bool mount = false;
  const QStringList args = app.arguments();
  // An option that takes a value matches only when another argument follows it, so a trailing
  // "--df" falls through to the usage text and exit code 2. Repeating an option keeps the last
  // value.
  for (int i = 1; i < args.size(); ++i) {
    const QString& a = args.at(i);
    if (a == QLatin1String("--mount")) {
      mount = true;
    } else if (i + 1 < args.size() && a == QLatin1String("--bundle")) {
      bundle = args.at(++i);
    } else if (i + 1 < args.size() && a == QLatin1String("--package")) {
      package = args.at(++i);
    } else if (i + 1 < args.size() && a == QLatin1String("--df")) {
      dfPath = args.at(++i);
    } else {
      QTextStream(stderr) << "usage: hostfacts [--bundle ZIP] [--package FILE] [--df PATH] [--mount]\n";
      return 2;
    }
  }
  QTextStream out(stdout);

  // Detection runs before isWave10Server() is asked, since that call takes no input of its own and
  // is read straight away.
  CGlobal::detectWave10Server();
  out << "server generation: " << (CGlobal::isWave10Server() ? "Wave10 or later" : "older than Wave10")
      << '\n';

  QString os;
  QString version;
  // The os text is printed whatever the result; the version only when the call returned true.
  const bool esxi = CGlobal::isVMwareESXi(os, version);
  out << "operating system: " << os << ' ' << (esxi ? version : QStringLiteral("(version unknown)")) << '\n';

  QDateTime boot;
  out << "last boot: "
      << (CGlobal::getLastBootTime(boot) ? boot.toString(Qt::ISODate) : QStringLiteral("unknown")) << '\n';

  quint64 bytes = 0;
  if (CGlobal::getFreeDiskSpace(dfPath, bytes))
    out << "free space on " << dfPath << ": " << bytes << " bytes\n";
  else
    out << "free space on " << dfPath << ": unknown\n";

  if (!package.isEmpty())
    out << "self-update in " << package << ": " << yesNo(CGlobal::isSelfUpdateAvailable(package)) << '\n';
  out << "controller driver installed: " << yesNo(CGlobal::isMiraDriverVibInstalled()) << '\n';
  out << "TPM enabled and present: " << yesNo(tarnsrv::IsTpmPresent()) << '\n';

  QStringList drives;
  CGlobal::getCdromDrives(drives);
  out << "CD-ROM drives: " << (drives.isEmpty() ? QStringLiteral("none") : drives.join(' ')) << '\n';
  QString device;
  // Stops at the first drive recognised as virtual media, which leaves its device in place.
  // Clearing after each miss keeps text from a failed probe from counting as a find, because a
  // non-empty device is the only sign of success used below.
  for (const QString& drive : drives) {
    if (CGlobal::isMiraVirtualMedia(drive, device)) break;
    device.clear();
  }
  out << "virtual DVD-ROM: " << (device.isEmpty() ? QStringLiteral("none") : device) << '\n';

  if (!bundle.isEmpty()) {
    QTemporaryDir dir;
    // A true result means failure here, and likewise "none found" from findComponentFile below.
    // The temporary directory is deleted when this block ends, so the extracted files can be used
    // only inside it.
    if (!dir.isValid() || CGlobal::extractZipFile(bundle, dir.path())) {
      out << "bundle " << bundle << ": extraction failed\n";
    } else {
      QString chosen;
      const bool none = CGlobal::findComponentFile(dir.path(), chosen, 1);
      out << "bundle " << bundle << ": component " << (none ? QStringLiteral("none") : chosen) << '\n';
    }
  }

  // Without a detected device, --mount prints nothing and mounts nothing.
  if (mount && !device.isEmpty()) {
    // mountVirtualMedia is handed only the device, so this path must stay the same as the one it
    // mounts on, or the presence check and the unmount look at the wrong place.
    const QString point = CGlobal::hostPath(QStringLiteral("/media/tarnquillvmediaiso"));
    const int status = CGlobal::mountVirtualMedia(device);
    out << "mount " << device << ": " << status << ", mount point "
        << (QDir(point).exists() ? "present" : "absent") << '\n';
    out << "unmount: " << (CGlobal::unmountVirtualMedia(point) ? "done" : "failed") << '\n';
  }
  out.flush();
  // Facts that could not be read still end in 0; only a bad command line gives 2.
  return 0;
}
