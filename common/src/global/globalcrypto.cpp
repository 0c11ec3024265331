// CGlobal's OpenSSL loading, AES buffers and text encodings (hex, base64, the in-memory
// scramble).
#include <dlfcn.h>

#include <QDir>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "global.h"
#include "globalprivate.h"
#include "support/base64.h"

// ---- OpenSSL loading, AES and text encodings ----

namespace cglobal_openssl {

// Written once by loadOpenSSL at start-up, read without a lock afterwards.
EntryPoints g_table;

namespace {

// AES has the same block size for 128- and 256-bit keys, so runCipher uses this one constant for
// the IV, the spare decryption block and the slack in the output buffer.
constexpr int kAesBlock = 16;
// Context storage of our own for libraries that have no context constructor (1.0
// keeps the cipher context in the caller's memory); larger than any 1.0 layout.
constexpr size_t kOwnCipherContextSize = 1024;

// Reading dlerror() also clears it, so call this once per failure and before the next lookup; a
// second call would give an empty text.
QString loaderError() {
  const char* text = dlerror();
  return QString::fromLocal8Bit(text != nullptr ? text : "");
}

template <typename Fn>
Fn lookUp(void* handle, const char* name) {
  // Drops any error left by an earlier dl call, so that a loaderError() after this lookup
  // describes this symbol.
  dlerror();
  return reinterpret_cast<Fn>(dlsym(handle, name));
}

// Called after `missing` was not found: says so, and looks up `alternative` instead;
// null, after an error naming `reported`, when that is missing too.
template <typename Fn>
Fn lookUpInstead(void* handle, const char* missing, const char* alternative, const char* reported) {
  // The message must be built before the second lookup, because lookUp clears the loader's error
  // text.
  SSL_LOG_INFO(QStringLiteral("Unable to find symbol %1, [%2]").arg(QLatin1String(missing), loaderError()));
  SSL_LOG_INFO(QStringLiteral("Look for %1").arg(QLatin1String(alternative)));
  const Fn entry = lookUp<Fn>(handle, alternative);
  if (entry == nullptr) {
    SSL_LOG_ERROR(QStringLiteral("Unable to find symbol %1, error is [%2]")
                      .arg(QLatin1String(reported), loaderError()));
  }
  return entry;
}

// The directories searched for libcrypto, in order. The last one is this host's
// multiarch library directory, where Debian keeps libcrypto.
QStringList libcryptoDirectories() {
  // These are fixed host paths; findLibcryptoCandidates passes each through hostPath before
  // listing it.
  QStringList directories = {QStringLiteral("//usr//lib64"), QStringLiteral("//lib64")};
#ifdef QUILL_MULTIARCH_LIBDIR
  directories << QStringLiteral(QUILL_MULTIARCH_LIBDIR);
#endif
  return directories;
}

// Resolves every row into `t` for one opened library; false (after its message)
// when a required row is missing.
bool resolveTable(void* handle, EntryPoints& t) {
  // Pairs a symbol name with the table field that receives its address. The fields have different
  // function pointer types, so each is addressed as a void** and one loop can fill them all.
  struct Required {
    const char* name;
    void** slot;
  };
  // The rows without alternatives before the digest context, in table order.
  void* aesDecrypt = lookUp<void*>(handle, "AES_set_decrypt_key");
  if (aesDecrypt == nullptr) {
    SSL_LOG_ERROR(
        QStringLiteral("Unable to find symbol AES_set_decrypt_key, error is : [%1]").arg(loaderError()));
    return false;
  }
  t.aesSetDecryptKey = aesDecrypt;
  const Required first[] = {
      {"AES_set_encrypt_key", &t.aesSetEncryptKey},
      {"AES_cbc_encrypt", &t.aesCbcEncrypt},
      {"RSA_new", reinterpret_cast<void**>(&t.rsaNew)},
      {"PEM_read_RSA_PUBKEY", reinterpret_cast<void**>(&t.pemReadRsaPubkey)},
      {"PEM_read_RSAPublicKey", reinterpret_cast<void**>(&t.pemReadRsaPublicKey)},
      {"EVP_PKEY_new", reinterpret_cast<void**>(&t.pkeyNew)},
      {"EVP_PKEY_assign", reinterpret_cast<void**>(&t.pkeyAssign)},
  };
  // Stores the address even when it is null. That does no harm, because loadOpenSSL resolves into
  // a local table and drops it when a required row fails.
  auto resolveRequired = [&](const Required& row) {
    *row.slot = lookUp<void*>(handle, row.name);
    if (*row.slot == nullptr) {
      SSL_LOG_ERROR(QStringLiteral("Unable to find symbol ") + QLatin1String(row.name) +
                    QStringLiteral(", error is [%1]").arg(loaderError()));
      return false;
    }
    return true;
  };
  for (const Required& row : first) {
    if (!resolveRequired(row)) return false;
  }

  // OpenSSL 1.1 renamed EVP_MD_CTX_create to EVP_MD_CTX_new. Either one fills the same field, so
  // later code need not know which library generation is loaded.
  t.mdCtxCreate = lookUp<NewObjectFn>(handle, "EVP_MD_CTX_create");
  if (t.mdCtxCreate == nullptr) {
    t.mdCtxCreate =
        lookUpInstead<NewObjectFn>(handle, "EVP_MD_CTX_create", "EVP_MD_CTX_new", "EVP_MD_CTX_create");
    if (t.mdCtxCreate == nullptr) return false;
  }

  const Required digest[] = {
      {"EVP_sha512", reinterpret_cast<void**>(&t.sha512)},
      {"EVP_DigestUpdate", reinterpret_cast<void**>(&t.digestUpdate)},
  };
  for (const Required& row : digest) {
    if (!resolveRequired(row)) return false;
  }

  // Both are optional: a null result is neither logged nor a reason to refuse the library, so
  // users of these two fields must test them first.
  t.digestInitEx = lookUp<DigestInitFn>(handle, "EVP_DigestInit_ex");
  t.digestFinalEx = lookUp<DigestFinalFn>(handle, "EVP_DigestFinal_ex");

  // Two ways to verify a signature are supported. With EVP_DigestVerifyInit present,
  // digestVerifyInit and digestVerifyFinal are filled; otherwise digestInit and verifyFinal are.
  // Whether digestVerifyInit is null tells the two apart.
  t.digestVerifyInit = lookUp<DigestVerifyInitFn>(handle, "EVP_DigestVerifyInit");
  const char* finalName = "EVP_DigestVerifyFinal";
  void* finalEntry = nullptr;
  if (t.digestVerifyInit != nullptr) {
    t.digestVerifyFinal = lookUp<DigestVerifyFinalFn>(handle, finalName);
    finalEntry = reinterpret_cast<void*>(t.digestVerifyFinal);
  } else {
    t.digestInit =
        lookUpInstead<DigestInitFn>(handle, "EVP_DigestVerifyInit", "EVP_DigestInit_ex", "EVP_DigestInit_ex");
    if (t.digestInit == nullptr) return false;
    finalName = "EVP_VerifyFinal";
    t.verifyFinal = lookUp<VerifyFinalFn>(handle, finalName);
    finalEntry = reinterpret_cast<void*>(t.verifyFinal);
  }
  // finalEntry holds the closing function of whichever pair was chosen, so one check and one
  // message serve both branches.
  if (finalEntry == nullptr) {
    SSL_LOG_ERROR(QStringLiteral("Unable to find symbol %1, error is [%2]")
                      .arg(QLatin1String(finalName), loaderError()));
    return false;
  }

  // EVP_CIPHER_CTX_init marks a 1.0 style library, where the caller supplies the context memory.
  // When it is missing, EVP_CIPHER_CTX_reset takes its field and the constructor is looked up as
  // well. cipherCtxNew is therefore set only on this second path, and CipherContext relies on that
  // to choose its storage.
  t.cipherCtxInit = lookUp<CipherCtxInitFn>(handle, "EVP_CIPHER_CTX_init");
  if (t.cipherCtxInit == nullptr) {
    t.cipherCtxInit = lookUpInstead<CipherCtxInitFn>(handle, "EVP_CIPHER_CTX_init", "EVP_CIPHER_CTX_reset",
                                                     "EVP_CIPHER_CTX_init");
    if (t.cipherCtxInit == nullptr) return false;
    t.cipherCtxNew = lookUp<NewObjectFn>(handle, "EVP_CIPHER_CTX_new");
    // A missing constructor is logged but does not reject the library; CipherContext then falls
    // back to its own storage.
    if (t.cipherCtxNew == nullptr) {
      SSL_LOG_INFO(QStringLiteral("Unable to find g_OpenSSL_fptr_EVP_CIPHER_CTX_new"));
    }
  }

  const Required cipher[] = {
      {"EVP_EncryptInit_ex", reinterpret_cast<void**>(&t.encryptInit)},
      {"EVP_DecryptInit_ex", reinterpret_cast<void**>(&t.decryptInit)},
      {"EVP_aes_256_cbc", reinterpret_cast<void**>(&t.aes256Cbc)},
      {"EVP_aes_128_cbc", reinterpret_cast<void**>(&t.aes128Cbc)},
      {"EVP_EncryptUpdate", reinterpret_cast<void**>(&t.encryptUpdate)},
      {"EVP_DecryptUpdate", reinterpret_cast<void**>(&t.decryptUpdate)},
  };
  for (const Required& row : cipher) {
    if (!resolveRequired(row)) return false;
  }

  // The release function must match the way the context was obtained: free for one the library
  // allocated, cleanup for one living in our own memory. Only the matching one is looked up.
  if (t.cipherCtxNew != nullptr) {
    t.cipherCtxFree = lookUp<FreeFn>(handle, "EVP_CIPHER_CTX_free");
  } else {
    t.cipherCtxCleanup = lookUp<FreeFn>(handle, "EVP_CIPHER_CTX_cleanup");
  }
  // The release functions are optional, so a missing one does not fail the load.
  // EVP_MD_CTX_destroy is the older name of EVP_MD_CTX_free.
  t.mdCtxFree = lookUp<FreeFn>(handle, "EVP_MD_CTX_free");
  if (t.mdCtxFree == nullptr) t.mdCtxFree = lookUp<FreeFn>(handle, "EVP_MD_CTX_destroy");
  t.pkeyFree = lookUp<FreeFn>(handle, "EVP_PKEY_free");
  t.rsaFree = lookUp<FreeFn>(handle, "RSA_free");
  return true;
}

// One cipher context for one buffer operation, released on every path.
class CipherContext {
 public:
  // After construction a null own_ means that the library allocated the context, and the
  // destructor decides by it. get() is null when either allocation failed, so callers must test it
  // before use.
  CipherContext() {
    if (g_table.cipherCtxNew != nullptr) {
      ctx_ = g_table.cipherCtxNew();
    } else {
      // The trailing parentheses zero the storage, so the library's init function does not start
      // from random bytes; nothrow turns a failed allocation into a null get() instead of an
      // exception.
      own_.reset(new (std::nothrow) unsigned char[kOwnCipherContextSize]());
      ctx_ = own_.get();
    }
  }
  ~CipherContext() {
    if (ctx_ == nullptr) return;
    if (own_ == nullptr) {
      if (g_table.cipherCtxFree != nullptr) g_table.cipherCtxFree(ctx_);
    } else if (g_table.cipherCtxCleanup != nullptr) {
      // Cleanup releases what the library attached to the context. It runs in the destructor body,
      // while own_ still holds the memory; the bytes themselves go when own_ is destroyed
      // afterwards.
      g_table.cipherCtxCleanup(ctx_);
    }
  }
  // A copy would release the same context twice.
  CipherContext(const CipherContext&) = delete;
  CipherContext& operator=(const CipherContext&) = delete;
  void* get() const { return ctx_; }

