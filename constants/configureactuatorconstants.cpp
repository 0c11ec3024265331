// The configure command's join rule for actuator pieces.
#include "configureactuatorconstants.h"

#include <QRegExp>
#include <algorithm>

namespace {

// The number that ends a piece name, or -1 when it ends in no digit.
qlonglong trailingNumber(const QString& name) {
  int start = name.size();
  while (start > 0 && name.at(start - 1).isDigit()) --start;
  if (start == name.size()) return -1;
  bool ok = false;
  const qlonglong value = name.mid(start).toLongLong(&ok);
  return ok ? value : -1;
}

// A word the shell takes as it stands; anything else is quoted so that it stays one word.
QString shellWord(const QString& word) {
  static const QRegExp plain(QStringLiteral("[A-Za-z0-9_./+-]+"));
  if (plain.exactMatch(word)) return word;
  QString quoted = word;
  quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
  return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

}  // namespace

bool configureActuatorNames(const QString& actuatorType, ConfigureActuatorNames& names) {
  if (actuatorType.compare(QLatin1String("BIOS"), Qt::CaseInsensitive) == 0) {
    names = {CONFIGURE_BIOS_PIECE_PATTERN, CONFIGURE_BIOS_ARCHIVE, CONFIGURE_BIOS_SIGNATURE};
    return true;
  }
  if (actuatorType.compare(QLatin1String("STORAGE"), Qt::CaseInsensitive) == 0) {
    names = {CONFIGURE_STORAGE_PIECE_PATTERN, CONFIGURE_STORAGE_ARCHIVE, CONFIGURE_STORAGE_SIGNATURE};
    return true;
  }
  names = ConfigureActuatorNames();
  return false;
}

QStringList configureActuatorPieceKeys(const QString& keyListing, const QString& piecePattern) {
  QStringList keys;
  QRegExp pattern(piecePattern, Qt::CaseSensitive, QRegExp::RegExp);
  int position = 0;
  while ((position = pattern.indexIn(keyListing, position)) != -1) {
    const int length = pattern.matchedLength();
    keys.append(pattern.cap(1));
    // An empty match would never move on.
    position += length > 0 ? length : 1;
  }
  return keys;
}

QStringList configurePieceJoinOrder(QStringList pieces) {
  std::stable_sort(pieces.begin(), pieces.end(), [](const QString& a, const QString& b) {
    const qlonglong na = trailingNumber(a);
    const qlonglong nb = trailingNumber(b);
    if (na != nb) return na < nb;
    return a < b;
  });
  return pieces;
}

QStringList configurePinnedKeyFingerprints() {
  // The maker's release signing keys belong here; a build with tests also trusts the key
  // of the test signer that the host fakes sign with.
  QStringList pinned;
#ifdef QUILL_TEST_SIGNING_KEY_FINGERPRINT
  pinned << QStringLiteral(QUILL_TEST_SIGNING_KEY_FINGERPRINT);
#endif
  return pinned;
}

QString configureJoinCommand(const QStringList& orderedPieces, const QString& archivePath) {
  QStringList words;
  words.reserve(orderedPieces.size());
  for (const QString& piece : orderedPieces) words.append(shellWord(piece));
  return QStringLiteral("%1  %2 > %3")
      .arg(QStringLiteral("cat"), words.join(QLatin1Char(' ')), shellWord(archivePath));
}
