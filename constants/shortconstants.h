// The short set of shared texts: the product directory and the credential masking that
// log lines pass through.
#pragma once

#include <QString>

inline const QString AES_KEY_FILE_SUFFIX = QStringLiteral("//quill_aes");
inline const QString HIGH_SECURITY_CREDENTIALS_RECORD = QStringLiteral("highsecurity_mode_credentials");
inline const QString HIGH_SECURITY_SESSION_ID_RECORD = QStringLiteral("highsecurity_mode_sessionid");
// Installation directory, with its closing "/".
inline const QString PRODUCT_DIR = QStringLiteral("/opt/quill/");
// Stands in for the user name and password of an http(s) URI in logged text.
inline const QString CREDENTIALS_MASK = QStringLiteral("<********>");
// A text must match this before the masking touches it.
inline const QString REGEX_URI_WITH_CREDENTIALS = QStringLiteral("htt[ps]+://.*:.*@.*");
inline const QString REGEX_SERVER_GENERATION = QStringLiteral("(Wave\\s*\\d+)");
inline const QString REGEX_PRODUCT_NAME_LINE = QStringLiteral("Product Name: *(.+)");
