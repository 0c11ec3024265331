// The credentials with which the process proves itself to the controller: the 128-byte
// record callers fill, and its processed form (secrets scrambled, certificates loaded).
#include "crypto/credentials.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "crypto/publickeycontext.h"
#include "support/charstring.h"
#include "support/debuglog.h"
#include "support/filebuffer.h"
#include "support/memory.h"
#include "support/secret.h"
#include "support/status.h"
#include "support/textfile.h"

namespace tarnsrv {

namespace {

// Gathers login credentials from a file or from command-line switches, saves them, and turns them
// into the processed form. ParseCredentials matches switches against a table and lets Apply fill a
// Credentials record, whose type says which of its slots count; ProcessCredentials then builds a
// second record with scrambled secrets or a loaded key context. ReleaseCredentials goes by the
// same type field, so the type must be right before it runs. The Hchan functions wrap loading and
// saving and turn the internal status into an error number.
void Trace(const char* text) {
  if (DebugLogEnabled(DEBUG_ERROR)) DebugPrint("%s", text);
}

// An empty string counts as not given, so LoadCertificate passes over it to the next form.
bool Given(const char* text) { return text != nullptr && text[0] != '\0'; }
bool Given(const void* data, uint64_t length) { return data != nullptr && length != 0; }

// Reads a whole file; false when it cannot be read.
bool ReadFile(const char* path, FileBuffer& buffer) { return buffer.Load(path); }

// Fills a new context from the first certificate form the record gives.
int LoadCertificate(const CredentialSlots& in, crypto::PublicKeyContext& ctx) {
  using crypto::kFormatDetect;
  // 1. A stored certificate looked up by name: not available on this host.
  if (Given(in.storedCertificate)) return ctx.ImportStoredCertificate(in.storedCertificate);
  // 2. and 3. PKCS #12 from a file or from memory.
  if (Given(in.pfxFile)) {
    // The file bytes live only in this local buffer, so the import has to finish with them before
    // the function returns.
    FileBuffer pfx("rb");
    if (!ReadFile(in.pfxFile, pfx)) return STATUS_GENERAL_FAILURE;
    return ctx.ImportPFX(pfx.data, pfx.length, in.keyPassword, kFormatDetect);
  }
  if (Given(in.pfxData, in.pfxLength)) {
    return ctx.ImportPFX(in.pfxData, in.pfxLength, in.keyPassword, kFormatDetect);
  }
  // 4. and 5. A certificate and a private key, from files or from memory.
  if (Given(in.certificateFile) && Given(in.keyFile)) {
    // This form needs both files; a certificate file without a key file falls through to the
    // in-memory pair below. The certificate is imported first, and a failure there means the key
    // file is not even read.
    FileBuffer cert("rb"), key("rb");
    if (!ReadFile(in.certificateFile, cert)) return STATUS_GENERAL_FAILURE;
    int status = ctx.ImportCertificate(cert.data, cert.length, kFormatDetect);
    if (status != STATUS_SUCCESS) return status;
    if (!ReadFile(in.keyFile, key)) return STATUS_GENERAL_FAILURE;
    status = ctx.ImportPrivateKey(key.data, key.length, in.keyPassword, kFormatDetect);
    // Clears the key file's bytes whether or not the import succeeded, before the buffer goes
    // away.
    WipeMemory(key.data, key.length);
    return status;
  }
  if (Given(in.certificateData, in.certificateLength) && Given(in.keyData, in.keyLength)) {
    const int status = ctx.ImportCertificate(in.certificateData, in.certificateLength, kFormatDetect);
    if (status != STATUS_SUCCESS) return status;
    return ctx.ImportPrivateKey(in.keyData, in.keyLength, in.keyPassword, kFormatDetect);
  }
  // 6. Nothing usable.
  return STATUS_INVALID_PARAMETER;
}

// Loads the certificate and key into a context that the output record owns. On failure the output
// is released and wiped, and the status is narrowed: a bad parameter and an unsupported form pass
// through, while the rest, such as an unreadable file or a failed import, become
// STATUS_ACCESS_DENIED.
int ProcessCertificate(const Credentials* in, Credentials* out) {
  // The type, context and ownership flag are set before loading, because ReleaseCredentials needs
  // all three to delete the context after a failure.
  out->type = PROCESSED_KEY_CONTEXT;
  out->slots.context = new crypto::PublicKeyContext;
  out->slots.callerOwnsContext = 0;
  const int status = LoadCertificate(in->slots, *out->slots.context);
  if (status == STATUS_SUCCESS) return status;
  ReleaseCredentials(out);
  if (status == STATUS_INVALID_PARAMETER) {
    Trace("ProcessCredentials: Invalid certificate parameters\n");
    return status;
  }
  if (status == STATUS_NOT_SUPPORTED) {
    Trace("ProcessCredentials: Stored certificates are not supported\n");
    return status;
  }
  Trace("ProcessCredentials: Failed to use certificate\n");
  return STATUS_ACCESS_DENIED;
}

}  // namespace

// Builds the processed record from the caller's one. The output is wiped before the input is read,
// so the two must be different records, and whatever the output held before must already have been
// released, or its pointers are lost.
int ProcessCredentials(const Credentials* in, Credentials* out) {
  if (out == nullptr) return STATUS_INVALID_PARAMETER;
  WipeMemory(out, sizeof *out);
  // Types above the session token are refused here, which leaves only the known ones for the
  // switch below.
  if (in == nullptr || in->type > CREDENTIALS_SESSION_TOKEN) return STATUS_INVALID_PARAMETER;
  switch (in->type) {
    case CREDENTIALS_DEFAULT:
    case CREDENTIALS_NONE:
      out->type = PROCESSED_NO_LOGIN;
      return STATUS_SUCCESS;
    case CREDENTIALS_SYSTEM_SERVICE:
    case CREDENTIALS_STORED:
      out->type = in->type;
      return STATUS_NOT_SUPPORTED;
    case CREDENTIALS_USER_PLAIN:
    case CREDENTIALS_USER_ENCODED:
      if (in->slots.userName == nullptr || in->slots.password == nullptr) {
        Trace("ProcessCredentials: Missing user name or password\n");
        return STATUS_INVALID_PARAMETER;
      }
      out->type = PROCESSED_USER;
      // Plain texts are scrambled and encoded ones copied as they are, so the output holds the
      // encoded form either way and has its own copies.
      if (in->type == CREDENTIALS_USER_PLAIN) {
        out->slots.userName = ScrambleSecret(in->slots.userName);
        out->slots.password = ScrambleSecret(in->slots.password);
      } else {
        out->slots.userName = DuplicateString(in->slots.userName);
        out->slots.password = DuplicateString(in->slots.password);
      }
      return STATUS_SUCCESS;
    case CREDENTIALS_CERTIFICATE:
      return ProcessCertificate(in, out);
    case CREDENTIALS_SMART_CARD:
      Trace("ProcessCredentials: Smart cards are not supported\n");
      return STATUS_NOT_SUPPORTED;
    case CREDENTIALS_PUBLIC_KEY:
      if (in->slots.context == nullptr) return STATUS_INVALID_PARAMETER;
      out->type = PROCESSED_KEY_CONTEXT;
      // The context is borrowed, not copied: the flag stops ReleaseCredentials from deleting it,
      // and the caller must keep it alive while the processed record is in use.
      out->slots.context = in->slots.context;
      out->slots.callerOwnsContext = 1;
      return STATUS_SUCCESS;
    default:  // session token
      std::memcpy(out, in, sizeof *out);
      return STATUS_SUCCESS;
  }
}

// Frees what the type says the record owns, then zeroes the record, so a second call finds no
// pointers left to free. The record's own memory stays with the caller. It must have been
// initialised, since its type and pointers are read here.
void ReleaseCredentials(Credentials* record) {
  if (record == nullptr) return;
  if (record->type == CREDENTIALS_USER_PLAIN || record->type == CREDENTIALS_USER_ENCODED) {
    FreeSecret(const_cast<char*>(record->slots.userName));
    FreeSecret(const_cast<char*>(record->slots.password));
  } else if (record->type == PROCESSED_KEY_CONTEXT && record->slots.callerOwnsContext == 0) {
    delete record->slots.context;
  }
  WipeMemory(record, sizeof *record);
}

// Looks the status up in a short table. A status not listed gives 5, so an unreadable credential
// file (STATUS_GENERAL_FAILURE) ends as 5, while one without a password (STATUS_INVALID_DATA) ends
// as 71.
int HchanSec_MapStatus(int status) {
  struct Entry {
    int status;
    int error;
  };
  static const Entry kTable[] = {
      {STATUS_SUCCESS, 0},
      {STATUS_CANCELED, 84},
      {STATUS_INVALID_DATA, 71},
      {STATUS_CONFLICTING_OPTIONS, 71},
      {STATUS_MISSING_PARAMETER, 22},
      {STATUS_INVALID_PARAMETER, 22},
      {STATUS_NOT_SUPPORTED, 95},
      {STATUS_ACCESS_DENIED, 13},
  };
  for (const Entry& e : kTable) {
    if (e.status == status) return e.error;
  }
  return 5;
}

// ---- the credential file ----

namespace {

void StoreText(const char** slot, const char* value) {
  // The old text is freed before the new one is copied, so a repeated switch or file line replaces
  // the earlier value. The new value must therefore not point into the slot's old text.
  FreeSecret(const_cast<char*>(*slot));
  *slot = DuplicateString(value);
}

}  // namespace

// Reads name=value lines into a user record. Names are matched without regard to case, unknown
// names and lines that do not split are ignored, and the last of several equal names wins.
int LoadCredentialsFromFile(Credentials* record, const char* path) {
  TextFile file;
  // The load is tried before the release below, so an unreadable file leaves the caller's record
  // as it was.
  if (record == nullptr || path == nullptr || !file.Load(path)) return STATUS_GENERAL_FAILURE;
  // Frees and clears the earlier contents, which is why the record has to be initialised before
  // the first load.
  ReleaseCredentials(record);
  record->type = CREDENTIALS_USER_PLAIN;
  while (char* line = file.NextLine()) {
    // This pointer only tests for blank and comment lines; the split below works on the whole
    // line.
    const char* p = line;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '\0' || *p == '#' || *p == ';') continue;
    char* name = nullptr;
    char* value = nullptr;
    if (!SplitKeyValue(line, &name, &value, '=')) continue;
    // The format only labels the record, since the texts are stored as read, so this line may
    // stand before or after the user and password. An unknown format leaves the type unchanged.
    if (strcasecmp(name, "credfmt") == 0) {
      if (strcasecmp(value, "plain") == 0) record->type = CREDENTIALS_USER_PLAIN;
      if (strcasecmp(value, "encoded") == 0) record->type = CREDENTIALS_USER_ENCODED;
    } else if (strcasecmp(name, "user") == 0) {
      StoreText(&record->slots.userName, value);
    } else if (strcasecmp(name, "password") == 0) {
      StoreText(&record->slots.password, value);
    }
    WipeMemory(line, std::strlen(line));
  }
  // Both names must appear in the file. A half-filled record is released, so the caller gets an
  // empty one with the error.
  if (record->slots.userName == nullptr || record->slots.password == nullptr) {
    ReleaseCredentials(record);
    return STATUS_INVALID_DATA;
  }
  return STATUS_SUCCESS;
}

