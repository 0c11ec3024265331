// The host's security utility: the child-process conventions of its rpm queries, the
// single-package checks (rpm's own check and the maker signer), and the pinned-key check
// of detached GPG signatures.
#include "securityutilitylinux.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include "constants/packagetoolconstants.h"
#include "global.h"
#include "logger.h"

namespace {

// gpg of a key import or a check: as long as the other host-tool queries may take.
constexpr int kGpgTimeoutMs = 300000;
// An rpm query may take five minutes (a key ring rebuild on a busy host).
constexpr int kQueryTimeoutMs = 300000;

QString NormalisedFingerprint(QString fingerprint) {
  fingerprint.remove(QLatin1Char(' '));
  return fingerprint.toUpper();
}

// Both fingerprints of every valid signature gpg reported on its status channel.
QStringList ValidSignatureFingerprints(const QByteArray& statusOutput) {
  QStringList fingerprints;
  const QStringList lines = QString::fromUtf8(statusOutput).split(QLatin1Char('\n'));
  for (const QString& line : lines) {
    const QStringList fields = line.simplified().split(QLatin1Char(' '));
    if (fields.size() < 3 || fields.at(0) != QLatin1String("[GNUPG:]") ||
        fields.at(1) != QLatin1String("VALIDSIG"))
      continue;
    fingerprints.append(NormalisedFingerprint(fields.at(2)));
    if (fields.size() >= 12) fingerprints.append(NormalisedFingerprint(fields.at(11)));
  }
  return fingerprints;
}

}  // namespace

CSecurityUtilityLinux::CSecurityUtilityLinux() = default;

CSecurityUtilityLinux::~CSecurityUtilityLinux() = default;

bool CSecurityUtilityLinux::runQuery(const QString& program, const QStringList& arguments, QString& output,
                                     qint32* exitCode) {
  const QString command = (QStringList{program} + arguments).join(QLatin1Char(' '));
  LogDebug(QStringLiteral("command : [%1]").arg(command));
  QByteArray bytes;
  qint32 code = 0;
  switch (CGlobal::runMergedProcess(QString(), program, arguments, bytes, code, kQueryTimeoutMs)) {
    case CGlobal::ProcessEnd::kNotStarted:
      LogError(QStringLiteral("Process start failed with command : %1").arg(command));
      return false;
    case CGlobal::ProcessEnd::kTimedOut:
      LogError(QStringLiteral("RPM query [%1] timed out").arg(command));
      return false;
    case CGlobal::ProcessEnd::kFinished:
      break;
  }
  output = QString::fromLocal8Bit(bytes).simplified();
  if (exitCode) *exitCode = code;
  return true;
}

int CSecurityUtilityLinux::checksigRpm(const QString& rpmPath) {
  QString output;
  if (!runQuery(RPM_PROGRAM, {RPM_OPT_CHECKSIG, rpmPath}, output)) return 1;
  LogDebug(QStringLiteral("rpm query output : [%1]").arg(output));
  static const QRegularExpression ok(RPM_CHECKSIG_OK_PATTERN);
  // The name group of the pattern can swallow an earlier "NOT OK" of a many-line answer:
  // a "NOT OK" anywhere fails the check.
  if (!output.contains(QLatin1String("NOT OK")) && ok.match(output).hasMatch()) return 0;
  LogError(QStringLiteral("RPM Checksig verification failed for rpm : [%1] with output [%2]")
               .arg(rpmPath, output));
  return 1;
}

int CSecurityUtilityLinux::isSignedByKnownKey(const QString& rpmPath) {
  LogDebug(QStringLiteral("Checking the component for known key"));
  QString output;
  if (!runQuery(RPM_PROGRAM, {RPM_OPT_QUERY_PACKAGE_INFO, rpmPath}, output)) return 1;
  // The signer is the package's whole 16-digit key id: its last eight digits alone are
  // shared too easily (any key can be made to end in a maker key's short id).
  static const QRegularExpression keyId(QStringLiteral("(?:^|\\s)Key ID ([0-9A-Fa-f]{16})(?=$|\\s)"));
  QRegularExpressionMatchIterator found = keyId.globalMatch(output);
  while (found.hasNext()) {
    const QString signer = found.next().captured(1).toUpper();
    // Only the maker's keys vouch for a single package (the product's own above all); an
    // administrator's recorded key proves staged components, not this.
    for (const MakerKey& key : MakerKeys())
      if (key.longId == signer) return 0;
  }
  LogError(QStringLiteral("RPM %1 key is unknown, rpm query output is [%2]").arg(rpmPath, output));
  return 1;
}

CSecurityUtilityLinux::PinnedCheck CSecurityUtilityLinux::verifyWithPinnedKeys(
    const QString& filePath, const QString& signaturePath, const QStringList& keyFiles,
    const QStringList& pinnedFingerprints) {
  // A key ring of this check alone: keys that come with the content never reach root's
  // key ring, and the ring is gone when the check ends.
  QTemporaryDir scratch(CGlobal::tempDirectory().filePath(QStringLiteral("gpgcheck.XXXXXX")));
  if (!scratch.isValid() || keyFiles.isEmpty()) return kPinnedKeysNotImported;
  const QStringList ring{QStringLiteral("--homedir"),
                         scratch.path(),
                         QStringLiteral("--no-default-keyring"),
                         QStringLiteral("--keyring"),
                         scratch.filePath(QStringLiteral("pinned.kbx")),
                         QStringLiteral("--batch")};
  QByteArray output, error;
  qint32 exitCode = 0;
  if (!CGlobal::runProcess(scratch.path(), QStringLiteral("gpg"),
                           ring + QStringList{QStringLiteral("--import")} + keyFiles, output, error, exitCode,
                           kGpgTimeoutMs) ||
      exitCode != 0)
    return kPinnedKeysNotImported;

  const QStringList check{QStringLiteral("--status-fd"),
                          QStringLiteral("1"),
                          QStringLiteral("--verify"),
                          QStringLiteral("--ignore-time-conflict"),
                          signaturePath,
                          filePath};
  output.clear();
  if (!CGlobal::runProcess(scratch.path(), QStringLiteral("gpg"), ring + check, output, error, exitCode,
                           kGpgTimeoutMs) ||
      exitCode != 0)
    return kPinnedSignatureRejected;
  QStringList pinned;
  for (const QString& fingerprint : pinnedFingerprints) pinned.append(NormalisedFingerprint(fingerprint));
  const QStringList signers = ValidSignatureFingerprints(output);
  for (const QString& signer : signers)
    if (!signer.isEmpty() && pinned.contains(signer)) return kPinnedVerified;
  LogError(QStringLiteral("Signer not pinned by the product: [%1] for %2")
               .arg(signers.join(QStringLiteral(", ")), filePath));
  return kPinnedSignatureRejected;
}
