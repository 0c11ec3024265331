// AES-256 in CBC mode (standard block padding) or GCM mode (no additional data), keyed by
// a SymmetricKey whose id selects the mode.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnsrv {
namespace crypto {

class SymmetricKey;

class SymmetricCipher {
 public:
  class ImplBase;

  // The key is not owned; it must outlive the cipher or be replaced first.
  explicit SymmetricCipher(const SymmetricKey* key = nullptr);
  ~SymmetricCipher();
  SymmetricCipher(const SymmetricCipher&) = delete;
  SymmetricCipher& operator=(const SymmetricCipher&) = delete;

  void SetKey(const SymmetricKey* key);
  // The output needs room for the input plus one block (CBC); *outputLength is set to
  // the bytes written. All four: 0; -4 for a key of the other mode; -20 without a key;
  // -1 for an OpenSSL failure; DecryptGCM -21 when the tag does not match.
  int EncryptCBC(const void* input, size_t inputLength, void* output, size_t* outputLength, const void* iv,
                 size_t ivLength);
  int DecryptCBC(const void* input, size_t inputLength, void* output, size_t* outputLength, const void* iv,
                 size_t ivLength);
  int EncryptGCM(const void* input, size_t inputLength, void* output, size_t* outputLength, const void* iv,
                 size_t ivLength, void* tag, size_t tagLength);
  int DecryptGCM(const void* input, size_t inputLength, void* output, size_t* outputLength, const void* iv,
                 size_t ivLength, const void* tag, size_t tagLength);

 private:
  alignas(16) unsigned char storage_[160];
  ImplBase* impl_;
};

}  // namespace crypto
}  // namespace tarnsrv
