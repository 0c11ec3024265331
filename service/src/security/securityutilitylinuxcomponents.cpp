// The host's security utility, its proof of the staged components: self-extracting
// packages by the carried checksum list, rpm packages by rpm's check and a maker signer
// with the list as fallback.
#include <QDir>
#include <QRegularExpression>
#include <QSet>

#include "carriedfiles.h"
#include "constants/packagetoolconstants.h"
#include "global.h"
#include "logger.h"
#include "securityutilitylinux.h"

namespace {

// Five minutes for each child process, not for each package: the one sha512sum run and the one rpm
// check share it among all the files they cover, while each signer query has its own.
constexpr int kToolTimeoutMs = 300000;

// Gives bare names from the directory itself, without subdirectories; callers add the path where
// they need it. QDir matches name filters without regard to case by default, and a file that fits
// both spellings is still listed once.
QStringList PlainFiles(const QString& directory, const QStringList& filters) {
  QDir dir(directory);
  dir.setNameFilters(filters);
  dir.setFilter(QDir::Files | QDir::NoDotAndDotDot);
  dir.setSorting(QDir::Name | QDir::IgnoreCase);
  return dir.entryList();
}

// The names a checksum run reports as OK. Each line is "<name>: <status>": the name is
// everything before the last ": ", compared exactly, so that "a.rpm" never takes the OK
// of "xa.rpm".
void ReadChecksumOutput(const QString& output, QSet<QString>& named, QSet<QString>& proven) {
  for (const QString& line : output.split(QLatin1Char('\n'))) {
    // Splitting at the last separator keeps a name that contains one whole: "a: b.rpm: OK" gives
    // the name "a: b.rpm" and the status "OK".
    const int colon = line.lastIndexOf(QStringLiteral(": "));
    // -1 is a line without a separator, 0 one with an empty name; neither names a file.
    if (colon <= 0) continue;
    const QString name = line.left(colon);
    // Failed files are recorded here too, so the caller can tell a file the list does not cover
    // from one whose checksum differs.
    named.insert(name);
    if (line.mid(colon + 2).trimmed().startsWith(QStringLiteral("OK"), Qt::CaseInsensitive))
      proven.insert(name);
  }
}

}  // namespace

int CSecurityUtilityLinux::verifyComponents(const QString& stagingDirectory) {
  const QStringList selfExtracting =
      PlainFiles(stagingDirectory, {QStringLiteral("*.scexe"), QStringLiteral("*.SCEXE")});
  // Must be set before the two proofs below: both take the directory from this member, not from a
  // parameter.
  m_stagingDirectory = stagingDirectory;
  // A copy for the record only: the proofs read the carried list itself, never a file that
  // may already lie in the staging directory.
  const QString recordCopy = stagingDirectory + QLatin1Char('/') + CARRIED_UNSIGNED_COMPONENTS_LIST;
  if (!QFile::exists(recordCopy) && !CCarriedFiles::copyTo(CARRIED_UNSIGNED_COMPONENTS_LIST, recordCopy))
    LogError(
        QStringLiteral("The SHA512 file=[%1] could not be copied to the stagingDirectory=[%2]. Verification "
                       "will fail.")
            .arg(CARRIED_UNSIGNED_COMPONENTS_LIST, stagingDirectory));

  // Without self-extracting packages the checksum run is skipped, so its failure to start cannot
  // fail a stage that holds only rpm packages.
  if (!selfExtracting.isEmpty()) {
    // A working copy, because the check removes each name it proves.
    QStringList names = selfExtracting;
    if (verifyComponentChecksums(names) != 0) {
      LogError(QStringLiteral("SHA512SUM verification of SCEXEs has failed."));
      return 1;
    }
  }
  LogInfo(QStringLiteral("SHA512SUM verification of SCEXEs has succeeded. Proceeding to RPM verification."));
  if (verifyRpms() != 0) {
    LogError(QStringLiteral("Checksig verification of RPMs has failed."));
    return 1;
  }
  LogInfo(QStringLiteral("Checksig verification of RPMs has succeeded."));
  return 0;
}

