// Credentials records: processing into the in-memory form, the credential file and the
// command-line switches.
#include "crypto/credentials.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/cryptomodule.h"
#include "crypto/publickeycontext.h"
#include "support/memory.h"
#include "support/secret.h"
#include "support/status.h"
#include "testhostroot.h"
#include "testpki.h"

using namespace tarnsrv;

namespace {

// Looks at every byte of the record, padding included. A release or a failed call passes only if
// the whole record was cleared, not just the pointers it used.
bool IsZero(const Credentials& c) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(&c);
  for (size_t i = 0; i < sizeof c; ++i)
    if (p[i] != 0) return false;
  return true;
}

// Turns a scrambled text into a std::string and frees the plain copy. A null result becomes
// "(null)", which fails the comparison instead of building a string from a null pointer.
std::string Unscrambled(const char* scrambled) {
  char* plain = UnscrambleSecret(scrambled);
  std::string s = plain ? plain : "(null)";
  FreeSecret(plain);
  return s;
}

// Zeroes the whole record before setting the type, so slots that a test does not fill are null and
// byte comparisons of records are meaningful.
Credentials Record(uint32_t type) {
  Credentials c;
  std::memset(&c, 0, sizeof c);
  c.type = type;
  return c;
}

// Frees the texts ParseCredentials copied into a record.
void FreeParsed(Credentials& c) {
  // A parsed certificate record owns up to five separate texts, which are freed here one by one.
  // The pointers must be read before the wipe clears them.
  if (c.type == CREDENTIALS_CERTIFICATE) {
    for (const char* p : {c.slots.storedCertificate, c.slots.pfxFile, c.slots.certificateFile,
                          c.slots.keyFile, c.slots.keyPassword})
      FreeMemory(const_cast<char*>(p));
    WipeMemory(&c, sizeof c);
  } else {
    ReleaseCredentials(&c);
  }
}

}  // namespace

