// A certificate with its public key and, optionally, the matching private key: import
// (DER, PEM, PKCS #12), validation against the controller CA files, RSA encryption and
// signatures over digests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/opensslapi.h"
#include "support/fixedhostpath.h"

namespace tarnsrv {
namespace crypto {

// Encoding arguments of the import and export operations.
constexpr int kFormatDetect = 0;
constexpr int kFormatDer = 1;
constexpr int kFormatPem = 2;

// The one-line issuer name of the controller's factory-default certificate, which is
// never to be trusted.
constexpr const char kDefaultCertificateIssuer[] =
    "C=US, O=Tarn Systems, OU=Mira Management Controller, CN=Mira Factory Default Certs - Do Not Trust";

// The CA files searched before the system's default paths (fixed host paths).
constexpr quill::FixedHostPath kMiraCaFile("/etc/mira-ca.pem");
constexpr quill::FixedHostPath kBmcCaFile("/etc/bmc-ca.pem");

// PEM when the data has at least 10 bytes and begins with "-----BEGIN", else DER.
int DetectEncoding(const void* data, size_t length);

class PublicKeyContext {
 public:
  class ImplBase;

  PublicKeyContext();
  ~PublicKeyContext();
  PublicKeyContext(const PublicKeyContext&) = delete;
  PublicKeyContext& operator=(const PublicKeyContext&) = delete;

  int ImportCertificate(const void* data, size_t length, int format);
  int ImportPublicKey();                          // not supported: -4
  int ImportStoredCertificate(const char* name);  // not supported here: -4
  int ImportPFX(const void* data, size_t length, const char* password, int format);
  int ImportPrivateKey(const void* data, size_t length, const char* password, int format);
  bool HasCertificate() const;
  bool HasPublicKey() const;
  bool HasPrivateKey() const;
  uint32_t GetKeyAlgorithm() const;
  int GetSignatureAlgorithm(uint32_t* kind, uint32_t* hash) const;
  // Only DER; *length is the room in and the bytes out.
  int ExportCertificate(void* buffer, size_t* length, int format) const;
  OsslX509* GetCertificateHandle() const;
  OsslEvpPkey* GetPrivateKey() const;
  bool IsSelfSigned() const;
  bool IsDefaultCertificate() const;
  // 0 verified; -26 default certificate; -25 self-signed; -27 chain not validated;
  // -4 when the library lacks the store functions.
  int ValidateCertificate() const;
  // RSA with the certificate's public key (PKCS #1 v1.5); *outputLength room in, bytes out.
  int Encrypt(const void* input, size_t inputLength, void* output, size_t* outputLength) const;
  int Decrypt(const void* input, size_t inputLength, void* output, size_t* outputLength) const;
  size_t GetKeySize() const;
  int SignMsgDigest(uint32_t hash, const void* digest, size_t digestLength, void* signature,
                    size_t* signatureLength) const;
  int VerifyMsgDigest(uint32_t hash, const void* digest, size_t digestLength, const void* signature,
                      size_t signatureLength) const;

 private:
  alignas(16) unsigned char storage_[96];
  ImplBase* impl_;
};

}  // namespace crypto
}  // namespace tarnsrv
