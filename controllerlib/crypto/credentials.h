// The credentials with which the process proves itself to the controller: the 128-byte
// record callers fill, and its processed form (secrets scrambled, certificates loaded).
#pragma once

#include <cstdint>

namespace tarnsrv {

namespace crypto {
class PublicKeyContext;
}

// Input types of a credentials record.
enum CredentialType : uint32_t {
  CREDENTIALS_DEFAULT = 0,
  CREDENTIALS_NONE = 1,
  CREDENTIALS_SYSTEM_SERVICE = 2,
  CREDENTIALS_STORED = 3,
  CREDENTIALS_USER_PLAIN = 4,
  CREDENTIALS_USER_ENCODED = 5,
  CREDENTIALS_CERTIFICATE = 6,
  CREDENTIALS_SMART_CARD = 7,
  CREDENTIALS_PUBLIC_KEY = 8,
  CREDENTIALS_SESSION_TOKEN = 9,
};

// Types of the processed form.
enum ProcessedCredentialType : uint32_t {
  PROCESSED_NOTHING = 0,
  PROCESSED_NO_LOGIN = 1,
  PROCESSED_SYSTEM_SERVICE = 2,
  PROCESSED_STORED = 3,
  PROCESSED_USER = 5,
  PROCESSED_KEY_CONTEXT = 8,
  PROCESSED_SESSION_TOKEN = 9,
};

constexpr unsigned kMaxSessionTokenLength = 96;

struct CredentialSlots {
  union {
    const char* userName;               // types 4, 5 (scrambled in the processed form)
    const char* storedCertificate;      // type 6
    crypto::PublicKeyContext* context;  // type 8
  };
  union {
    const char* password;        // types 4, 5 (scrambled in the processed form)
    const char* pfxFile;         // type 6
    uint32_t callerOwnsContext;  // processed type 8: 1 when the context is the caller's
  };
  const char* certificateFile;  // type 6
  const char* keyFile;          // type 6
  const char* keyPassword;      // type 6, for the PFX file or the private key
  uint32_t keyPasswordScrambled;
  const void* pfxData;
  uint64_t pfxLength;
  const void* certificateData;
  uint64_t certificateLength;
  const void* keyData;
  uint64_t keyLength;
};

// Zero it before use; release it with ReleaseCredentials (processed form) or WipeMemory.
struct Credentials {
  uint32_t type;
  uint32_t tokenLength;
  union {
    CredentialSlots slots;
    char token[120];  // session-token type: at most 96 characters and a NUL
  };
};
static_assert(sizeof(Credentials) == 128, "the credentials record is 128 bytes");

// Processes a caller's record into *out (zeroed first; released again on failure): 0,
// -2 invalid parameter or certificate parameters, -4 not supported, -8 unusable
// certificate, -31 cancelled. The caller's texts are copied.
int ProcessCredentials(const Credentials* in, Credentials* out);
// Frees what a processed record owns and wipes all 128 bytes.
void ReleaseCredentials(Credentials* record);
// Credential switches from a command line (not used by the system); the recognised
// switches and their values are taken out of the argument vector.
int ParseCredentials(Credentials* record, int* argc, char*** argv, uint32_t flags);
int LoadCredentialsFromFile(Credentials* record, const char* path);
int SaveCredentialsToFile(const Credentials* record, const char* path);

// A library status as the errno value of the channel-level entry points.
int HchanSec_MapStatus(int status);
int HchanLoadCredentials(Credentials* record, const char* path);
int HchanSaveCredentials(const Credentials* record, const char* path);
void HchanReleaseCredentials(Credentials* record);

}  // namespace tarnsrv
