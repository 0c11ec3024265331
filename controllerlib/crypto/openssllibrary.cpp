// Finds libssl on the host, loads it and resolves the entry-point table, so the library
// can use OpenSSL 1.0, 1.1 or 3.x without linking any of them.
#include "crypto/openssllibrary.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "support/debuglog.h"

namespace tarnsrv {
namespace crypto {

namespace {

struct Entry {
  bool optional;
  const char* name;
  const char* alternate;
  void* address;
};

// dlsym answers void*; the slots are typed function pointers of the same size.
template <typename Fn>
void Store(Fn& slot, void* address) {
  // The copy below is only sound while both pointer kinds have the same size, so a platform where
  // they differ stops the build here.
  static_assert(sizeof(Fn) == sizeof(void*), "function pointers must fit a data pointer");
  std::memcpy(&slot, &address, sizeof(void*));
}

// Tries alternate only when name does not resolve, so one slot can serve a function known under
// two names. Null means that neither was found.
void* Lookup(void* handle, const char* name, const char* alternate) {
  void* address = dlsym(handle, name);
  if (address == nullptr && alternate != nullptr) address = dlsym(handle, alternate);
  return address;
}

// A popen stream must end in pclose, which also waits for the shell.
struct PipeCloser {
  void operator()(FILE* f) const { pclose(f); }
};

}  // namespace

OpenSslLibrary::~OpenSslLibrary() {
  // handle_ stays set when Load fails after opening a library, so that library is closed here and
  // not in Load.
  if (handle_ != nullptr && !started_) dlclose(handle_);
}

// Keeps every message in messages_ whatever the debug level; only the printing depends on it. Text
// beyond 1023 characters is cut, so a very long path can be logged shortened while path_ holds it
// whole.
void OpenSslLibrary::Note(int level, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  messages_.push_back({level, text});
  if (DebugLogEnabled(level)) DebugPrint("%s", text);
}

void* OpenSslLibrary::OpenPrimary(const std::string& name) {
  void* handle = dlopen(name.c_str(), RTLD_LAZY);
  if (handle != nullptr) path_ = name;
  return handle;
}

// Takes the first listed path that both loads and passes the symbol probe, so the order of the
// command's output decides which version wins.
void* OpenSslLibrary::SearchLinkerCache(const std::string& command) {
  Note(10, "crypto::Initialize: Attempting to locate OpenSSL shared library\n");
  std::unique_ptr<FILE, PipeCloser> pipe(popen(command.c_str(), "r"));
  if (!pipe) {
    Note(2, "crypto::Initialize: Can't load the OpenSSL shared library\n");
    return nullptr;
  }
  char line[4096];
  while (fgets(line, sizeof line, pipe.get()) != nullptr) {
    line[strcspn(line, "\r\n")] = '\0';
    if (line[0] == '\0') continue;
    Note(10, "crypto::Initialize: Checking %s\n", line);
    void* handle = dlopen(line, RTLD_LAZY);
    if (handle == nullptr) {
      Note(10, "crypto::Initialize: Invalid file\n");
      continue;
    }
    // dlsym on a handle also searches the libraries it depends on, so the probe finds RAND_bytes
    // in libcrypto although the candidate is libssl.
    if (dlsym(handle, "RAND_bytes") != nullptr) {
      Note(10, "crypto::Initialize: Found OpenSSL shared library\n");
      path_ = line;
      return handle;
    }
    Note(10, "crypto::Initialize: Incorrect library\n");
    dlclose(handle);
  }
  Note(2, "crypto::Initialize: Can't load the OpenSSL shared library\n");
  return nullptr;
}

std::vector<const char*> OpenSslLibrary::Resolve(OpenSslApi& api) {
  std::vector<const char*> missing;
// Expands once per table row and reads the local named optional from the block around it, which
// lets one body serve both tables. Null addresses are stored too, because CheckPairs and Start
// test slots to choose between calls.
#define QUILL_OPENSSL_RESOLVE(name, alternate, ret, params)        \
  {                                                                \
    void* address = Lookup(handle_, #name, alternate);             \
    Store(api.name, address);                                      \
    if (address == nullptr && !optional) missing.push_back(#name); \
  }
  {
    const bool optional = false;
    QUILL_OPENSSL_REQUIRED(QUILL_OPENSSL_RESOLVE)
    (void)optional;
  }
  {
    const bool optional = true;
    QUILL_OPENSSL_OPTIONAL(QUILL_OPENSSL_RESOLVE)
    (void)optional;
  }
#undef QUILL_OPENSSL_RESOLVE
  return missing;
}

// A row needs one complete family, since an object must be released by the family that made it:
// HMAC_CTX_new with only HMAC_CTX_cleanup fails. The loop runs on after a gap, so every incomplete
// row is logged.
bool OpenSslLibrary::CheckPairs(const OpenSslApi& a) {
  struct Pair {
    bool present;
    const char* message;
  };
  const Pair pairs[] = {
      {a.OPENSSL_init_ssl || (a.SSL_library_init && a.SSL_load_error_strings),
       "crypto::Initialize: Must have OPENSSL_init_ssl or SSL_library_init\n"},
      {(a.EVP_MD_CTX_new && a.EVP_MD_CTX_free) || (a.EVP_MD_CTX_create && a.EVP_MD_CTX_destroy),
       "crypto::Initialize: Must have EVP_MD_CTX new/free or create/destroy\n"},
      {(a.HMAC_CTX_new && a.HMAC_CTX_free) || (a.HMAC_CTX_init && a.HMAC_CTX_cleanup),
       "crypto::Initialize: Must have HMAC_CTX new/free or init/cleanup\n"},
      {(a.EVP_CIPHER_CTX_new && a.EVP_CIPHER_CTX_free) || (a.EVP_CIPHER_CTX_init && a.EVP_CIPHER_CTX_cleanup),
       "crypto::Initialize: Must have EVP_CIPHER_CTX new/free or init/cleanup\n"},
      {a.TLS_client_method || a.SSLv23_client_method,
       "crypto::Initialize: Must have TLS_client_method or SSLv23_client_method\n"},
  };
  bool complete = true;
  for (const Pair& p : pairs) {
    if (p.present) continue;
    Note(2, "%s", p.message);
    complete = false;
  }
  return complete;
}

// Relies on CheckPairs having passed: without OPENSSL_init_ssl, both older calls in the else
// branch are known to be set.
void OpenSslLibrary::Start(const OpenSslApi& a) {
  if (a.OPENSSL_init_ssl) {
    a.OPENSSL_init_ssl(ossl::kInitLoadStrings, nullptr);
  } else {
    a.SSL_library_init();
    a.SSL_load_error_strings();
  }
  if (a.OPENSSL_config) a.OPENSSL_config(nullptr);

  if (a.OPENSSL_add_all_algorithms_conf) {
    a.OPENSSL_add_all_algorithms_conf();
  } else if (a.OPENSSL_add_all_algorithms_noconf) {
    a.OPENSSL_add_all_algorithms_noconf();
  } else if (a.EVP_add_cipher) {
    a.EVP_add_cipher(a.EVP_des_cbc());
    a.EVP_add_cipher(a.EVP_des_ede_cbc());
    a.EVP_add_cipher(a.EVP_des_ede3_cbc());
    a.EVP_add_cipher(a.EVP_aes_256_cbc());
    a.EVP_add_cipher(a.EVP_aes_256_gcm());
    if (a.EVP_add_digest) {
      a.EVP_add_digest(a.EVP_md5());
      a.EVP_add_digest(a.EVP_sha1());
      a.EVP_add_digest(a.EVP_sha256());
      a.EVP_add_digest(a.EVP_sha384());
      a.EVP_add_digest(a.EVP_sha512());
    }
  }
}

// Opens, resolves, checks and starts, in that order. The table is cleared first and again when
// something needed is absent, so a false return leaves no slot pointing into a library that the
// destructor will close.
bool OpenSslLibrary::Load(const Options& options, OpenSslApi& api) {
  api = OpenSslApi{};
  handle_ = OpenPrimary(options.primaryName);
  if (handle_ == nullptr) handle_ = SearchLinkerCache(options.searchCommand);
  if (handle_ == nullptr) return false;

  const std::vector<const char*> missing = Resolve(api);
  const char* version = nullptr;
  if (api.OpenSSL_version) {
    version = api.OpenSSL_version(0);
  } else if (api.SSLeay_version) {
    version = api.SSLeay_version(0);
  }
  if (version != nullptr) Note(8, "crypto::Initialize: Using %s\n", version);
  for (const char* name : missing) Note(2, "crypto::Initialize: Can't import %s\n", name);
  bool complete = missing.empty();
  // Pairs are checked even after a missing name, so one run reports every gap.
  complete = CheckPairs(api) && complete;
  if (!complete) {
    api = OpenSslApi{};
    return false;
  }
  Start(api);
  // From here on the destructor leaves the library loaded.
  started_ = true;
  return true;
}

}  // namespace crypto
}  // namespace tarnsrv
