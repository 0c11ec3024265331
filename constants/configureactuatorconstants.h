// Names of the configure command's actuators: the BLOB keys of their pieces, the archive
// the pieces are joined into, and the signature files looked for on mounted media.
#pragma once

#include <QString>
#include <QStringList>

inline const QString CONFIGURE_BIOS_PIECE_PATTERN = QStringLiteral("(biosActuatorZIP[0-9]*)");
inline const QString CONFIGURE_STORAGE_PIECE_PATTERN = QStringLiteral("(localStorageActuatorZIP[0-9]*)");
inline const QString CONFIGURE_STORAGE_ARCHIVE = QStringLiteral("localStorageActuatorZIP");
inline const QString CONFIGURE_BIOS_ARCHIVE = QStringLiteral("biosActuatorZIP");
inline const QString CONFIGURE_BIOS_SIGNATURE = QStringLiteral("biosActuatorZIP.sig");
inline const QString CONFIGURE_STORAGE_SIGNATURE = QStringLiteral("localStorageActuatorZIP.sig");

// The names that belong to one actuator type.
struct ConfigureActuatorNames {
  QString piecePattern;
  QString archive;
  QString signature;
};

// "BIOS" or "STORAGE" in any case; false (names left empty) for any other type.
bool configureActuatorNames(const QString& actuatorType, ConfigureActuatorNames& names);

// Every key of the listing that the pattern matches, left to right (the first capture).
QStringList configureActuatorPieceKeys(const QString& keyListing, const QString& piecePattern);

// The pieces in the order they are joined: by the number that ends the name, so that a
// controller numbering 1..N gives an intact archive for ten pieces and more (text order
// would put 10 before 2). Names without a number come first; equal numbers by text.
QStringList configurePieceJoinOrder(QStringList pieces);

// The fingerprints of the keys whose signature a configuration package must carry. Only
// these are trusted: keys that arrive with the package merely let gpg read its signature.
QStringList configurePinnedKeyFingerprints();

// The shell command that joins the pieces, already in join order, into the archive.
QString configureJoinCommand(const QStringList& orderedPieces, const QString& archivePath);
