// Test certificates and keys made with the openssl command line into a test's own
// directory: CAs, self-signed and CA-issued RSA and P-384 certificates, PKCS #12 files.
#include "testpki.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "testhostroot.h"

namespace quilltest {

namespace {

// Produces keys, certificates and key containers by running openssl through a shell, and answers
// with the paths of the files. Each certificate maker takes a key from MakeKey(), writes
// name.crt.pem and lets Finish() derive the DER copies, so the makers and Finish() must build the
// same file name from the name. Paths, subjects and passwords go through Quote(), because Run()
// hands its text to a shell. A second certificate under the same name in one directory overwrites
// the first one's files.
const char* KeyOptions(KeyType type) {
  switch (type) {
    case KeyType::Rsa1024:
      return "-algorithm RSA -pkeyopt rsa_keygen_bits:1024";
    case KeyType::Rsa2048:
      return "-algorithm RSA -pkeyopt rsa_keygen_bits:2048";
    case KeyType::Rsa3072:
      return "-algorithm RSA -pkeyopt rsa_keygen_bits:3072";
    case KeyType::Rsa4096:
      return "-algorithm RSA -pkeyopt rsa_keygen_bits:4096";
    case KeyType::EcP256:
      return "-algorithm EC -pkeyopt ec_paramgen_curve:P-256";
    case KeyType::EcP384:
      return "-algorithm EC -pkeyopt ec_paramgen_curve:P-384";
  }
  return "";
}

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    // A single quote cannot be escaped within single quotes, so it closes the string, adds an
    // escaped quote and opens the string again: a'b becomes 'a'\''b'.
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace

// The mode applies to directories made here; one that exists already keeps its own.
TestPki::TestPki(const std::string& dir) : dir_(dir) { MakeDirs(dir_, 0700); }

std::string TestPki::Run(const std::string& command) {
  // The redirection binds to the last command of a pipeline or list; error output of earlier
  // commands goes to the test's own stderr.
  const std::string full = command + " 2>&1";
  FILE* pipe = popen(full.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run: " + command);
  std::string output;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
  // pclose gives a wait status, not an exit code: exit code 1 arrives as 256. Comparing with zero
  // also catches death by a signal and a failing pclose.
  const int rc = pclose(pipe);
  if (rc != 0) throw std::runtime_error("command failed: " + command + "\n" + output);
  return output;
}

std::string TestPki::ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void TestPki::WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  // A stream that could not be opened fails the insertion as well, so one check after it covers
  // both.
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string TestPki::MakeKey(const std::string& name, KeyType type) const {
  const std::string key = dir_ + "/" + name + ".key.pem";
  Run("openssl genpkey " + std::string(KeyOptions(type)) + " -out " + Quote(key));
  return key;
}

PkiFiles TestPki::Finish(const std::string& name, const std::string& key) const {
  PkiFiles f;
  f.key = key;
  f.cert = dir_ + "/" + name + ".crt.pem";
  f.certDer = dir_ + "/" + name + ".crt.der";
  f.keyDer = dir_ + "/" + name + ".key.der";
  Run("openssl x509 -in " + Quote(f.cert) + " -outform DER -out " + Quote(f.certDer));
  // Going through PKCS #8 gives RSA and EC keys the same outer DER structure.
  Run("openssl pkcs8 -topk8 -nocrypt -in " + Quote(key) + " -outform DER -out " + Quote(f.keyDer));
  return f;
}

PkiFiles TestPki::MakeCa(const std::string& name, KeyType type, const std::string& subject) const {
  const std::string key = MakeKey(name, type);
  // With -x509, req signs with the subject's own key, so issuer and subject are equal and no
  // request file is needed.
  Run("openssl req -new -x509 -sha256 -days 30 -key " + Quote(key) + " -subj " + Quote(subject) +
      " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign -out " +
      Quote(dir_ + "/" + name + ".crt.pem"));
  return Finish(name, key);
}

PkiFiles TestPki::MakeSelfSigned(const std::string& name, KeyType type, const std::string& subject) const {
  const std::string key = MakeKey(name, type);
  Run("openssl req -new -x509 -sha256 -days 30 -key " + Quote(key) + " -subj " + Quote(subject) +
      " -addext basicConstraints=critical,CA:FALSE -out " + Quote(dir_ + "/" + name + ".crt.pem"));
  return Finish(name, key);
}

PkiFiles TestPki::MakeIssued(const std::string& name, KeyType type, const std::string& subject,
                             const PkiFiles& ca) const {
  const std::string key = MakeKey(name, type);
  const std::string csr = dir_ + "/" + name + ".csr";
  const std::string ext = dir_ + "/" + name + ".ext";
  // Signing a request does not take over the request's extensions by default, so they are supplied
  // from a file.
  WriteFile(ext,
            "basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment,"
            "keyAgreement\n");
  Run("openssl req -new -key " + Quote(key) + " -subj " + Quote(subject) + " -out " + Quote(csr));
  // The serial file carries the name of the new certificate, so certificates issued under
  // different names by one CA do not share it.
  Run("openssl x509 -req -sha256 -days 30 -in " + Quote(csr) + " -CA " + Quote(ca.cert) + " -CAkey " +
      Quote(ca.key) + " -CAcreateserial -CAserial " + Quote(dir_ + "/" + name + ".srl") + " -extfile " +
      Quote(ext) + " -out " + Quote(dir_ + "/" + name + ".crt.pem"));
  return Finish(name, key);
}

std::string TestPki::MakePfx(const std::string& name, const PkiFiles& files,
                             const std::string& password) const {
  const std::string pfx = dir_ + "/" + name + ".p12";
  // The pass: prefix makes openssl take the password from the argument itself. Prefix and password
  // are quoted together, so blanks and quotes in the password survive the shell.
  Run("openssl pkcs12 -export -inkey " + Quote(files.key) + " -in " + Quote(files.cert) + " -passout " +
      Quote("pass:" + password) + " -out " + Quote(pfx));
  return pfx;
}

std::string TestPki::MakeEncryptedKey(const std::string& name, const PkiFiles& files,
                                      const std::string& password) const {
  const std::string out = dir_ + "/" + name + ".enc.key.pem";
  Run("openssl pkcs8 -topk8 -v2 aes-256-cbc -in " + Quote(files.key) + " -passout " +
      Quote("pass:" + password) + " -out " + Quote(out));
  return out;
}

}  // namespace quilltest
