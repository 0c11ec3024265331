// CGlobal's signature verification of component files, and the SHA-512 of a file.
#include <QCryptographicHash>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

#include "global.h"
#include "globalprivate.h"
#include "support/filehandle.h"

// ---- signature verification ----

namespace {

using namespace cglobal_openssl;

// The value EVP_PKEY_assign expects for an RSA key. It is spelled out because no OpenSSL header is
// included here, so it must stay equal to the library's own constant.
constexpr int kPkeyTypeRsa = 6;

// Value of a base64 character; 64 for '=', -1 outside the alphabet.
int base64Value(unsigned char c) {
  // The three ranges lie end to end, so 'A' gives 0, 'a' gives 26 and '0' gives 52.
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  if (c == '=') return 64;
  return -1;
}

const char kMarker[] = "TARNIMAGE";  // followed by one zero byte in the file
// Nine letters plus the string literal's own terminating zero, which stands for the zero byte in
// the file.
constexpr int kMarkerLength = 10;
constexpr int kReadPiece = 16384;

// The OpenSSL objects of one verification, released on every path.
struct VerifyObjects {
  void* rsa = nullptr;  // owned until assigned to the key
  void* pkey = nullptr;
  void* mdCtx = nullptr;
  // The context goes first because it may still refer to the key. rsa is non-null here only if the
  // key never took it over, so it is not freed twice. A missing release function is skipped and
  // that object leaks.
  ~VerifyObjects() {
    if (mdCtx != nullptr && g_table.mdCtxFree != nullptr) g_table.mdCtxFree(mdCtx);
    if (pkey != nullptr && g_table.pkeyFree != nullptr) g_table.pkeyFree(pkey);
    if (rsa != nullptr && g_table.rsaFree != nullptr) g_table.rsaFree(rsa);
  }
};

// Checks every pointer that verifySignatureOver later calls without a null test, so a new call
// there needs a row here. Only the PEM reader for the chosen key format is required, and for the
// init and final steps either of two functions will do. The first gap found is logged and ends the
// check.
bool entryPointsPresent(bool subjectPublicKeyInfo) {
  struct Need {
    bool present;
    const char* message;
  };
  const Need needs[] = {
      {g_table.rsaNew != nullptr, "OpenSSL RSA_new function pointer is  NULL"},
      {!subjectPublicKeyInfo || g_table.pemReadRsaPubkey != nullptr,
       "OpenSSL PEM_read_RSA_PUBKEY function pointer is  NULL"},
      {subjectPublicKeyInfo || g_table.pemReadRsaPublicKey != nullptr,
       "OpenSSL PEM_read_RSAPublicKey function pointer is  NULL"},
      {g_table.pkeyNew != nullptr, "OpenSSL EVP_PKEY_new function pointer is NULL"},
      {g_table.pkeyAssign != nullptr, "OpenSSL EVP_PKEY_assign function pointer is NULL"},
      {g_table.mdCtxCreate != nullptr, "OpenSSL EVP_MD_CTX_create function pointer is NULL"},
      {g_table.sha512 != nullptr, "OpenSSL EVP_sha512 function pointer is NULL"},
      {g_table.digestVerifyInit != nullptr || g_table.digestInit != nullptr,
       "OpenSSL EVP_DigestVerifyInit function pointer is NULL"},
      {g_table.digestUpdate != nullptr, "OpenSSL EVP_DigestUpdate function pointer is NULL"},
      {g_table.digestVerifyFinal != nullptr || g_table.verifyFinal != nullptr,
       "OpenSSL EVP_DigestVerifyFinal function pointer is NULL"},
  };
  for (const Need& need : needs) {
    if (!need.present) {
      SSL_LOG_ERROR(QLatin1String(need.message));
      return false;
    }
  }
  return true;
}

bool hash(void* mdCtx, const char* data, size_t length) {
  // Nothing to add counts as success, so empty content leaves the digest as it was.
  if (length == 0) return true;
  if (g_table.digestUpdate(mdCtx, data, length) != 1) {
    SSL_LOG_ERROR(QStringLiteral("Failed to hash the data"));
    return false;
  }
  return true;
}

// Reads the signature file, keeping its header and hashing the marker and image as
// they arrive. The marker is looked for across piece boundaries.
bool hashSignatureImage(QFile& file, void* mdCtx, QByteArray& header) {
  // The explicit length keeps the trailing zero byte in the search pattern; built from the pointer
  // alone it would stop after nine letters.
  const QByteArray marker(kMarker, kMarkerLength);
  bool found = false;
  int searchFrom = 0;
  QByteArray piece(kReadPiece, '\0');
  for (;;) {
    const qint64 got = file.read(piece.data(), piece.size());
    if (got <= 0) break;
    // Once the marker has been seen, pieces go straight to the digest and header stops growing, so
    // a large image is not held in memory.
    if (found) {
      if (!hash(mdCtx, piece.constData(), static_cast<size_t>(got))) return false;
      continue;
    }
    header.append(piece.constData(), static_cast<int>(got));
    const int at = header.indexOf(marker, searchFrom);
    if (at < 0) {
      // The last nine bytes may be the start of a marker cut by the piece boundary, so they are
      // searched again. With 16384 bytes read and no match, the next search starts at 16375.
      searchFrom = std::max(0, header.size() - kMarkerLength + 1);
      continue;
    }
    found = true;
    // The tail must be hashed before the truncation drops it. With the marker at 500 in a
    // 16384-byte header, 15884 bytes are hashed and 500 stay for signatureBytes.
    if (!hash(mdCtx, header.constData() + at, static_cast<size_t>(header.size() - at))) return false;
    header.truncate(at);
  }
  return true;
}

// The base64 signature between "Signature: " and the line end before the last
// "Fingerprint Length"; characters outside the alphabet are skipped.
QByteArray signatureBytes(const QByteArray& header) {
  const QByteArray startTag("Signature: ");
  const int start = header.indexOf(startTag);
  const int end = header.lastIndexOf("Fingerprint Length");
  // A missing tag gives an empty signature, which the caller still hands to the final check.
  if (start < 0 || end < 0) return QByteArray();
  const int from = start + startTag.size();
  // Leaves out the line end before the tag. For "Signature: QUJD", a newline and "Fingerprint
  // Length", from is 11, end is 16 and to is 15, so exactly "QUJD" is collected.
  const int to = end - 1;
  if (to <= from) return QByteArray();
  QByteArray text;
  for (int i = from; i < to; ++i) {
    const auto c = static_cast<unsigned char>(header.at(i));
    // Padding has the value 64 and so is kept, while line breaks and blanks inside the signature
    // give -1 and drop out.
    if (base64Value(c) >= 0) text.append(static_cast<char>(c));
  }
  return CGlobal::base64DecodeAlloc(text.constData(), static_cast<size_t>(text.size()));
}

// Feeds the whole open file into the digest through one fixed buffer; false when a read
// or the digest fails.
bool hashFile(QFile& file, void* mdCtx) {
  QByteArray piece(kReadPiece, '\0');
  for (;;) {
    const qint64 got = file.read(piece.data(), piece.size());
    if (got < 0) return false;
    // End of file, also reached at once for an empty file, which therefore succeeds without adding
    // to the digest.
    if (got == 0) return true;
    if (!hash(mdCtx, piece.constData(), static_cast<size_t>(got))) return false;
  }
}

// The verification of one signature file over content that hashContent feeds into the
// digest after the signature's image part.
bool verifySignatureOver(const QString& signatureFile, const QString& keyFile, bool keyIsSubjectPublicKeyInfo,
                         const std::function<bool(void* mdCtx)>& hashContent) {
  // Has to come first, since the calls below use the table's pointers unchecked.
  if (!entryPointsPresent(keyIsSubjectPublicKeyInfo)) return false;

  VerifyObjects objects;
  objects.rsa = g_table.rsaNew();
  if (objects.rsa == nullptr) {
    SSL_LOG_ERROR(QStringLiteral("Unable to initialize RSA structure"));
    return false;
  }
  {
    const tarnsrv::FileHandle key = tarnsrv::OpenFile(keyFile.toLatin1().constData(), "rb");
    if (key == nullptr) {
      SSL_LOG_ERROR(QStringLiteral("Unable to find MIRA.rsa public key file"));
      return false;
    }
    // A key that cannot be read leaves the RSA object empty; the final step fails.
    PemReadRsaFn read = keyIsSubjectPublicKeyInfo ? g_table.pemReadRsaPubkey : g_table.pemReadRsaPublicKey;
    read(key.get(), &objects.rsa, nullptr, nullptr);
  }
  objects.pkey = g_table.pkeyNew();
  if (objects.pkey == nullptr) {
    SSL_LOG_ERROR(QStringLiteral("Unable to initialize EVP_PKEY structure"));
    return false;
  }
  // A successful assign hands the RSA object to the key, which then frees it. Clearing the pointer
  // prevents a second release; after a failed assign it stays set and the destructor frees it.
  if (g_table.pkeyAssign(objects.pkey, kPkeyTypeRsa, objects.rsa) == 1) objects.rsa = nullptr;
  objects.mdCtx = g_table.mdCtxCreate();
  if (objects.mdCtx == nullptr) {
    SSL_LOG_ERROR(QStringLiteral("Unable to initialize EVP context"));
    return false;
  }
  // EVP_DigestVerifyInit ties the key to the context now. The fallback starts a plain SHA-512, and
  // the key comes in only at EVP_VerifyFinal below.
  const int initialised =
      g_table.digestVerifyInit != nullptr
          ? g_table.digestVerifyInit(objects.mdCtx, nullptr, g_table.sha512(), nullptr, objects.pkey)
          : g_table.digestInit(objects.mdCtx, g_table.sha512(), nullptr);
  if (initialised != 1) {
    SSL_LOG_ERROR(QStringLiteral("Verify init mdctx failed"));
    return false;
  }

  QFile signature(signatureFile);
  if (!signature.open(QIODevice::ReadOnly)) {
    SSL_LOG_ERROR(QStringLiteral("Error opening the hash signature file at %1").arg(signatureFile));
    return false;
  }
  QByteArray header;
  // The digest depends on order: marker and image first, then the content. This call also fills
  // header, from which the signature is taken below.
  if (!hashSignatureImage(signature, objects.mdCtx, header)) return false;
  signature.close();
  if (!hashContent(objects.mdCtx)) return false;

  const QByteArray sig = signatureBytes(header);
  const auto* sigData = reinterpret_cast<const unsigned char*>(sig.constData());
  // Only 1 means a match; a mismatch and an internal error return other values, and both are
  // refused.
  if (g_table.digestVerifyFinal != nullptr) {
    if (g_table.digestVerifyFinal(objects.mdCtx, sigData, static_cast<size_t>(sig.size())) != 1) {
      SSL_LOG_ERROR(QStringLiteral("EVP_DigestVerifyFinal failure"));
      return false;
    }
  } else if (g_table.verifyFinal(objects.mdCtx, sigData, static_cast<unsigned>(sig.size()), objects.pkey) !=
             1) {
    SSL_LOG_ERROR(QStringLiteral("EVP_VerifyFinal failure"));
    return false;
  }
  return true;
}

}  // namespace

