// The process-wide cryptography module: OpenSSL loaded once, a ready flag, random bytes
// under one mutex, and the draining of OpenSSL's error queue into the debug log.
#include "crypto/cryptomodule.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "crypto/openssllibrary.h"
#include "support/debuglog.h"
#include "support/memory.h"

namespace tarnsrv {
namespace crypto {

namespace {

// Shared by the whole process. StartModule sets ready last, after the mutex exists and the table
// is filled, so code that finds it true can use both.
struct ModuleState {
  bool ready = false;
  std::recursive_mutex* mutex = nullptr;
  OpenSslApi api;
  OpenSslLibrary* library = nullptr;
};

ModuleState g_module;
pthread_once_t g_once = PTHREAD_ONCE_INIT;

void ReportToStandardError(const char* message) { fprintf(stderr, "quill: %s\n", message); }

StartupReporter g_reporter = ReportToStandardError;

// Takes its own copy so that trailing newlines can be cut; the default reporter adds one itself,
// and "failed\n\n" would otherwise leave blank lines.
void Report(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  if (g_reporter != nullptr) g_reporter(text.c_str());
}

// Runs once, through g_once. When Initialize fails, ready stays false and the once flag is spent,
// so later EnsureInitialized calls return -1 without loading again.
void StartModule() {
  g_module = ModuleState{};
  // Both live for the rest of the process: OpenSSL is never unloaded.
  g_module.mutex = new std::recursive_mutex;
  if (Initialize()) {
    g_module.ready = true;
    if (DebugLogEnabled(8)) DebugPrint("crypto::Initialize: Cryptography module ready\n");
  }
}

}  // namespace

bool Initialize() {
  if (g_module.library == nullptr) g_module.library = new OpenSslLibrary;
  OpenSslLibrary& library = *g_module.library;
  if (library.Load(OpenSslLibrary::Options{}, g_module.api)) return true;
  // Messages up to level 2 go to the startup reporter rather than the debug log, so a failed load
  // shows even with debugging off.
  for (const OpenSslLibrary::Message& m : library.messages()) {
    if (m.level <= 2) Report(m.text);
  }
  return false;
}

int EnsureInitialized() {
  CallOnce(&g_once, StartModule);
  if (g_module.ready) return 0;
  if (DebugLogEnabled(2)) DebugPrint("crypto::Initialize: Cryptography module initialization failed\n");
  return -1;
}

bool IsReady() { return g_module.ready; }

const OpenSslApi& Api() { return g_module.api; }

int RandomBytes(void* buffer, size_t count) {
  if (!g_module.ready) return -1;
  std::lock_guard<std::recursive_mutex> lock(*g_module.mutex);
  return g_module.api.RAND_bytes(static_cast<unsigned char*>(buffer), static_cast<int>(count)) == 1 ? 0 : -1;
}

void LogOpenSslErrors(const char* caller) {
  const OpenSslApi& a = g_module.api;
  if (a.ERR_get_error == nullptr) return;
  // The loop empties the queue even when logging is off. OpenSSL keeps errors per thread, and
  // leftovers would be blamed on a later, unrelated call or confuse SSL_get_error.
  for (unsigned long e = a.ERR_get_error(); e != 0; e = a.ERR_get_error()) {
    if (!DebugLogEnabled(2)) continue;
    char text[512];
    a.ERR_error_string_n(e, text, sizeof text);
    DebugPrint("%s: %s\n", caller, text);
  }
}

void LogVerifyError(OsslX509StoreCtx* context, const char* caller) {
  if (!DebugLogEnabled(2)) return;
  const OpenSslApi& a = g_module.api;
  // These three slots are optional, so each is tested before use; without them only the bare
  // failure is logged.
  if (a.X509_STORE_CTX_get_error && a.X509_STORE_CTX_get_error_depth && a.X509_verify_cert_error_string) {
    DebugPrint("%s: %s (depth %d)\n", caller,
               a.X509_verify_cert_error_string(a.X509_STORE_CTX_get_error(context)),
               a.X509_STORE_CTX_get_error_depth(context));
  } else {
    DebugPrint("%s: X509_verify_cert failed\n", caller);
  }
}

const char* ProviderName() { return "openssl"; }

void OverwriteSecret(void* buffer, size_t count, unsigned char fill) {
  // Writes through a volatile pointer count as observable, so the compiler must keep them even
  // when the buffer is about to die.
  volatile unsigned char* p = static_cast<volatile unsigned char*>(buffer);
  for (size_t i = 0; i < count; ++i) p[i] = fill;
}

void SetStartupReporter(StartupReporter reporter) { g_reporter = reporter; }

void ReportStartupProblem(const char* message) { Report(message); }

}  // namespace crypto
}  // namespace tarnsrv
