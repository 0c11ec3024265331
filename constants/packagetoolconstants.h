// Command words of rpm, tar, sha512sum and grep from which the content verification
// builds its commands, the imported-keys record and the signature-check pattern.
#pragma once

#include <QString>
#include <QVector>

inline const QString SHA512_CHECK_COMMAND = QStringLiteral("sha512sum -c");
inline const QString SHA512_LIST_SUFFIX = QStringLiteral(".sha512");
inline const QString TAR_OPT_TOUCH = QStringLiteral("--touch");
inline const QString ORRERY_PREFIXED_WORD = QStringLiteral("tarnorrery");
inline const QString ORRERY_WORD = QStringLiteral("orrery");
inline const QString SHEAF_WORD = QStringLiteral("sheaf");
inline const QString RPM_PROGRAM = QStringLiteral("rpm");
inline const QString RPM_OPT_IMPORT = QStringLiteral("--import");
inline const QString TAR_PROGRAM = QStringLiteral("tar");
inline const QString TAR_OPT_EXTRACT = QStringLiteral("-xvf");
inline const QString RPM_OPT_CHECKSIG = QStringLiteral("--checksig");
inline const QString RPM_OPT_QUERY_PACKAGE_INFO = QStringLiteral("-qpi");
inline const QString RPM_OPT_QUERY_INFO = QStringLiteral("-qi");
inline const QString RPM_OPT_QUERY_ALL = QStringLiteral("-qa");
inline const QString RPM_OPT_QUERY = QStringLiteral("-q");
inline const QString RPM_QUERY_ALL_GREP = QStringLiteral("-qa | grep");
inline const QString GREP_SIGNATURE_FILTER = QStringLiteral("| grep -i signature");
// Lies directly in the product directory "/opt/quill/": a hidden file there.
inline const QString GPG_IMPORTED_KEYS_FILE = QStringLiteral(".GPGimportkeys");
inline const QString GPG_PUBKEY_PACKAGE = QStringLiteral("gpg-pubkey");
// A one-package signature check passes when its output, white space simplified, names
// the package, a colon, and ends in OK with no "NOT OK" in between. It says nothing of
// the signer: the known-key check must follow.
inline const QString RPM_CHECKSIG_OK_PATTERN = QStringLiteral("^(.*\\.rpm):((?!NOT OK)[\\s\\S])*OK$");

// The files the product carries in its resource store for the content verification.
inline const QString CARRIED_NEW_TOOL_KEY = QStringLiteral("NEWMIRA5.pem");
inline const QString CARRIED_OLD_TOOL_KEY = QStringLiteral("MIRA5.rsa");
inline const QString CARRIED_TOOL_LIST_FORMAT = QStringLiteral("orrery%1.sha512");
inline const QString CARRIED_UNSIGNED_COMPONENTS_LIST = QStringLiteral("sheafUnsignedComponents.sha512");

// One of the maker's rpm signing keys. The long id (16 hexadecimal digits) decides who
// signed a package; rpm names an installed key by the last eight digits only.
struct MakerKey {
  QString longId;   // upper case
  QString created;  // the eight hexadecimal digits of the key's creation time, lower case
  QString shortId() const { return longId.right(8).toLower(); }
  // The carried key file.
  QString fileName() const { return longId.right(8).toUpper() + QStringLiteral(".pub"); }
  // The name rpm lists the installed key under, as the imported-keys file records it.
  QString keyName() const {
    return GPG_PUBKEY_PACKAGE + QLatin1Char('-') + shortId() + QLatin1Char('-') + created;
  }
};
// The four maker keys in their fixed order. A production build knows none yet, so every
// check that needs a maker key fails; a test build knows four test keys.
const QVector<MakerKey>& MakerKeys();