namespace {

// Writes a new file beside path and renames it over path: the file is owner-only on every
// save (an earlier file of a wider mode, or a link planted at the name, is replaced, not
// written through), and a failed write leaves the earlier file whole.
int WriteOwnerOnly(const char* path, const char* data, size_t length) {
  if (path == nullptr || *path == '\0') return STATUS_GENERAL_FAILURE;
  // The temporary name lies in the target's directory, so the rename stays on one file system and
  // swaps the file in a single step. mkostemp replaces the six X characters in place, hence the
  // writable string.
  std::string temporary = std::string(path) + ".XXXXXX";
  const int fd = mkostemp(&temporary[0], O_CLOEXEC);  // made 0600
  if (fd < 0) return STATUS_GENERAL_FAILURE;
  // A short write counts as a failure. The data is synced before the rename, so the final name
  // does not come to point at contents that have not reached the disk.
  bool written = write(fd, data, length) == static_cast<ssize_t>(length) && fsync(fd) == 0;
  // The close runs even after a failed write, and its own error also stops the rename.
  if (close(fd) != 0) written = false;
  // A failed write skips the rename, and either failure removes the temporary file.
  if (!written || rename(temporary.c_str(), path) != 0) {
    unlink(temporary.c_str());
    return STATUS_GENERAL_FAILURE;
  }
  return STATUS_SUCCESS;
}

}  // namespace

