// Test certificates and keys made with the openssl command line into a test's own
// directory: CAs, self-signed and CA-issued RSA and P-384 certificates, PKCS #12 files.
// Nothing of it is committed.
#pragma once

#include <string>

namespace quilltest {

enum class KeyType { Rsa1024, Rsa2048, Rsa3072, Rsa4096, EcP256, EcP384 };

struct PkiFiles {
  std::string cert;     // PEM certificate
  std::string certDer;  // the same in DER
  std::string key;      // PEM private key (PKCS #8, unencrypted)
  std::string keyDer;   // the same in DER
};

class TestPki {
 public:
  // Files go into dir, which is created.
  explicit TestPki(const std::string& dir);

  const std::string& dir() const { return dir_; }
  // A self-signed CA (basicConstraints CA:TRUE).
  PkiFiles MakeCa(const std::string& name, KeyType type, const std::string& subject) const;
  // A self-signed end certificate.
  PkiFiles MakeSelfSigned(const std::string& name, KeyType type, const std::string& subject) const;
  // An end certificate issued by a CA made here.
  PkiFiles MakeIssued(const std::string& name, KeyType type, const std::string& subject,
                      const PkiFiles& ca) const;
  // PKCS #12 (DER) of a certificate and its key under a password.
  std::string MakePfx(const std::string& name, const PkiFiles& files, const std::string& password) const;
  // The key encrypted as PEM PKCS #8 under a password.
  std::string MakeEncryptedKey(const std::string& name, const PkiFiles& files,
                               const std::string& password) const;

  // Runs a shell command; throws std::runtime_error with its output when it fails.
  static std::string Run(const std::string& command);
  // Reads a whole file (binary); throws when missing.
  static std::string ReadFile(const std::string& path);
  static void WriteFile(const std::string& path, const std::string& bytes);

 private:
  std::string MakeKey(const std::string& name, KeyType type) const;
  PkiFiles Finish(const std::string& name, const std::string& key) const;

  std::string dir_;
};

}  // namespace quilltest