 private:
  std::unique_ptr<unsigned char[]> own_;
  void* ctx_ = nullptr;
};

// The table's entry points that every cipher operation needs; logs the first
// missing one as the operation's failure.
bool cipherEntryPointsPresent(bool encrypt, bool aes256) {
  struct Need {
    bool present;
    const char* name;
  };
  // Only the functions for the requested direction and key size are checked, so a gap elsewhere in
  // the table does not block this operation. The check keeps runCipher from calling through a null
  // pointer when no library was loaded.
  const Need needs[] = {
      {g_table.cipherCtxInit != nullptr, "EVP_CIPHER_CTX_init"},
      {encrypt ? g_table.encryptInit != nullptr : g_table.decryptInit != nullptr,
       encrypt ? "EVP_EncryptInit_ex" : "EVP_DecryptInit_ex"},
      {aes256 ? g_table.aes256Cbc != nullptr : g_table.aes128Cbc != nullptr,
       aes256 ? "EVP_aes_256_cbc" : "EVP_aes_128_cbc"},
      {encrypt ? g_table.encryptUpdate != nullptr : g_table.decryptUpdate != nullptr,
       encrypt ? "EVP_EncryptUpdate" : "EVP_DecryptUpdate"},
  };
  for (const Need& need : needs) {
    if (!need.present) {
      SSL_LOG_ERROR(QStringLiteral("OpenSSL ") + QLatin1String(need.name) + QStringLiteral(" call failed"));
      return false;
    }
  }
  return true;
}

// Raw AES-CBC over a whole number of blocks with a zero IV: set-up, re-initialisation
// and one update; the library's own padding never reaches the result.
bool runCipher(bool encrypt, bool aes256, const QByteArray& key, const QByteArray& input,
               QByteArray& output) {
  // Cleared first, so every failure return below leaves the output empty.
  output.clear();
  if (!cipherEntryPointsPresent(encrypt, aes256)) return false;
  const int keyBytes = aes256 ? 32 : 16;
  // A key text shorter than the cipher needs would make the library read past it.
  if (key.size() < keyBytes) return false;
  CipherContext context;
  if (context.get() == nullptr) return false;
  const unsigned char iv[kAesBlock] = {};
  const void* cipher = aes256 ? g_table.aes256Cbc() : g_table.aes128Cbc();
  CipherInitFn init = encrypt ? g_table.encryptInit : g_table.decryptInit;
  g_table.cipherCtxInit(context.get());
  const auto* keyData = reinterpret_cast<const unsigned char*>(key.constData());
  // The first call sets cipher, key and IV; the second passes nulls, which keeps those settings
  // and starts the operation afresh. Both report success as exactly 1.
  if (init(context.get(), cipher, nullptr, keyData, iv) != 1) return false;
  if (init(context.get(), nullptr, nullptr, nullptr, nullptr) != 1) return false;

  // Decryption gets one spare block behind the cipher text: a library that holds the
  // last block back for its padding check then still hands out every block of ours.
  QByteArray in = input;
  // For 32 bytes of cipher text the library is given 48. One that holds back the last block
  // returns the 32 wanted bytes; one that does not returns 48, and the truncation below removes
  // the extra block.
  if (!encrypt) in.append(QByteArray(kAesBlock, '\0'));
  // An update may write up to a block more than its input, so the buffer has room to spare.
  QByteArray out(in.size() + 2 * kAesBlock, '\0');
  int outLength = 0;
  CipherUpdateFn update = encrypt ? g_table.encryptUpdate : g_table.decryptUpdate;
  if (update(context.get(), reinterpret_cast<unsigned char*>(out.data()), &outLength,
             reinterpret_cast<const unsigned char*>(in.constData()), in.size()) != 1) {
    return false;
  }
  // The result is as long as the input because callers pass whole blocks. No final call is made,
  // which is why the library adds no padding block when encrypting.
  out.truncate(input.size());
  output = out;
  return true;
}

// Takes the leading hex digits of the key text and ignores the rest: 64 digits give the 32 bytes
// of AES-256, 32 digits the 16 of AES-128. A shorter text gives a shorter key, which runCipher
// refuses; 40 digits, for instance, make 20 bytes and fail for AES-256.
QByteArray keyBytes(const QByteArray& keyText, int digits) {
  return CGlobal::hexDecode(keyText.left(digits));
}

// Checksum of the in-memory scramble; any fixed pair works, as scrambled texts never
// leave the process.
constexpr quint32 kScrambleSeed = 0x5A17C3E9u;
constexpr quint32 kScrambleMultiplier = 31u;

// The arithmetic is unsigned and wraps modulo 2^32, so long texts are no special case. The value
// depends on byte order as well as content, and scrambling and unscrambling must use the same seed
// and multiplier.
quint32 scrambleChecksum(const unsigned char* bytes, int length) {
  quint32 value = kScrambleSeed;
  for (int i = 0; i < length; ++i) value = value * kScrambleMultiplier + bytes[i];
  return value;
}

// XORs bytes [0, count) walking backwards with the four key bytes.
void scrambleXor(unsigned char* bytes, int count, const unsigned char* key) {
  // The last byte meets key[0], the one before it key[1], and so on: with count 5, positions 4, 3,
  // 2, 1, 0 use key bytes 0, 1, 2, 3, 0. Applying it twice with the same count restores the bytes.
  // The key must lie outside the range, or it would change while in use.
  for (int j = 0; j < count; ++j) bytes[count - 1 - j] ^= key[j % 4];
}

}  // namespace
}  // namespace cglobal_openssl