// Writes a user record, always in encoded form: plain texts are scrambled into temporary copies
// and encoded ones are written as they stand. The record is not changed, and loading the file back
// gives an encoded record even if this one was plain.
int SaveCredentialsToFile(const Credentials* record, const char* path) {
  if (record == nullptr ||
      (record->type != CREDENTIALS_USER_PLAIN && record->type != CREDENTIALS_USER_ENCODED)) {
    return STATUS_INVALID_DATA;
  }
  const bool plain = record->type == CREDENTIALS_USER_PLAIN;
  // Both pointers stay null for an encoded record, and the FreeSecret calls below run in either
  // case.
  char* user = plain ? ScrambleSecret(record->slots.userName) : nullptr;
  char* password = plain ? ScrambleSecret(record->slots.password) : nullptr;
  CharString text("# Management processor credentials\ncredfmt=encoded\nuser=");
  text.Append(plain ? user : record->slots.userName);
  text.Append("\npassword=");
  text.Append(plain ? password : record->slots.password);
  text.Append("\n");
  FreeSecret(user);
  FreeSecret(password);
  const int status = WriteOwnerOnly(path, text.data, text.length);
  // The status is already held, so the text is wiped after a failed write as well.
  WipeMemory(text.data, text.length);
  return status;
}

int HchanLoadCredentials(Credentials* record, const char* path) {
  return HchanSec_MapStatus(LoadCredentialsFromFile(record, path));
}

