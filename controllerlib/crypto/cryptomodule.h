// The process-wide cryptography module: OpenSSL loaded once, a ready flag, random bytes
// under one mutex, and the draining of OpenSSL's error queue into the debug log.
#pragma once

#include <cstddef>

#include "crypto/opensslapi.h"

namespace tarnsrv {
namespace crypto {

// Locates and loads the library into the process table and starts it. Called once by
// EnsureInitialized; true when the module can be used.
bool Initialize();
// Starts the module exactly once per process: 0 ready, -1 not (a failed start is not
// retried).
int EnsureInitialized();
// True once the module started (without trying to start it).
bool IsReady();
// The resolved entry points; all slots null until the module is ready.
const OpenSslApi& Api();
// 0 when count random bytes were written, -1 when the module is not ready or OpenSSL failed.
int RandomBytes(void* buffer, size_t count);
// Takes every pending error off OpenSSL's queue and writes it to the debug log.
void LogOpenSslErrors(const char* caller);
// Writes the reason a certificate chain did not verify to the debug log.
void LogVerifyError(OsslX509StoreCtx* context, const char* caller);
const char* ProviderName();
// Overwrites key material with a fill byte in a way the compiler cannot drop.
void OverwriteSecret(void* buffer, size_t count, unsigned char fill);

// Where the module says that cryptography could not start: the debug log is off in this
// system, and channel security must never switch itself off unseen. The default writes
// one line per reason to standard error; the application may route it to its own log.
using StartupReporter = void (*)(const char* message);
void SetStartupReporter(StartupReporter reporter);
// Hands one line to the reporter (for the modules that depend on cryptography).
void ReportStartupProblem(const char* message);

}  // namespace crypto
}  // namespace tarnsrv