bool CGlobal::findLibcryptoCandidates(QStringList& candidates) {
  const QStringList filters = {QStringLiteral("libcrypto.so"), QStringLiteral("libcrypto.so.*")};
  QStringList names;
  // A directory that does not exist lists no entries, so it adds nothing and is no error.
  for (const QString& directory : cglobal_openssl::libcryptoDirectories()) {
    QDir dir(hostPath(directory));
    names << dir.entryList(filters, QDir::Files);
  }
  // The same name may occur in several directories. Only names are kept, so one entry is enough
  // for loadOpenSSL.
  names.removeDuplicates();
  // Plain character order, so libcrypto.so.10 sorts after libcrypto.so.1.1.
  std::sort(names.begin(), names.end(),
            [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); });
  candidates = names;
  return candidates.isEmpty();
}

// Tries the candidates until one opens and has every required symbol. g_table is assigned only
// then, so a failed load leaves it as it was. Call this before any AES operation; without a loaded
// library those return false.
int CGlobal::loadOpenSSL() {
  using namespace cglobal_openssl;
  QStringList candidates;
  if (findLibcryptoCandidates(candidates)) {
    SSL_LOG_ERROR(QStringLiteral("Failed to locate libcrypto.so or libcrypto.so.* files on the system"));
    return 1;
  }
  // Walks the sorted list from its end, so higher names come first. With libcrypto.so,
  // libcrypto.so.1.1 and libcrypto.so.3 present, the order is .3, .1.1 and then the plain name.
  for (int i = candidates.size() - 1; i >= 0; --i) {
    const QString& name = candidates.at(i);
    // The name carries no directory, so the dynamic loader's own search path decides which file is
    // opened.
    void* handle = dlopen(name.toLocal8Bit().constData(), RTLD_LAZY);
    if (handle == nullptr) {
      SSL_LOG_ERROR(QStringLiteral("Failed opening library %1, error is [%2]").arg(name, loaderError()));
      continue;
    }
    // A fresh table for each candidate, so that addresses from a rejected library, closed below,
    // cannot mix with those of the next one.
    EntryPoints table;
    if (!resolveTable(handle, table)) {
      if (dlclose(handle) != 0) {
        SSL_LOG_ERROR(
            QStringLiteral("dlclose call failed for library %1, error is : [%2]").arg(name, loaderError()));
      }
      continue;
    }
    // The library stays open on success, since the table's pointers lead into it.
    table.handle = handle;
    g_table = table;
    SSL_LOG_INFO(QStringLiteral("OpenSSL library %1 on the system is going to be used").arg(name));
    return 0;
  }
  return 1;
}