int HchanSaveCredentials(const Credentials* record, const char* path) {
  return HchanSec_MapStatus(SaveCredentialsToFile(record, path));
}

void HchanReleaseCredentials(Credentials* record) { ReleaseCredentials(record); }

// ---- command-line switches ----

namespace {

// What a switch does, apart from its spelling: several names in kSwitches share one action, and
// Apply has a case for each action.
enum class Action {
  User,
  Password,
  CertFile,
  KeyFile,
  Pfx,
  NamedCert,
  KeyPassword,
  SmartCard,
  Token,
  CredFile,
  CredFmt,
  Enc,
  NoSec
};

// One spelling of a switch, stored without its dashes, and the flag bit with which a caller can
// turn it off.
struct SwitchName {
  const char* name;
  uint32_t offFlag;  // 0: always recognised
  Action action;
};

// Shares the flags word with the offFlag bits, which start at 0x2, so the two do not collide.
constexpr uint32_t kNoSingleDash = 0x1;

// The names under one action can have different bits: flags 0x2 turns off U and P but leaves USER,
// PW and the names with offFlag 0.
const SwitchName kSwitches[] = {
    {"U", 0x2, Action::User},
    {"USER", 0x4, Action::User},
    {"MIRAUSER", 0, Action::User},
    {"BMCUSER", 0, Action::User},
    {"P", 0x2, Action::Password},
    {"PW", 0x8, Action::Password},
    {"MIRAPW", 0, Action::Password},
    {"BMCPW", 0, Action::Password},
    {"CERT", 0x10, Action::CertFile},
    {"CERTFILE", 0x10, Action::CertFile},
    {"MIRACERT", 0, Action::CertFile},
    {"BMCCERT", 0, Action::CertFile},
    {"KEY", 0x20, Action::KeyFile},
    {"MIRAKEY", 0, Action::KeyFile},
    {"BMCKEY", 0, Action::KeyFile},
    {"PFX", 0x40, Action::Pfx},
    {"MIRAPFX", 0, Action::Pfx},
    {"BMCPFX", 0, Action::Pfx},
    {"NC", 0x80, Action::NamedCert},
    {"NAMEDCERT", 0x80, Action::NamedCert},
    {"KP", 0x100, Action::KeyPassword},
    {"MIRAKP", 0, Action::KeyPassword},
    {"BMCKP", 0, Action::KeyPassword},
    {"CAC", 0x200, Action::SmartCard},
    {"SMARTCARD", 0x200, Action::SmartCard},
    {"ST", 0x400, Action::Token},
    {"AUTHTOKEN", 0x400, Action::Token},
    {"SESSIONTOKEN", 0x400, Action::Token},
    {"C", 0x800, Action::CredFile},
    {"CREDFILE", 0x800, Action::CredFile},
    {"MIRACRED", 0, Action::CredFile},
    {"BMCCRED", 0, Action::CredFile},
    {"CREDFMT", 0, Action::CredFmt},
    {"MIRACREDFMT", 0, Action::CredFmt},
    {"BMCCREDFMT", 0, Action::CredFmt},
    {"ENC", 0x1000, Action::Enc},
    {"NOSEC", 0x2000, Action::NoSec},
};

bool TakesValue(Action a) { return a != Action::SmartCard && a != Action::Enc && a != Action::NoSec; }
// Values that ParseCredentials overwrites in the argument text once they are used; the user name
// is treated like the passwords.
bool IsSecret(Action a) {
  return a == Action::User || a == Action::Password || a == Action::KeyPassword || a == Action::Token;
}

// Finds the table entry for an argument, or null when it is to be kept as an ordinary one. Two
// dashes are always accepted and a single dash unless flags forbid it, so --user and -USER give
// the same entry. A lone - or -- matches nothing.
const SwitchName* FindSwitch(const char* arg, uint32_t flags) {
  const char* name = nullptr;
  if (arg[0] == '-' && arg[1] == '-') {
    name = arg + 2;
  } else if (arg[0] == '-' && arg[1] != '\0' && (flags & kNoSingleDash) == 0) {
    name = arg + 1;
  }
  if (name == nullptr) return nullptr;
  for (const SwitchName& s : kSwitches) {
    if (s.offFlag != 0 && (flags & s.offFlag) != 0) continue;
    if (strcasecmp(name, s.name) == 0) return &s;
  }
  return nullptr;
}

// A switch that sets a type fails when the record already holds a different one.
bool SetType(Credentials* r, uint32_t type) {
  // Plain and encoded user records count as one type, and the one already held stays: a plain
  // --user on an encoded record succeeds and leaves it encoded.
  const bool user = type == CREDENTIALS_USER_PLAIN || type == CREDENTIALS_USER_ENCODED;
  const bool held =
      r->type == type || (user && (r->type == CREDENTIALS_USER_PLAIN || r->type == CREDENTIALS_USER_ENCODED));
  if (r->type != CREDENTIALS_DEFAULT && !held) {
    Trace("ParseCredentials: Conflicting credential types\n");
    return false;
  }
  if (!held) r->type = type;
  return true;
}

// Keeps the length and the terminator, so the argument remains a valid string of X characters.
void Overwrite(char* text) {
  for (; *text != '\0'; ++text) *text = 'X';
}

// Carries out one switch on the record. The encoded flag lives in ParseCredentials and lasts
// across switches, so an earlier --enc affects later values. The value is null for the actions
// that TakesValue excludes, and their cases do not touch it.
int Apply(Credentials* r, Action action, char* value, bool* encoded, bool* plainChosen) {
  CredentialSlots& s = r->slots;
  const uint32_t userType = *encoded ? CREDENTIALS_USER_ENCODED : CREDENTIALS_USER_PLAIN;
  switch (action) {
    case Action::User:
    case Action::Password:
      if (!SetType(r, userType)) return STATUS_CONFLICTING_OPTIONS;
      StoreText(action == Action::User ? &s.userName : &s.password, value);
      return STATUS_SUCCESS;
    case Action::CertFile:
    case Action::KeyFile:
    case Action::Pfx:
    case Action::NamedCert:
    case Action::KeyPassword: {
      if (!SetType(r, CREDENTIALS_CERTIFICATE)) return STATUS_CONFLICTING_OPTIONS;
      const char** slot = action == Action::CertFile    ? &s.certificateFile
                          : action == Action::KeyFile   ? &s.keyFile
                          : action == Action::Pfx       ? &s.pfxFile
                          : action == Action::NamedCert ? &s.storedCertificate
                                                        : &s.keyPassword;
      StoreText(slot, value);
      // Covers --enc given before the key password; the Enc case covers the opposite order.
      if (action == Action::KeyPassword && *encoded) s.keyPasswordScrambled = 1;
      return STATUS_SUCCESS;
    }
    case Action::SmartCard:
      return SetType(r, CREDENTIALS_SMART_CARD) ? STATUS_SUCCESS : STATUS_CONFLICTING_OPTIONS;
    case Action::Token: {
      const size_t n = std::strlen(value);
      // Checked before SetType, so a token that is too long leaves the record unchanged. A length
      // equal to the limit is accepted.
      if (n > kMaxSessionTokenLength) return STATUS_INVALID_PARAMETER;
      if (!SetType(r, CREDENTIALS_SESSION_TOKEN)) return STATUS_CONFLICTING_OPTIONS;
      // Clears the whole field first, so a shorter second token leaves no tail of the first.
      std::memset(r->token, 0, sizeof r->token);
      std::memcpy(r->token, value, n);
      r->tokenLength = static_cast<uint32_t>(n);
      return STATUS_SUCCESS;
    }
    case Action::CredFile:
      return LoadCredentialsFromFile(r, value);
    case Action::CredFmt:
      if (strcasecmp(value, "plain") == 0) {
        if (*encoded) return STATUS_CONFLICTING_OPTIONS;
        *plainChosen = true;
        return STATUS_SUCCESS;
      }
      if (strcasecmp(value, "encoded") != 0) return STATUS_INVALID_PARAMETER;
      [[fallthrough]];
    case Action::Enc:
      *encoded = true;
      // Relabels values stored before this switch, so --user x --enc and --enc --user x both end
      // as an encoded record.
      if (r->type == CREDENTIALS_USER_PLAIN) r->type = CREDENTIALS_USER_ENCODED;
      if (r->type == CREDENTIALS_CERTIFICATE) s.keyPasswordScrambled = 1;
      return STATUS_SUCCESS;
    case Action::NoSec:
      // Accepted only while no type is set. Afterwards a user, certificate, smart card or token
      // switch fails in SetType, because the type is no longer the default.
      if (r->type != CREDENTIALS_DEFAULT) return STATUS_CONFLICTING_OPTIONS;
      r->type = CREDENTIALS_NONE;
      return STATUS_SUCCESS;
  }
  return STATUS_INVALID_PARAMETER;
}

}  // namespace