bool CGlobal::verifyHasSignature(const QString& fileToVerify, const QString& signatureFile,
                                 const QString& keyFile, bool keyIsSubjectPublicKeyInfo) {
  SSL_LOG_INFO(QStringLiteral("Inside verifyHasSignature: filetobeverified=[%1], compSigpath=[%2]")
                   .arg(fileToVerify, signatureFile));
  // The signature covers the whole file, read in fixed pieces and hashed as read.
  return verifySignatureOver(signatureFile, keyFile, keyIsSubjectPublicKeyInfo, [&](void* mdCtx) {
    QFile target(fileToVerify);
    if (target.open(QIODevice::ReadOnly) && hashFile(target, mdCtx)) return true;
    // A digest failure leaves the file without an error and has already been logged by hash, so
    // only open and read errors are reported here.
    if (target.error() != QFileDevice::NoError)
      SSL_LOG_ERROR(QStringLiteral("Error in opening %1").arg(fileToVerify));
    return false;
  });
}

bool CGlobal::verifyHasSignatureOver(const QByteArray& content, const QString& signatureFile,
                                     const QString& keyFile, bool keyIsSubjectPublicKeyInfo) {
  SSL_LOG_INFO(QStringLiteral("Inside verifyHasSignature: %1 bytes read, compSigpath=[%2]")
                   .arg(content.size())
                   .arg(signatureFile));
  // Same check for content already in memory, which goes into the digest in a single update.
  return verifySignatureOver(signatureFile, keyFile, keyIsSubjectPublicKeyInfo, [&](void* mdCtx) {
    return hash(mdCtx, content.constData(), static_cast<size_t>(content.size()));
  });
}