QByteArray CGlobal::hexEncode(const QByteArray& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  QByteArray digits(bytes.size() * 2, '\0');
  for (int i = 0; i < bytes.size(); ++i) {
    // The cast to unsigned keeps the shift below from carrying a sign: byte 0xAF gives index 10
    // and then 15, written as "af".
    const auto b = static_cast<unsigned char>(bytes.at(i));
    digits[2 * i] = kDigits[b >> 4];
    digits[2 * i + 1] = kDigits[b & 0x0F];
  }
  return digits;
}

QByteArray CGlobal::hexDecode(const QByteArray& digits) {
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
  };
  QByteArray bytes(digits.size() / 2, '\0');
  for (int i = 0; i < bytes.size(); ++i) {
    // The first digit of a pair is the high half: "4f" becomes 4 * 16 + 15 = 79.
    bytes[i] = static_cast<char>((value(digits.at(2 * i)) << 4) | value(digits.at(2 * i + 1)));
  }
  return bytes;
}

// Frames the data as one leading block filled with the pad count, the data, and then the padding.
// For 20 bytes p is 12, giving 16 + 20 + 12 = 48 bytes; for 32 bytes p is 0, so the leading block
// holds zeros and nothing follows the data. aes128DecryptBuffer relies on this layout.
bool CGlobal::aes128EncryptBuffer(const QByteArray& data, const QByteArray& keyText, QByteArray& out) {
  out.clear();
  const QByteArray key = cglobal_openssl::keyBytes(keyText, 32);
  if (key.isEmpty()) return false;
  const int n = data.size();
  const int p = (16 - n % 16) % 16;
  QByteArray framed(16, static_cast<char>(p));
  framed.append(data);
  framed.append(QByteArray(p, static_cast<char>(p)));
  return cglobal_openssl::runCipher(true, false, key, framed, out);
}