// Takes the credential switches out of the argument list and stores them in the record. The
// caller's argc and argv are replaced by a new array of the other arguments in their old order;
// after an error it holds only those kept before the parse stopped. The strings themselves are
// still the caller's originals.
int ParseCredentials(Credentials* record, int* argc, char*** argv, uint32_t flags) {
  if (record == nullptr || argc == nullptr || argv == nullptr || *argv == nullptr) {
    return STATUS_INVALID_PARAMETER;
  }
  const int count = *argc;
  char** args = *argv;
  // The extra zeroed entry keeps the new list null-terminated, as argv must be, even when nothing
  // is removed.
  char** kept = static_cast<char**>(AllocateZeroedMemory(static_cast<size_t>(count) + 1, sizeof(char*)));
  int keptCount = 0;
  if (count > 0) kept[keptCount++] = args[0];
  bool encoded = false, plainChosen = false;
  int status = STATUS_SUCCESS;
  for (int i = 1; i < count && status == STATUS_SUCCESS; ++i) {
    const SwitchName* sw = FindSwitch(args[i], flags);
    if (sw == nullptr) {
      kept[keptCount++] = args[i];
      continue;
    }
    char* value = nullptr;
    if (TakesValue(sw->action)) {
      // A switch that needs a value but stands last ends the parse.
      if (i + 1 >= count) {
        status = STATUS_MISSING_PARAMETER;
        break;
      }
      // The next argument is taken as the value whatever it looks like, so in --user --pw the text
      // --pw becomes the user name.
      value = args[++i];
    }
    status = Apply(record, sw->action, value, &encoded, &plainChosen);
    // Runs after Apply has stored its own copy, and also when Apply failed. Writing over the
    // original argument text keeps the secret out of later process listings.
    if (value != nullptr && IsSecret(sw->action)) Overwrite(value);
  }
  // Done after the loop because the switches may come in any order, so a combination can be judged
  // only once all have been seen.
  if (status == STATUS_SUCCESS && record->type == CREDENTIALS_CERTIFICATE) {
    const CredentialSlots& s = record->slots;
    const int sources = (s.certificateFile != nullptr) + (s.keyFile != nullptr) + (s.pfxFile != nullptr) +
                        (s.storedCertificate != nullptr);
    const bool exclusive = s.pfxFile != nullptr || s.storedCertificate != nullptr;
    // A PFX file or a named certificate must be the only source, and a certificate file needs its
    // key file. So --pfx with --key counts 2 sources and conflicts, --cert with --key also counts
    // 2 but passes, and --cert alone fails.
    if ((exclusive && sources > 1) || (s.certificateFile != nullptr && s.keyFile == nullptr)) {
      Trace("ParseCredentials: Conflicting certificate options\n");
      status = STATUS_CONFLICTING_OPTIONS;
    }
  }
  (void)plainChosen;
  *argc = keptCount;
  *argv = kept;
  return status;
}

}  // namespace tarnsrv
