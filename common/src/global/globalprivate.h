// Declarations shared by CGlobal's OpenSSL and signature files: libcrypto is loaded at
// run time and never linked, so these are our own declarations of its entry points.
#pragma once

#include <cstddef>
#include <cstdio>

#include "logger.h"

#define SSL_LOG_INFO(message) QUILL_LOG(0, (message), 0)
#define SSL_LOG_ERROR(message) QUILL_LOG(2, (message), 0)

namespace cglobal_openssl {

using VoidFn = void (*)();
using NewObjectFn = void* (*)();
using PemReadRsaFn = void* (*)(FILE*, void**, void*, void*);
using PkeyAssignFn = int (*)(void*, int, void*);
using DigestUpdateFn = int (*)(void*, const void*, size_t);
using DigestVerifyInitFn = int (*)(void*, void**, const void*, void*, void*);
using DigestInitFn = int (*)(void*, const void*, void*);
using DigestVerifyFinalFn = int (*)(void*, const unsigned char*, size_t);
using VerifyFinalFn = int (*)(void*, const unsigned char*, unsigned int, void*);
using DigestFinalFn = int (*)(void*, unsigned char*, unsigned int*);
using CipherCtxInitFn = void (*)(void*);
using CipherInitFn = int (*)(void*, const void*, void*, const unsigned char*, const unsigned char*);
using CipherUpdateFn = int (*)(void*, unsigned char*, int*, const unsigned char*, int);
using FreeFn = void (*)(void*);

// The process-wide entry-point table: written once by loadOpenSSL at start-up, read
// without a lock afterwards.
struct EntryPoints {
  void* handle = nullptr;
  void* aesSetDecryptKey = nullptr;
  void* aesSetEncryptKey = nullptr;
  void* aesCbcEncrypt = nullptr;
  NewObjectFn rsaNew = nullptr;
  PemReadRsaFn pemReadRsaPubkey = nullptr;
  PemReadRsaFn pemReadRsaPublicKey = nullptr;
  NewObjectFn pkeyNew = nullptr;
  PkeyAssignFn pkeyAssign = nullptr;
  NewObjectFn mdCtxCreate = nullptr;
  NewObjectFn sha512 = nullptr;
  DigestUpdateFn digestUpdate = nullptr;
  DigestVerifyInitFn digestVerifyInit = nullptr;
  DigestInitFn digestInit = nullptr;
  DigestVerifyFinalFn digestVerifyFinal = nullptr;
  VerifyFinalFn verifyFinal = nullptr;
  // A plain digest (init and final of the digest family); optional: without them a file's
  // digest is worked out by Qt's own code.
  DigestInitFn digestInitEx = nullptr;
  DigestFinalFn digestFinalEx = nullptr;
  CipherCtxInitFn cipherCtxInit = nullptr;
  NewObjectFn cipherCtxNew = nullptr;
  CipherInitFn encryptInit = nullptr;
  CipherInitFn decryptInit = nullptr;
  NewObjectFn aes256Cbc = nullptr;
  NewObjectFn aes128Cbc = nullptr;
  CipherUpdateFn encryptUpdate = nullptr;
  CipherUpdateFn decryptUpdate = nullptr;
  // Release functions, looked up beside the table so that every context and key
  // object is freed again; a library without them only leaks.
  FreeFn cipherCtxFree = nullptr;
  FreeFn cipherCtxCleanup = nullptr;
  FreeFn mdCtxFree = nullptr;
  FreeFn pkeyFree = nullptr;
  FreeFn rsaFree = nullptr;
};

extern EntryPoints g_table;

}  // namespace cglobal_openssl