bool CGlobal::aes256EncryptBuffer(const QByteArray& data, const QByteArray& keyText, QByteArray& out) {
  out.clear();
  if (data.isNull()) return false;
  const QByteArray key = cglobal_openssl::keyBytes(keyText, 64);
  if (key.isEmpty()) return false;
  const int n = data.size();
  // Pads to a multiple of 32, twice the AES block, with no leading block: 20 bytes get 12 pad
  // bytes, 33 get 31, and 32 get none. aes256DecryptBuffer accepts exactly these sizes and pad
  // counts.
  const int p = (32 - n % 32) % 32;
  QByteArray framed = data;
  framed.append(QByteArray(p, static_cast<char>(p)));
  return cglobal_openssl::runCipher(true, true, key, framed, out);
}

bool CGlobal::aes256DecryptBuffer(const QByteArray& cipher, const QByteArray& keyText, QByteArray& out,
                                  int expectedLength) {
  out.clear();
  // The encrypting side produces multiples of 32, so any other length is refused before the
  // library is called. Refusing empty input also makes reading the last byte below valid.
  if (cipher.isEmpty() || cipher.size() % 32 != 0) return false;
  const QByteArray key = cglobal_openssl::keyBytes(keyText, 64);
  if (key.isEmpty()) return false;
  QByteArray plain;
  if (!cglobal_openssl::runCipher(false, true, key, cipher, plain)) return false;
  // Aligned data is stored without padding, so a last byte of 1 to 31 alone does not
  // prove padding: a plaintext of the length the caller stored stays whole, and
  // otherwise every pad byte must hold the pad count.
  if (expectedLength <= 0 || plain.size() != expectedLength) {
    const int last = static_cast<unsigned char>(plain.at(plain.size() - 1));
    if (last >= 1 && last <= 31) {
      // The tail always fits, as the plaintext has at least 32 bytes and last is at most 31. A
      // last byte of 12 counts as padding only when the final twelve bytes are all 12.
      const QByteArray tail = plain.right(last);
      if (tail == QByteArray(last, static_cast<char>(last))) plain.chop(last);
    }
  }
  out = plain;
  return true;
}