// On return, names holds what is still unproven; it is unchanged when sha512sum did not finish.
// The names must be bare, as the tool runs inside the staging directory and its output is compared
// with them exactly.
int CSecurityUtilityLinux::verifyComponentChecksums(QStringList& names) {
  // the carried list, written where nothing of the bundle can replace it
  const CCarriedFiles::PrivateCopy list(CARRIED_UNSIGNED_COMPONENTS_LIST, QStringLiteral("unsignedlist"));
  if (!list.isValid())
    LogError(QStringLiteral("The SHA512 file=[%1] is not carried by this build. Verification will fail.")
                 .arg(CARRIED_UNSIGNED_COMPONENTS_LIST));
  QByteArray output;
  // A list line whose file is not staged already makes sha512sum exit non-zero, even when each
  // staged file matches.
  qint32 exitCode = 0;
  // the exit status says nothing per file: only the output lines decide
  if (CGlobal::runMergedProcess(m_stagingDirectory, QStringLiteral("sha512sum"),
                                {QStringLiteral("-c"), list.path()}, output, exitCode,
                                kToolTimeoutMs) != CGlobal::ProcessEnd::kFinished) {
    LogError(QStringLiteral("RPM verification failed to run. Staging will not proceed."));
    return 1;
  }
  QSet<QString> named, proven;
  ReadChecksumOutput(QString::fromLocal8Bit(output), named, proven);
  // The index moves only past names that stay. With [a, b] and a proven, removing a puts b at
  // index 0, and an increment would skip it. A name that is listed but failed matches neither
  // branch and is kept for the final error.
  for (int i = 0; i < names.size();) {
    const QString name = names.at(i);
    if (!named.contains(name)) {
      LogError(
          QStringLiteral("The component [%1] was not found in the RPM checksig command output.").arg(name));
    } else if (proven.contains(name)) {
      LogInfo(QStringLiteral("The verification of the component=[%1] succeeded. It has been removed from "
                             "componentList.")
                  .arg(name));
      names.removeAll(name);
      continue;
    }
    ++i;
  }
  if (names.isEmpty()) {
    LogInfo(QStringLiteral("The verification of the entire component list has succeeded."));
    return 0;
  }
  LogError(QStringLiteral("The verification failed. The components not verified are=[%1].")
               .arg(names.join(QStringLiteral("##"))));
  return 1;
}

// Two ways to prove a package: rpm's check together with a known signer, or else the carried
// checksum list. Names leave the remaining list as they are proven, and one that neither way
// proves fails the whole stage.
int CSecurityUtilityLinux::verifyRpms() {
  QStringList remaining = PlainFiles(m_stagingDirectory, {QStringLiteral("*.rpm"), QStringLiteral("*.RPM")});
  const QString keysPath = m_stagingDirectory + QStringLiteral("/keys");
  if (CGlobal::createPath(QDir(m_stagingDirectory), keysPath))
    LogInfo(QStringLiteral("The Keys path is created. Public Keys will be stored at [%1]").arg(keysPath));
  // Comes before rpm's check, which needs the signers' keys in the key ring. A failed import does
  // not end the proof: the keys may be installed already, and the checksum list is still to come.
  if (importKnownKeys() != 0)
    LogError(QStringLiteral("The import of the public keys has failed."));
  else
    LogInfo(QStringLiteral("The import of the public keys is successful."));
  if (remaining.isEmpty()) return 0;

  // Whole paths are passed so that the path rpm prints can be matched exactly against this list.
  QStringList paths;
  for (const QString& name : remaining) paths.append(m_stagingDirectory + QLatin1Char('/') + name);
  QByteArray output, error;
  qint32 exitCode = 0;
  // One run covers all packages, so its exit code cannot tell which one failed and only the output
  // lines count. If the run fails, no name is removed and every package goes on to the checksum
  // list.
  if (!CGlobal::runProcess(m_stagingDirectory, RPM_PROGRAM, QStringList{RPM_OPT_CHECKSIG} + paths, output,
                           error, exitCode, kToolTimeoutMs)) {
    LogError(QStringLiteral("RPM Checksig verification failed to run. Staging will not proceed."));
  } else {
    static const QRegularExpression ok(RPM_CHECKSIG_OK_PATTERN);
    for (const QString& line : QString::fromLocal8Bit(output).split(QLatin1Char('\n'))) {
      const QRegularExpressionMatch m = ok.match(line.trimmed());
      if (!m.hasMatch() || line.contains(QLatin1String("NOT OK"))) continue;
      // the package is the one whose whole path rpm named
      const QString path = m.captured(1);
      const QString name = path.section(QLatin1Char('/'), -1);
      if (!paths.contains(path)) continue;
      LogInfo(
          QStringLiteral("Checksig verification of %1 has been completed successfully. Proceeding to Signer "
                         "verification.")
              .arg(name));
      // rpm's OK does not say who signed, and a package without a signature can pass on its
      // digests alone. Such a package stays in the list for the checksum proof.
      if (verifyRpmSigner(name) == 0)
        remaining.removeAll(name);
      else
        LogWarn(QStringLiteral("Signer could not be verified for %1").arg(name));
    }
  }
  if (remaining.isEmpty()) return 0;
  LogInfo(
      QStringLiteral("%1 components could not be verified through signature; verifying them using checksum")
          .arg(remaining.size()));
  return verifyComponentChecksums(remaining);
}

