// Command words of rpm, tar, sha512sum and grep from which the content verification
// builds its commands, the imported-keys record and the signature-check pattern.
#pragma once

#include <QString>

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