bool CGlobal::aes128DecryptBuffer(const QByteArray& cipher, const QByteArray& keyText, QByteArray& out) {
  out.clear();
  if (cipher.isEmpty() || cipher.size() % 16 != 0) return false;
  const QByteArray key = cglobal_openssl::keyBytes(keyText, 32);
  if (key.isEmpty()) return false;
  QByteArray plain;
  if (!cglobal_openssl::runCipher(false, false, key, cipher, plain)) return false;
  // Removes the leading block that aes128EncryptBuffer put in front. Cipher text of a single block
  // therefore gives an empty result and still succeeds.
  plain.remove(0, 16);
  if (!plain.isEmpty()) {
    const int last = static_cast<unsigned char>(plain.at(plain.size() - 1));
    if (last >= 1 && last <= 15 && last <= plain.size() &&
        plain.right(last) == QByteArray(last, static_cast<char>(last))) {
      plain.chop(last);
    }
  }
  out = plain;
  return true;
}

bool CGlobal::encryptToHex(const QString& text, const QString& keyText, QString& out, bool inputIsHex) {
  // With inputIsHex the text is turned into the bytes it spells before encryption; otherwise its
  // UTF-8 bytes are encrypted.
  const QByteArray input = inputIsHex ? hexDecode(text.toUtf8()) : text.toUtf8();
  QByteArray cipher;
  // A null buffer means no data; an empty text still encrypts (to one pad block).
  if (!aes256EncryptBuffer(input.isNull() ? QByteArray("") : input, keyText.toUtf8(), cipher)) {
    SSL_LOG_INFO(QStringLiteral("Encryption failed"));
    return false;
  }
  const QByteArray hex = hexEncode(cipher);
  if (hex.isEmpty()) {
    SSL_LOG_ERROR(QStringLiteral("Failure while hex encoding the data"));
    return false;
  }
  // Assigned only after every step succeeded, which keeps the caller's text unchanged on failure.
  out = QString::fromLatin1(hex);
  return true;
}