// Follows a chain in which each link must hold: the signature line of rpm's package information,
// the 16-digit key id in it, the key name that vouches for that id, that key in rpm's key ring,
// and its entry in the imported-keys file. The bare file name works because rpm runs in the
// staging directory.
int CSecurityUtilityLinux::verifyRpmSigner(const QString& fileName) {
  const QString command =
      (QStringList{RPM_PROGRAM, RPM_OPT_QUERY_PACKAGE_INFO, fileName}).join(QLatin1Char(' '));
  QByteArray output, error;
  qint32 exitCode = 0;
  QStringList signatureLines;
  if (CGlobal::runProcess(m_stagingDirectory, RPM_PROGRAM, {RPM_OPT_QUERY_PACKAGE_INFO, fileName}, output,
                          error, exitCode, kToolTimeoutMs) &&
      exitCode == 0) {
    for (const QString& line : QString::fromLocal8Bit(output).split(QLatin1Char('\n')))
      if (line.contains(QLatin1String("signature"), Qt::CaseInsensitive)) signatureLines.append(line);
  }
  // Reached both when the query failed and when it printed no signature line.
  if (signatureLines.isEmpty()) {
    LogError(
        QStringLiteral("The command=[%1] did not run properly. The signer verification for component [%2] "
                       "might fail.")
            .arg(command, fileName));
    return 1;
  }
  const QString signature = signatureLines.join(QLatin1Char('\n'));
  // A package without a signature ends here, with no error logged; the caller logs the warning.
  if (!signature.contains(QLatin1String("key ID"), Qt::CaseInsensitive)) return 1;
  // The signer is the whole 64-bit id rpm prints: a maker key's, or one read from a key
  // file at its import, as rpm's key ring and the record name keys by eight digits alone.
  static const QRegularExpression keyId(QStringLiteral("(?:^|\\s)Key ID ([0-9A-Fa-f]{16})(?=$|\\s)"),
                                        QRegularExpression::CaseInsensitiveOption);
  // Only the first id found is used. The pattern needs exactly 16 digits between white space or
  // the ends of the text, so a short id of eight digits does not match.
  const QRegularExpressionMatch m = keyId.match(signature);
  if (!m.hasMatch()) {
    LogError(
        QStringLiteral("Unable to determine Signer Information for component [%1]. Could not parse KEY ID.")
            .arg(fileName));
    return 1;
  }
  // Upper case, as the recorded long ids are kept.
  const QString signer = m.captured(1).toUpper();
  const QString keyName = signerKeyName(signer);
  const QString notVerified = QStringLiteral(
      "Signer information for the component=[%1] not available in the list of verified Tarnex public keys. "
      "Verification failed.");
  if (keyName.isEmpty()) {
    LogError(notVerified.arg(fileName));
    return 1;
  }
  // The record alone is not enough: a key since removed from rpm's key ring no longer vouches for
  // a package.
  if (!isInstalledKey(keyName)) {
    LogError(
        QStringLiteral("The command [%1] did not run correctly. The signer verification for component [%2] "
                       "might fail.")
            .arg(RPM_PROGRAM + QLatin1Char(' ') + RPM_OPT_QUERY_ALL, fileName));
    return 1;
  }
  const QStringList recorded = readImportedKeys();
  if (recorded.isEmpty()) {
    LogError(QStringLiteral("GPG key imported list was empty. Verification failed for [%1]").arg(fileName));
    return 1;
  }
  // Compares whole entries, so a key name that is merely part of another does not count.
  if (recorded.contains(keyName)) {
    LogInfo(QStringLiteral("Signer information for the component=[%1] verified.").arg(fileName));
    return 0;
  }
  LogError(notVerified.arg(fileName));
  return 1;
}