TEST(Credentials, SimpleTypes) {
  // An unsupported type can still be identified in the output: system service and stored fail with
  // STATUS_NOT_SUPPORTED but keep their own processed type, while smart card and out-of-range
  // types give PROCESSED_NOTHING.
  struct Case {
    const char* name;
    uint32_t type;
    int status;
    uint32_t processed;
  } cases[] = {
      {"default", CREDENTIALS_DEFAULT, 0, PROCESSED_NO_LOGIN},
      {"none", CREDENTIALS_NONE, 0, PROCESSED_NO_LOGIN},
      {"system service", CREDENTIALS_SYSTEM_SERVICE, STATUS_NOT_SUPPORTED, PROCESSED_SYSTEM_SERVICE},
      {"stored", CREDENTIALS_STORED, STATUS_NOT_SUPPORTED, PROCESSED_STORED},
      {"smart card", CREDENTIALS_SMART_CARD, STATUS_NOT_SUPPORTED, PROCESSED_NOTHING},
      {"above 9", 10, STATUS_INVALID_PARAMETER, PROCESSED_NOTHING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The output starts with type 77, which no row expects, so ProcessCredentials has to write the
    // type on its failing paths too.
    Credentials in = Record(c.type), out = Record(77);
    EXPECT_EQ(ProcessCredentials(&in, &out), c.status);
    EXPECT_EQ(out.type, c.processed);
    // Release is called after failures as well and must leave the record entirely zero.
    ReleaseCredentials(&out);
    EXPECT_TRUE(IsZero(out));
  }
}

TEST(Credentials, UserAndPasswordAreKeptScrambledAndCopied) {
  // The quote and the backslash check that scrambling keeps special characters intact.
  std::string user = "admin", password = "s3cr\"t\\";
  // out starts uninitialised, so whatever is checked below must have been written by
  // ProcessCredentials.
  Credentials in = Record(CREDENTIALS_USER_PLAIN), out;
  in.slots.userName = user.c_str();
  in.slots.password = password.c_str();
  ASSERT_EQ(ProcessCredentials(&in, &out), 0);
  EXPECT_EQ(out.type, PROCESSED_USER);
  EXPECT_STRNE(out.slots.password, password.c_str());
  // The new text has the same length as "admin" and overwrites it in place. A record that had kept
  // the pointer would now see the X's.
  user.assign("XXXXX");  // the caller may reuse its texts
  EXPECT_EQ(Unscrambled(out.slots.userName), "admin");
  EXPECT_EQ(Unscrambled(out.slots.password), password);

  // The encoded type is taken as already scrambled.
  Credentials encoded = Record(CREDENTIALS_USER_ENCODED), out2;
  // The input borrows the scrambled texts of out, so out has to stay alive until the call has
  // copied them. Both records are released later, which works only if each owns its texts.
  encoded.slots.userName = out.slots.userName;
  encoded.slots.password = out.slots.password;
  ASSERT_EQ(ProcessCredentials(&encoded, &out2), 0);
  // Unscrambling once gives the password back, so the encoded input was not scrambled a second
  // time.
  EXPECT_EQ(Unscrambled(out2.slots.password), password);
  ReleaseCredentials(&out);
  ReleaseCredentials(&out2);
  EXPECT_TRUE(IsZero(out));

  Credentials noPassword = Record(CREDENTIALS_USER_PLAIN), out3;
  noPassword.slots.userName = "admin";
  // A user name alone is not enough, and the failed call leaves nothing that needs releasing.
  EXPECT_EQ(ProcessCredentials(&noPassword, &out3), STATUS_INVALID_PARAMETER);
  EXPECT_TRUE(IsZero(out3));
}

TEST(Credentials, Certificates) {
  ASSERT_EQ(crypto::EnsureInitialized(), 0);
  // The root is declared before the PKI that writes below it, so it is destroyed after it.
  quilltest::TestHostRoot root;
  quilltest::TestPki pki(root.path("/tmp/pki"));
  const quilltest::PkiFiles client = pki.MakeSelfSigned("client", quilltest::KeyType::EcP384, "/CN=client");
  const std::string pfx = pki.MakePfx("client", client, "pw");
  const std::string encKey = pki.MakeEncryptedKey("client", client, "kp");
  const std::string certPem = quilltest::TestPki::ReadFile(client.cert);
  const std::string keyPem = quilltest::TestPki::ReadFile(client.key);
  // This path is never created, so the row that uses it fails on reading.
  const std::string missing = root.path("/tmp/missing.pem");
  // keyPassword opens the key file in one row and the PFX container in others. Rows that name a
  // source which cannot be read or opened expect STATUS_ACCESS_DENIED; rows with an incomplete set
  // of inputs expect STATUS_INVALID_PARAMETER.
  struct Case {
    const char* name;
    const char* stored;
    const char* pfxFile;
    const char* certFile;
    const char* keyFile;
    const char* keyPassword;
    bool inMemory;
    int status;
  } cases[] = {
      {"cert and key files", nullptr, nullptr, client.cert.c_str(), client.key.c_str(), nullptr, false, 0},
      {"encrypted key file", nullptr, nullptr, client.cert.c_str(), encKey.c_str(), "kp", false, 0},
      {"PFX file", nullptr, pfx.c_str(), nullptr, nullptr, "pw", false, 0},
      {"in memory", nullptr, nullptr, nullptr, nullptr, nullptr, true, 0},
      {"unreadable files", nullptr, nullptr, missing.c_str(), missing.c_str(), nullptr, false,
       STATUS_ACCESS_DENIED},
      {"wrong PFX password", nullptr, pfx.c_str(), nullptr, nullptr, "bad", false, STATUS_ACCESS_DENIED},
      {"stored certificate name", "MyCert", nullptr, nullptr, nullptr, nullptr, false, STATUS_NOT_SUPPORTED},
      {"nothing", nullptr, nullptr, nullptr, nullptr, nullptr, false, STATUS_INVALID_PARAMETER},
      {"certificate without key", nullptr, nullptr, client.cert.c_str(), nullptr, nullptr, false,
       STATUS_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Credentials in = Record(CREDENTIALS_CERTIFICATE), out;
    in.slots.storedCertificate = c.stored;
    in.slots.pfxFile = c.pfxFile;
    in.slots.certificateFile = c.certFile;
    in.slots.keyFile = c.keyFile;
    in.slots.keyPassword = c.keyPassword;
    // The in-memory form uses pointers with lengths in place of file names. They point into
    // certPem and keyPem, which outlive the loop.
    if (c.inMemory) {
      in.slots.certificateData = certPem.data();
      in.slots.certificateLength = certPem.size();
      in.slots.keyData = keyPem.data();
      in.slots.keyLength = keyPem.size();
    }
    ASSERT_EQ(ProcessCredentials(&in, &out), c.status);
    if (c.status != 0) {
      // A failed call must not leave a half-built context behind, which is why this branch skips
      // the release.
      EXPECT_TRUE(IsZero(out));
      continue;
    }
    // Files, PFX and memory all end in the same form, a key context, so later code need not know
    // where the certificate came from.
    EXPECT_EQ(out.type, PROCESSED_KEY_CONTEXT);
    ASSERT_NE(out.slots.context, nullptr);
    // This flag decides what ReleaseCredentials does: 0 means the record owns the context and
    // frees it, 1 means the caller keeps it.
    EXPECT_EQ(out.slots.callerOwnsContext, 0u);
    EXPECT_TRUE(out.slots.context->HasPrivateKey());
    ReleaseCredentials(&out);  // frees the context (ASan would report a leak)
  }

  // A local object that must never be freed through the record. It is also empty, so handing over
  // a context does not require a certificate in it.
  crypto::PublicKeyContext own;
  Credentials in = Record(CREDENTIALS_PUBLIC_KEY), out;
  in.slots.context = &own;
  ASSERT_EQ(ProcessCredentials(&in, &out), 0);
  EXPECT_EQ(out.slots.context, &own);
  EXPECT_EQ(out.slots.callerOwnsContext, 1u);
  ReleaseCredentials(&out);  // leaves the caller's context alone
  EXPECT_FALSE(own.HasCertificate());
}

TEST(Credentials, SessionTokenIsCopiedWhole) {
  Credentials in = Record(CREDENTIALS_SESSION_TOKEN), out;
  std::strcpy(in.token, "TOKEN123");
  // The length counts the characters of TOKEN123 without the terminating zero.
  in.tokenLength = 8;
  ASSERT_EQ(ProcessCredentials(&in, &out), 0);
  // The comparison covers the entire record, so the type stays CREDENTIALS_SESSION_TOKEN and is
  // not turned into a processed type as for the other kinds.
  EXPECT_EQ(std::memcmp(&in, &out, sizeof in), 0);
  ReleaseCredentials(&out);
}

TEST(Credentials, MapStatus) {
  // The table uses plain numbers, so renumbering a status constant breaks the test. The mapping is
  // not reversible: -16 and -15 both give 71, -14 and -2 both give 22, and -1 and -27 both give 5.
  struct Case {
    int status, error;
  } cases[] = {{0, 0},   {-31, 84}, {-16, 71}, {-15, 71}, {-14, 22},
               {-2, 22}, {-4, 95},  {-8, 13},  {-1, 5},   {-27, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(HchanSec_MapStatus(c.status), c.error);
  }
}

TEST(Credentials, FileReadAndWrite) {
  quilltest::TestHostRoot root;
  // Comment lines, blank lines and lines without a separator are skipped, and spaces around names
  // and values do not count. An unknown credfmt leaves the plain type in force, but a missing
  // password makes the whole file invalid.
  struct Case {
    const char* name;
    std::string text;
    int status;
    uint32_t type;
  } cases[] = {
      {"plain", "# comment\n; other\n\n   \nuser=admin\npassword=pw one\n", 0, CREDENTIALS_USER_PLAIN},
      {"encoded in capitals", "  credfmt  =  ENCODED \nuser=u\npassword=p\n", 0, CREDENTIALS_USER_ENCODED},
      {"unknown format skipped", "credfmt=rot13\nuser=u\npassword=p\n", 0, CREDENTIALS_USER_PLAIN},
      {"no password", "user=admin\nno separator line\n", STATUS_INVALID_DATA, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row rewrites the same file, so it has to be loaded before the next row begins.
    root.writeFile("/tmp/cred", c.text);
    Credentials r = Record(0);
    EXPECT_EQ(LoadCredentialsFromFile(&r, root.path("/tmp/cred").c_str()), c.status);
    EXPECT_EQ(r.type, c.type);
    if (c.status != 0) {
      // A user name that was already read when the load failed must not remain in the record.
      EXPECT_TRUE(IsZero(r));
    }
    ReleaseCredentials(&r);
  }
  Credentials r = Record(0);
  EXPECT_EQ(LoadCredentialsFromFile(&r, root.path("/tmp/none").c_str()), STATUS_GENERAL_FAILURE);
  // The same missing file, reported by the Hchan form as a positive error number and not as a
  // status.
  EXPECT_EQ(HchanLoadCredentials(&r, root.path("/tmp/none").c_str()), 5);

  // Written scrambled, mode 0600, and read back as the encoded type.
  Credentials plain = Record(CREDENTIALS_USER_PLAIN);
  plain.slots.userName = "admin";
  plain.slots.password = "pw one";
  const std::string path = root.path("/tmp/saved");
  ASSERT_EQ(SaveCredentialsToFile(&plain, path.c_str()), 0);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask drops the file type bits and leaves only the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string saved = root.readFile("/tmp/saved");
  // rfind with position 0 matches only at the start, so this checks the exact opening of the file.
  // The credfmt line is what makes the loader return the encoded type below.
  EXPECT_EQ(saved.rfind("# Management processor credentials\ncredfmt=encoded\nuser=", 0), 0u);
  EXPECT_EQ(saved.find("pw one"), std::string::npos);
  Credentials back = Record(0);
  ASSERT_EQ(LoadCredentialsFromFile(&back, path.c_str()), 0);
  EXPECT_EQ(back.type, CREDENTIALS_USER_ENCODED);
  EXPECT_EQ(Unscrambled(back.slots.password), "pw one");
  ReleaseCredentials(&back);

  Credentials cert = Record(CREDENTIALS_CERTIFICATE);
  // A certificate record has no user and password to write, so the save is refused.
  EXPECT_EQ(SaveCredentialsToFile(&cert, root.path("/tmp/certcred").c_str()), STATUS_INVALID_DATA);
  EXPECT_FALSE(root.readFile("/tmp/certcred").size());
  // The empty read above would also accept an empty file; access shows that none was created at
  // all.
  EXPECT_EQ(access(root.path("/tmp/certcred").c_str(), F_OK), -1);
}

// Every save leaves an owner-only file of its own at the name: an earlier file of a wider
// mode is narrowed, and a link planted at the name is replaced, never written through.
TEST(Credentials, SaveIsOwnerOnlyAndNeverThroughALink) {
  quilltest::TestHostRoot root;
  struct Case {
    const char* name;
    bool link;  // a link to another file sits at the name, else a file of mode 0644
  } cases[] = {{"earlier file of mode 0644", false}, {"planted link", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row has its own file name, so the result of one cannot influence the other and both
    // names can be checked at the end.
    const std::string path = root.path(std::string("/tmp/") + (c.link ? "linked" : "wide"));
    const std::string victim = root.path("/tmp/victim");
    // Written anew for each row. It is the link's target in one row and an uninvolved neighbour in
    // the other.
    root.writeFile("/tmp/victim", "untouched", 0644);
    if (c.link) {
      ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0);
    } else {
      root.writeFile("/tmp/wide", "user=old\npassword=old\n", 0644);
    }
    Credentials plain = Record(CREDENTIALS_USER_PLAIN);
    plain.slots.userName = "admin";
    plain.slots.password = "pw one";
    ASSERT_EQ(SaveCredentialsToFile(&plain, path.c_str()), 0);
    struct stat st;
    // lstat does not follow links. With stat, a link still in place would be reported as the
    // regular file it points to.
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(root.readFile("/tmp/victim"), "untouched");
    // The content check catches writing through the link; this one catches a change of mode
    // through it.
    ASSERT_EQ(stat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    Credentials back = Record(0);
    ASSERT_EQ(LoadCredentialsFromFile(&back, path.c_str()), 0);
    EXPECT_EQ(Unscrambled(back.slots.password), "pw one");
    ReleaseCredentials(&back);
  }
  // No temporary file stays beside the saved ones.
  std::vector<std::string> names;
  if (DIR* dir = opendir(root.path("/tmp").c_str())) {
    // Names that begin with a dot are left out, which drops the "." and ".." entries.
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    closedir(dir);
  }
  // readdir gives no particular order, so the names are sorted before they are compared with the
  // fixed list.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"linked", "victim", "wide"}));
}

TEST(Credentials, CommandLineSwitches) {
  const std::string longToken(97, 'T');
  // kept is the argument list expected after parsing: recognised switches and their values are
  // removed and the rest keeps its order. Flag 0x2 turns off the short user switch, so -U stays in
  // the list, and 0x1 turns off the single dash, so only --U is taken. Unlike the credential file,
  // which skips an unknown format, the command line rejects rot13.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    uint32_t flags;
    int status;
    uint32_t type;
    std::vector<std::string> kept;
  } cases[] = {
      {"user and password",
       {"prog", "-U", "admin", "other", "--PW", "secret"},
       0,
       0,
       CREDENTIALS_USER_PLAIN,
       {"prog", "other"}},
      {"short user off", {"prog", "-U", "admin"}, 0x2, 0, CREDENTIALS_DEFAULT, {"prog", "-U", "admin"}},
      {"long name always on",
       {"prog", "-miraUser", "admin", "-miraPw", "x"},
       0x6,
       0,
       CREDENTIALS_USER_PLAIN,
       {"prog"}},
      {"encoded first", {"prog", "--enc", "-U", "a", "-P", "b"}, 0, 0, CREDENTIALS_USER_ENCODED, {"prog"}},
      {"plain after encoded", {"prog", "-enc", "-credfmt", "plain"}, 0, STATUS_CONFLICTING_OPTIONS, 0, {}},
      {"bad format", {"prog", "-credfmt", "rot13"}, 0, STATUS_INVALID_PARAMETER, 0, {}},
      {"missing value", {"prog", "-U"}, 0, STATUS_MISSING_PARAMETER, 0, {}},
      {"conflicting types", {"prog", "-U", "a", "-CERT", "c"}, 0, STATUS_CONFLICTING_OPTIONS, 0, {}},
      {"certificate without key", {"prog", "-CERT", "c.pem"}, 0, STATUS_CONFLICTING_OPTIONS, 0, {}},
      {"PFX with a certificate",
       {"prog", "-PFX", "a.p12", "-KEY", "k"},
       0,
       STATUS_CONFLICTING_OPTIONS,
       0,
       {}},
      {"certificate and key",
       {"prog", "-CERT", "c.pem", "-KEY", "k.pem", "-KP", "kp"},
       0,
       0,
       CREDENTIALS_CERTIFICATE,
       {"prog"}},
      {"token too long", {"prog", "-ST", longToken}, 0, STATUS_INVALID_PARAMETER, 0, {}},
      {"token", {"prog", "-ST", "abc"}, 0, 0, CREDENTIALS_SESSION_TOKEN, {"prog"}},
      {"no single dash",
       {"prog", "-U", "a", "--U", "b", "--P", "c"},
       0x1,
       0,
       CREDENTIALS_USER_PLAIN,
       {"prog", "-U", "a"}},
      {"nosec", {"prog", "-NOSEC"}, 0, 0, CREDENTIALS_NONE, {"prog"}},
      {"nosec after user", {"prog", "-U", "a", "-NOSEC"}, 0, STATUS_CONFLICTING_OPTIONS, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The parser overwrites secrets in its arguments, so it works on a copy and the table stays
    // intact. argv points into these strings, so storage must not be resized afterwards.
    std::vector<std::string> storage = c.args;
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(&s[0]);
    int argc = static_cast<int>(argv.size());
    // ParseCredentials receives the addresses of argc and vec and may change both, so the results
    // are read through them and not through argv.
    char** vec = argv.data();
    Credentials r = Record(0);
    EXPECT_EQ(ParseCredentials(&r, &argc, &vec, c.flags), c.status);
    if (c.status == 0) {
      EXPECT_EQ(r.type, c.type);
      std::vector<std::string> kept(vec, vec + argc);
      EXPECT_EQ(kept, c.kept);
    }
    // Only the first row meets this condition, so the fixed indexes 2 and 5 are its "admin" and
    // "secret". The overwriting keeps the lengths, 5 and 6, and the record still reads "admin"
    // because it holds its own copy. At this stage the user name is plain, not scrambled.
    if (c.status == 0 && c.type == CREDENTIALS_USER_PLAIN && c.flags == 0) {
      EXPECT_STREQ(r.slots.userName, "admin");
      EXPECT_EQ(storage[2], "XXXXX");  // secrets are overwritten in the caller's vector
      EXPECT_EQ(storage[5], "XXXXXX");
    }
    if (c.type == CREDENTIALS_CERTIFICATE && c.status == 0) {
      EXPECT_STREQ(r.slots.keyFile, "k.pem");
    }
    if (c.type == CREDENTIALS_SESSION_TOKEN && c.status == 0) {
      EXPECT_STREQ(r.token, "abc");
      EXPECT_EQ(r.tokenLength, 3u);
    }
    // If the parser put a new vector in place, it belongs to the caller and is freed here;
    // otherwise vec is still the memory of argv, which frees itself. This must come after kept was
    // built from vec.
    if (vec != argv.data()) FreeMemory(vec);
    // Runs for failed rows too, and the type that the parser left in the record selects how it is
    // freed.
    FreeParsed(r);
  }
}