bool CGlobal::decryptFromHex(const QString& hexText, const QString& keyText, QString& out, bool outputAsHex,
                             int expectedLength) {
  const QByteArray cipher = hexDecode(hexText.toUtf8());
  if (cipher.isEmpty()) {
    SSL_LOG_ERROR(QStringLiteral("Failure while hex decoding the data"));
    return false;
  }
  QByteArray plain;
  if (!aes256DecryptBuffer(cipher, keyText.toUtf8(), plain, expectedLength)) {
    SSL_LOG_INFO(QStringLiteral("Decryption failed."));
    return false;
  }
  if (outputAsHex) {
    const QByteArray hex = hexEncode(plain);
    if (hex.isEmpty()) {
      SSL_LOG_INFO(QStringLiteral("Encoding data failed"));
      return false;
    }
    out = QString::fromLatin1(hex);
  } else {
    // Text output ends at the first zero byte, while hex output keeps every byte. Data that may
    // contain zeros therefore needs outputAsHex.
    const int zero = plain.indexOf('\0');
    out = QString::fromUtf8(zero >= 0 ? plain.left(zero) : plain);
  }
  return true;
}

// Text and key are converted as Latin-1, one byte per character, whereas encryptToHex uses UTF-8:
// an e with an acute accent is one byte here and two there. The return value is also reversed,
// with 0 meaning success.
int CGlobal::encryptAes128(const QString& text, QString& outHex, const QString& keyText) {
  if (keyText.isEmpty()) return 1;
  QByteArray cipher;
  if (!aes128EncryptBuffer(text.toLatin1(), keyText.toLatin1(), cipher)) {
    SSL_LOG_INFO(QStringLiteral("Data encryption failed"));
    return 1;
  }
  // A successful encryption holds at least the leading block, so an empty or uneven result is
  // treated as a failure.
  if (cipher.size() <= 0 || cipher.size() % 16 != 0) {
    SSL_LOG_INFO(QStringLiteral("Encrypted data size %1").arg(cipher.size()));
    SSL_LOG_ERROR(
        QStringLiteral("Data encryption success but either empty string is returned or "
                       "return string size is not multiple of 16"));
    return 1;
  }
  SSL_LOG_INFO(QStringLiteral("Data encryption success return buffer size is %1").arg(cipher.size()));
  const QByteArray hex = hexEncode(cipher);
  if (hex.isEmpty()) {
    SSL_LOG_INFO(QStringLiteral("Memory allocation failed"));
    return 1;
  }
  outHex = QString::fromLatin1(hex);
  return 0;
}

// Redraws until the low eight bits are not zero, but returns the whole value: 0x1200 is drawn
// again, 0x1201 is returned as it is. Callers must narrow it to a byte themselves, as scrambleText
// does.
int CGlobal::randomNonZeroByte() {
  int value = 0;
  do {
    value = std::rand();
  } while ((value & 0xFF) == 0);
  return value;
}

int CGlobal::base64Encode(char* out, size_t capacity, size_t& outLength, const unsigned char* data,
                          size_t dataLength) {
  // Four characters for each started group of three bytes, plus the terminating zero: 5 bytes make
  // two groups, so 9 are needed.
  const size_t needed = 4 * ((dataLength + 2) / 3) + 1;
  if (out == nullptr || capacity < needed) {
    outLength = needed;
    return -1;
  }
  outLength = tarnsrv::Base64EncodeInto(out, data, dataLength);
  return 0;
}

int CGlobal::base64Decode(unsigned char* out, size_t capacity, size_t& outLength, const char* text,
                          size_t textLength) {
  return tarnsrv::Base64Decode(out, capacity, &outLength, text, textLength);
}

