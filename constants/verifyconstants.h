// The product root's Verify values, which mark a verification as due, running or done, and
// the form of the boot times the deploy and the verification compare.
#pragma once

#include <QString>

namespace verifyvalue {

inline const QString AUTO_VERIFY = QStringLiteral("autoVerify");
inline const QString NO_AUTO_VERIFY = QStringLiteral("noAutoVerify");
inline const QString VERIFYING = QStringLiteral("verifying");
inline const QString NO_VERIFY = QStringLiteral("noVerify");

// LastBootUptime and the deploy times, local time.
inline const QString BOOT_TIME_FORMAT = QStringLiteral("yyyyMMddhhmmss");
// Boot times closer than this count as the same boot.
constexpr qint64 kSameBootSeconds = 5;

// SelfUpdateStatus once the product's own package was installed.
inline const QString SELF_UPDATE_COMPLETED = QStringLiteral("Completed");

}  // namespace verifyvalue