// Returns 128 lowercase hex characters, or an empty array on failure. An empty file still has a
// digest, so an empty result always means an error.
QByteArray CGlobal::sha512OfFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QByteArray();
  // The library route needs all five functions; if one is missing, Qt computes the same digest.
  if (g_table.mdCtxCreate == nullptr || g_table.sha512 == nullptr || g_table.digestInitEx == nullptr ||
      g_table.digestUpdate == nullptr || g_table.digestFinalEx == nullptr) {
    QCryptographicHash hash(QCryptographicHash::Sha512);
    return hash.addData(&file) ? hash.result().toHex() : QByteArray();
  }
  // Used here only to release the context; rsa and pkey stay null and are skipped.
  VerifyObjects objects;
  objects.mdCtx = g_table.mdCtxCreate();
  if (objects.mdCtx == nullptr || g_table.digestInitEx(objects.mdCtx, g_table.sha512(), nullptr) != 1)
    return QByteArray();
  if (!hashFile(file, objects.mdCtx)) return QByteArray();
  unsigned char digest[64];
  unsigned int length = 0;
  // SHA-512 yields 64 bytes, so any other length is treated as a failure.
  if (g_table.digestFinalEx(objects.mdCtx, digest, &length) != 1 || length != sizeof digest)
    return QByteArray();
  return QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(length)).toHex();
}