QByteArray CGlobal::base64EncodeAlloc(const unsigned char* data, size_t length, const char* prefix) {
  if (data == nullptr || length == 0) return QByteArray();
  size_t needed = 0;
  // A null buffer makes this a size query. Its -1 is expected and ignored; only needed matters.
  base64Encode(nullptr, 0, needed, data, length);
  QByteArray encoded(static_cast<int>(needed), '\0');
  size_t written = 0;
  if (base64Encode(encoded.data(), needed, written, data, length) != 0) return QByteArray();
  // The buffer was sized with the terminating zero included, so it is cut to the length the
  // encoder reported.
  encoded.truncate(static_cast<int>(written));
  return prefix != nullptr ? QByteArray(prefix) + encoded : encoded;
}

QByteArray CGlobal::base64DecodeAlloc(const char* text, size_t length) {
  if (text == nullptr) return QByteArray();
  size_t needed = 0;
  // Another size query with a null buffer. Its return value does not decide alone: a non-zero size
  // lets the real decoding go ahead, and that call then judges the text.
  const int sized = base64Decode(nullptr, 0, needed, text, length);
  if ((sized != 0 && needed == 0) || needed == 0) return QByteArray();
  QByteArray decoded(static_cast<int>(needed), '\0');
  size_t written = 0;
  if (base64Decode(reinterpret_cast<unsigned char*>(decoded.data()), needed, written, text, length) != 0) {
    return QByteArray();
  }
  decoded.truncate(static_cast<int>(written));
  return decoded;
}

// Builds the text, a 4-byte checksum and a 4-byte random key in one block, then encodes it as
// base64. For "abc" the block has 11 bytes: text at 0 to 2, checksum at 3 to 6, key at 7 to 10.
QByteArray CGlobal::scrambleText(const char* text) {
  if (text == nullptr || text[0] == '\0') return QByteArray();
  const int length = static_cast<int>(std::strlen(text));
  QByteArray block(length + 8, '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(block.data());
  std::memcpy(bytes, text, length);
  const quint32 checksum = cglobal_openssl::scrambleChecksum(bytes, length);
  // Stored lowest byte first by shifting, which is how unscrambleText puts it together again.
  for (int i = 0; i < 4; ++i) bytes[length + i] = static_cast<unsigned char>(checksum >> (8 * i));
  // A zero key byte would leave the bytes it is combined with unchanged, hence the non-zero draw.
  for (int i = 0; i < 4; ++i) bytes[length + 4 + i] = static_cast<unsigned char>(randomNonZeroByte());
  // Covers the text and the checksum but not the key, which unscrambleText must be able to read
  // back.
  cglobal_openssl::scrambleXor(bytes, length + 4, bytes + length + 4);
  QByteArray result = base64EncodeAlloc(bytes, block.size());
  // Overwrites the working copy once the encoding has been made.
  block.fill('\0');
  return result;
}

QByteArray CGlobal::unscrambleText(const char* scrambled) {
  if (scrambled == nullptr) return QByteArray();
  QByteArray block = base64DecodeAlloc(scrambled, std::strlen(scrambled));
  // Checksum and key alone take 8 bytes; anything shorter would make the offsets below negative.
  if (block.size() < 8) return QByteArray();
  const int a = block.size();
  auto* bytes = reinterpret_cast<unsigned char*>(block.data());
  // Must come before the checksum is read, since the checksum is scrambled too. With 11 bytes in
  // all, the first 7 are restored using the key at offset 7.
  cglobal_openssl::scrambleXor(bytes, a - 4, bytes + a - 4);
  quint32 stored = 0;
  for (int i = 0; i < 4; ++i) stored |= static_cast<quint32>(bytes[a - 8 + i]) << (8 * i);
  // Clears checksum and key while they are still inside the array; truncating alone would leave
  // them in the buffer. The checksum is already held in stored.
  std::memset(bytes + a - 8, 0, 8);
  // A mismatch means the input was damaged or did not come from scrambleText. The block is wiped
  // and a null array returned, so no partly restored text gets out.
  if (cglobal_openssl::scrambleChecksum(bytes, a - 8) != stored) {
    block.fill('\0');
    return QByteArray();
  }
  block.truncate(a - 8);
  return block;
}
