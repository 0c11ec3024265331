// Digests, HMACs, AES-256 CBC and GCM, ECDH and the channel key derivation: published
// vectors, and the openssl command line as a second opinion.
#include <gtest/gtest.h>

#include <string>

#include "crypto/algorithmid.h"
#include "crypto/channelkdf.h"
#include "crypto/cryptomodule.h"
#include "crypto/ecdh.h"
#include "crypto/msgdigest.h"
#include "crypto/symmetriccipher.h"
#include "crypto/symmetrickey.h"
#include "cryptotestutil.h"
#include "support/status.h"
#include "testhostroot.h"
#include "testpki.h"

using namespace tarnsrv;
using namespace tarnsrv::crypto;
using cryptotest::Hex;
using cryptotest::Unhex;
using quilltest::TestPki;

namespace {

// Starts the crypto module before the test body; a failed assertion here keeps the body from
// running. Repeated starts return 0, so each test can ask again.
class Crypto : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(EnsureInitialized(), 0); }
};

// Returns the digest as hex. An empty key is passed on as null, which asks for a plain digest, so
// this helper cannot make an HMAC with an empty key. The check on Finish is an EXPECT because
// ASSERT cannot be used in a function that returns a value.
std::string DigestOf(uint32_t alg, const std::string& data, const std::string& key = "") {
  // 64 bytes hold the longest digest used here, SHA-512.
  unsigned char out[64];
  MsgDigest d(alg, key.empty() ? nullptr : key.data(), key.size());
  d.Update(data.data(), data.size());
  EXPECT_EQ(d.Finish(out, sizeof out), 0);
  // GetSize limits the output to the bytes that were written: 20 of the 64 for SHA-1.
  return Hex(out, d.GetSize());
}

}  // namespace

TEST_F(Crypto, DigestsMatchPublishedVectors) {
  struct Case {
    const char* name;
    uint32_t alg;
    std::string data, key, expected;
  } cases[] = {
      {"SHA-1 abc", kAlgSha1, "abc", "", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"SHA-256 abc", kAlgSha256, "abc", "",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"SHA-384 abc", kAlgSha384, "abc", "",
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
      {"SHA-512 abc", kAlgSha512, "abc", "",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
       "454d4423643ce80e2a9ac94fa54ca49f"},
      // RFC 4231 test case 2.
      {"HMAC-SHA-512 Jefe", kAlgHmacSha512, "what do ya want for nothing?", "Jefe",
       "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fd"
       "caeab1a34d4a6b4b636e070a38bce737"},
      // A key makes the plain id an HMAC.
      {"SHA-512 id with key", kAlgSha512, "what do ya want for nothing?", "Jefe",
       "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fd"
       "caeab1a34d4a6b4b636e070a38bce737"},
      // RFC 4231 test case 2, SHA-384.
      {"HMAC-SHA-384 Jefe", kAlgHmacSha384, "what do ya want for nothing?", "Jefe",
       "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DigestOf(c.alg, c.data, c.key), c.expected);
  }
}

TEST_F(Crypto, DigestErrors) {
  // The constructor has no result to return, so an unknown id shows up later, as size 0 and as a
  // failing Finish.
  MsgDigest unknown(0x12345678);
  EXPECT_EQ(unknown.GetSize(), 0u);
  unsigned char out[64];
  EXPECT_EQ(unknown.Finish(out, sizeof out), STATUS_GENERAL_FAILURE);
  MsgDigest sha384(kAlgSha384);
  EXPECT_EQ(sha384.GetSize(), 48u);
  // One byte less than the 48 that SHA-384 needs.
  EXPECT_EQ(sha384.Finish(out, 47), STATUS_BUFFER_TOO_SMALL);
  // The one-call form takes a buffer larger than the digest; just the first 32 bytes are compared.
  EXPECT_EQ(Digest(kAlgSha256, "abc", 3, out, sizeof out), 0);
  EXPECT_EQ(Hex(out, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(Crypto, DigestsAgreeWithTheOpensslCommandLine) {
  quilltest::TestHostRoot root;
  const std::string file = root.path("/tmp/data.bin");
  std::string data;
  // The cast keeps the low 8 bits, and because 7 is odd the bytes run through all 256 values, zero
  // and line breaks included. 5000 is 39 * 128 + 8, so the last SHA-384 or SHA-512 block is a
  // partial one.
  for (int i = 0; i < 5000; ++i) data += static_cast<char>(i * 7);
  TestPki::WriteFile(file, data);
  // With -r the tool prints the hex digest followed by the file name, so the digest is searched
  // for within the output.
  EXPECT_NE(TestPki::Run("openssl dgst -sha384 -r " + file).find(DigestOf(kAlgSha384, data)),
            std::string::npos);
  EXPECT_NE(TestPki::Run("openssl dgst -sha512 -hmac secretkey -r " + file)
                .find(DigestOf(kAlgHmacSha512, data, "secretkey")),
            std::string::npos);
}

TEST_F(Crypto, AesGcmMatchesPublishedVectors) {
  // The GCM specification's test cases 14 and 15 (AES-256, no additional data).
  struct Case {
    const char* name;
    std::string key, iv, plain, cipher, tag;
  } cases[] = {
      {"zero", std::string(64, '0'), std::string(24, '0'), std::string(32, '0'),
       "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
      {"64 bytes", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
       "cafebabefacedbaddecaf888",
       "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525"
       "b16aedf5aa0de657ba637b391aafd255",
       "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838"
       "c5f61e6393ba7a0abcc9f662898015ad",
       "b094dac5d93471bdec1a502270e3cc6c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SymmetricKey key(kAlgAes256Gcm);
    // The decoded string is gone after this statement, so the key object has to hold its own copy
    // of the 32 bytes for the calls below.
    key.SetKey(Unhex(c.key).data());
    SymmetricCipher cipher(&key);
    const std::string iv = Unhex(c.iv), plain = Unhex(c.plain);
    // GCM output is as long as its input; the 16 spare bytes are slack, and n tells how much was
    // written.
    std::string out(plain.size() + 16, '\0');
    unsigned char tag[16];
    size_t n = 0;
    ASSERT_EQ(cipher.EncryptGCM(plain.data(), plain.size(), &out[0], &n, iv.data(), iv.size(), tag, 16), 0);
    EXPECT_EQ(Hex(out.data(), n), c.cipher);
    EXPECT_EQ(Hex(tag, 16), c.tag);

    std::string back(plain.size() + 16, '\0');
    // n is passed twice: by value as the input length, and by address to receive the output
    // length.
    ASSERT_EQ(cipher.DecryptGCM(out.data(), n, &back[0], &n, iv.data(), iv.size(), tag, 16), 0);
    EXPECT_EQ(Hex(back.data(), n), c.plain);
    // One changed bit in the tag must be enough to refuse the message. The length is given as
    // plain.size() below, so the call does not depend on what the previous one left in n.
    tag[0] ^= 1;
    EXPECT_EQ(cipher.DecryptGCM(out.data(), plain.size(), &back[0], &n, iv.data(), iv.size(), tag, 16),
              STATUS_INCORRECT_GCM_TAG);
  }
}

TEST_F(Crypto, AesCbcMatchesPublishedVectorAndTheCommandLine) {
  // SP 800-38A F.2.5 (four blocks); our cipher adds one block of standard padding.
  const std::string keyHex = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
  const std::string ivHex = "000102030405060708090a0b0c0d0e0f";
  const std::string plain = Unhex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52ef"
      "f69f2445df4f9b17ad2b417be66c3710");
  SymmetricKey key(kAlgAes256Cbc);
  key.SetKey(Unhex(keyHex).data());
  SymmetricCipher cipher(&key);
  const std::string iv = Unhex(ivHex);
  // Padding can add up to one block of 16 bytes, so the output needs that much more room than the
  // input.
  std::string out(plain.size() + 16, '\0');
  size_t n = 0;
  ASSERT_EQ(cipher.EncryptCBC(plain.data(), plain.size(), &out[0], &n, iv.data(), iv.size()), 0);
  // 64 bytes already fill four blocks, and standard padding then adds a whole fifth one: 64 + 16 =
  // 80.
  ASSERT_EQ(n, plain.size() + 16);
  // The published vector has no padding, so the fifth block is left out of the comparison. In CBC
  // a block depends on itself and the ones before it, so the padding cannot change the first four.
  EXPECT_EQ(Hex(out.data(), 64),
            "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d39f23369a9d9bacfa530e26304231461"
            "b2eb05e2c39be9fcda6c19078c6a9d1b");

  quilltest::TestHostRoot root;
  const std::string file = root.path("/tmp/plain.bin");
  // 37 bytes end inside a block: 11 bytes of padding bring them to 48, a case the four full blocks
  // above do not reach.
  TestPki::WriteFile(file, plain.substr(0, 37));
  TestPki::Run("openssl enc -aes-256-cbc -K " + keyHex + " -iv " + ivHex + " -in " + file + " -out " + file +
               ".enc");
  const std::string cli = TestPki::ReadFile(file + ".enc");
  // The same cipher object encrypts a second message, so it must start again from the given iv and
  // not from the last block of the first message.
  ASSERT_EQ(cipher.EncryptCBC(plain.data(), 37, &out[0], &n, iv.data(), iv.size()), 0);
  EXPECT_EQ(Hex(out.data(), n), Hex(cli));

  std::string back(cli.size() + 16, '\0');
  ASSERT_EQ(cipher.DecryptCBC(cli.data(), cli.size(), &back[0], &n, iv.data(), iv.size()), 0);
  // If the padding were left in place, n would be 48 and the text would end in 11 extra bytes.
  EXPECT_EQ(back.substr(0, n), plain.substr(0, 37));
}

TEST_F(Crypto, CipherRefusesTheWrongModeAndAMissingKey) {
  SymmetricKey gcm(kAlgAes256Gcm), cbc(kAlgAes256Cbc);
  EXPECT_EQ(gcm.GetLength(), 32u);
  unsigned char in[16] = {}, out[64], iv[16] = {}, tag[16];
  size_t n;
  // The mode comes from the key's algorithm, so the same class serves both; the third cipher has
  // no key at all.
  SymmetricCipher onGcm(&gcm), onCbc(&cbc), none;
  EXPECT_EQ(onGcm.EncryptCBC(in, 16, out, &n, iv, 16), STATUS_NOT_SUPPORTED);
  EXPECT_EQ(onGcm.DecryptCBC(in, 16, out, &n, iv, 16), STATUS_NOT_SUPPORTED);
  EXPECT_EQ(onCbc.EncryptGCM(in, 16, out, &n, iv, 12, tag, 16), STATUS_NOT_SUPPORTED);
  // A missing key has a status of its own, apart from the one for a wrong mode.
  EXPECT_EQ(none.EncryptGCM(in, 16, out, &n, iv, 12, tag, 16), STATUS_INVALID_OPERATION);
  // A new key switches the mode.
  onGcm.SetKey(&cbc);
  // The call that was refused above now succeeds on the same object. 16 bytes in give 32 out with
  // padding, which fits the 64-byte buffer.
  EXPECT_EQ(onGcm.EncryptCBC(in, 16, out, &n, iv, 16), 0);
}

// One cipher object used packet after packet, both ways, as a secured channel uses it:
// every call must equal what a fresh cipher gives, also after the key bytes changed
// and after a failed tag.
TEST_F(Crypto, ReusedCipherMatchesAFreshOneEveryTime) {
  SymmetricKey key(kAlgAes256Gcm);
  ASSERT_EQ(key.Generate(), 0);
  SymmetricCipher reused(&key);
  std::string plain(1000, '\0');
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>(i * 31);
  // The first eight bytes stay fixed and iv[8] takes the step number. A GCM iv must not serve two
  // different messages under one key, so a sender has to change it from packet to packet in this
  // way.
  unsigned char iv[12] = {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0};
  for (int step = 0; step < 6; ++step) {
    SCOPED_TRACE(step);
    if (step == 3) {
      // The key object stays at the same address, so a cipher that looked for a new pointer alone
      // would go on encrypting with the old bytes. Steps 3 to 5 would then differ from the fresh
      // cipher.
      ASSERT_EQ(key.Generate(), 0);  // new key bytes in the same key object
    }
    iv[8] = static_cast<unsigned char>(step);
    std::string sealed(plain.size(), '\0'), fresh(plain.size(), '\0');
    unsigned char tag[16], freshTag[16];
    size_t n = 0;
    ASSERT_EQ(reused.EncryptGCM(plain.data(), plain.size(), &sealed[0], &n, iv, 12, tag, 16), 0);
    // Made after any key change in this step, so it has nothing left over from earlier packets. It
    // gets the same iv and text, which makes equal output and an equal tag the right answer.
    SymmetricCipher once(&key);
    ASSERT_EQ(once.EncryptGCM(plain.data(), plain.size(), &fresh[0], &n, iv, 12, freshTag, 16), 0);
    EXPECT_EQ(sealed, fresh);
    EXPECT_EQ(Hex(tag, 16), Hex(freshTag, 16));
    std::string back(plain.size(), '\0');
    // The refused message comes between two good calls on the same object. The second flip
    // restores the tag, so the decryption after it succeeds only if the failure left no state
    // behind.
    if (step == 1) {
      tag[0] ^= 1;
      EXPECT_EQ(reused.DecryptGCM(sealed.data(), sealed.size(), &back[0], &n, iv, 12, tag, 16),
                STATUS_INCORRECT_GCM_TAG);
      tag[0] ^= 1;
    }
    // Decrypting with the same object makes it change direction twice in a step, so neither
    // direction may disturb the other.
    ASSERT_EQ(reused.DecryptGCM(sealed.data(), sealed.size(), &back[0], &n, iv, 12, tag, 16), 0);
    EXPECT_EQ(back, plain);
  }
}

TEST_F(Crypto, SymmetricKeyGeneratesAndCopies) {
  SymmetricKey a(kAlgAes256Gcm), b(kAlgAes256Gcm);
  const std::string zero(32, '\0');
  // A key that has been neither generated nor set reads as 32 zero bytes.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.GetKeyData()), 32), zero);
  ASSERT_EQ(a.Generate(), 0);
  unsigned char copy[32];
  ASSERT_EQ(a.GetKey(copy), 0);
  // The bytes travel through a plain buffer from one key object to the other, which checks GetKey
  // and SetKey as a pair.
  b.SetKey(copy);
  EXPECT_EQ(Hex(b.GetKeyData(), 32), Hex(copy, 32));
  // Without this, a Generate that left the zeros in place would pass the comparison above, since
  // both sides would be zero.
  EXPECT_NE(Hex(copy, 32), Hex(zero));
  // The refusal does not depend on the key being empty: a holds generated bytes here.
  EXPECT_EQ(a.Export(), STATUS_NOT_SUPPORTED);
}

// Walks two parties through the exchange: choose the curve, generate, swap public points, compute
// the secret, derive a key. A step taken too early or repeated gives STATUS_INVALID_OPERATION, and
// the object must still be able to go on from where it was.
TEST_F(Crypto, EcdhAgreesAndFollowsItsStates) {
  ECDH host, peer;
  SymmetricKey early(kAlgAes256Gcm);
  EXPECT_EQ(host.GenerateKey(), STATUS_INVALID_OPERATION);  // no curve yet
  // The id must be the ECDH one; the other P-384 id is refused. The refusal leaves the object
  // ready for the right id on the next line.
  EXPECT_EQ(host.SetAlgorithm(kAlgEcP384), STATUS_GENERAL_FAILURE);
  ASSERT_EQ(host.SetAlgorithm(kAlgEcdhP384), 0);
  ASSERT_EQ(peer.SetAlgorithm(kAlgEcdhP384), 0);
  unsigned char hostPoint[128], peerPoint[128];
  // The lengths go both ways: the room in the buffer on the way in, the size of the point on the
  // way out.
  size_t hostLength = sizeof hostPoint, peerLength = sizeof peerPoint;
  EXPECT_EQ(host.ExportPublicKey(hostPoint, &hostLength), STATUS_INVALID_OPERATION);
  ASSERT_EQ(host.GenerateKey(), 0);
  // A second generation is refused, so a point that was already handed to the peer cannot lose its
  // private half.
  EXPECT_EQ(host.GenerateKey(), STATUS_INVALID_OPERATION);
  ASSERT_EQ(peer.GenerateKey(), 0);
  // An uncompressed P-384 point is one marker byte and two coordinates of 48 bytes, 1 + 48 + 48 =
  // 97. So 96 is one too few, and 97 must be accepted as an exact fit.
  size_t tooSmall = 96;
  EXPECT_EQ(host.ExportPublicKey(hostPoint, &tooSmall), STATUS_BUFFER_TOO_SMALL);
  size_t exact = 97;
  ASSERT_EQ(host.ExportPublicKey(hostPoint, &exact), 0);
  EXPECT_EQ(exact, 97u);
  ASSERT_EQ(host.ExportPublicKey(hostPoint, &hostLength), 0);
  ASSERT_EQ(peer.ExportPublicKey(peerPoint, &peerLength), 0);
  EXPECT_EQ(hostLength, 97u);
  EXPECT_EQ(hostPoint[0], 4);  // uncompressed

  // The host has its own key pair but no peer point yet, so neither the secret nor a key can be
  // had.
  EXPECT_EQ(host.DeriveKey(kKdfChannel, early), STATUS_INVALID_OPERATION);
  EXPECT_EQ(host.ComputeSharedSecret(), STATUS_INVALID_OPERATION);
  // Right length and right marker byte, but both coordinates are zero, and that point is not on
  // the curve. The import has to look at the point itself and not just at its form.
  unsigned char junk[97] = {4};
  // A separate object, so that the failed import does not touch the state of host.
  ECDH other;
  ASSERT_EQ(other.SetAlgorithm(kAlgEcdhP384), 0);
  EXPECT_EQ(other.ImportPeerPublicKey(junk, sizeof junk), STATUS_GENERAL_FAILURE);

  ASSERT_EQ(host.ImportPeerPublicKey(peerPoint, peerLength), 0);
  EXPECT_EQ(host.ImportPeerPublicKey(peerPoint, peerLength), STATUS_INVALID_OPERATION);
  ASSERT_EQ(peer.ImportPeerPublicKey(hostPoint, hostLength), 0);
  ASSERT_EQ(host.ComputeSharedSecret(), 0);
  ASSERT_EQ(peer.ComputeSharedSecret(), 0);
  SymmetricKey k1(kAlgAes256Gcm), k2(kAlgAes256Gcm);
  ASSERT_EQ(host.DeriveKey(kKdfChannel, k1), 0);
  ASSERT_EQ(peer.DeriveKey(kKdfChannel, k2), 0);
  // Each side used its own private key and the other's point, so equal keys show that both reached
  // the same secret.
  EXPECT_EQ(Hex(k1.GetKeyData(), 32), Hex(k2.GetKeyData(), 32));
  // The object is in the right state here, so the failure comes from the selector alone.
  EXPECT_EQ(host.DeriveKey(0x999, k1), STATUS_INVALID_ALGORITHM);
}

TEST_F(Crypto, ChannelKdfMatchesTheCommandLine) {
  std::string secret;
  // 48 bytes, 0xA0 to 0xCF: as long as a P-384 shared secret.
  for (int i = 0; i < 48; ++i) secret += static_cast<char>(0xA0 + i);
  unsigned char key[32];
  ASSERT_EQ(ChannelKdf(secret.data(), secret.size(), key, sizeof key), 0);
  // A key of 16 bytes is refused and not filled with a shortened result.
  unsigned char shortKey[16];
  EXPECT_EQ(ChannelKdf(secret.data(), secret.size(), shortKey, sizeof shortKey), STATUS_INVALID_SIZE);

  quilltest::TestHostRoot root;
  const std::string secretFile = root.path("/tmp/secret.bin"), blockFile = root.path("/tmp/block.bin");
  TestPki::WriteFile(secretFile, secret);
  // Rebuilds the HMAC key as hex for the command line. The first 96 digits are the SHA-384 of the
  // secret, cut off before the file name; the 32 zero digits stand for 16 zero bytes, so the key
  // is 48 + 16 = 64 bytes long.
  std::string k = TestPki::Run("openssl dgst -sha384 -r " + secretFile).substr(0, 96) + std::string(32, '0');
  std::string block = Unhex("01000000");
  // The texts written out, not taken from the product's header, so a slip there shows.
  block += "HCHANKEY";
  // Added on its own, because appending a C string stops at its first zero byte.
  block += '\0';
  block += "MiraController";
  // The bytes 00 02 00 00 are 512 when read with the low byte first, the same byte order as in the
  // 1 that opens the block.
  block += Unhex("00020000");
  // 4 + 8 + 1 + 14 + 4 = 31. A slip in the block would otherwise show just as an unequal MAC.
  ASSERT_EQ(block.size(), 31u);
  TestPki::WriteFile(blockFile, block);
  const std::string mac =
      TestPki::Run("openssl dgst -sha512 -mac HMAC -macopt hexkey:" + k + " -r " + blockFile);
  // SHA-512 gives 128 hex digits; the channel key is the first half, 64 digits or 32 bytes.
  EXPECT_EQ(mac.substr(0, 64), Hex(key, 32));

  // Selector 0x108 copies the secret, truncated.
  unsigned char copied[16];
  ASSERT_EQ(DeriveKeyMaterial(kKdfTruncate, secret.data(), secret.size(), copied, sizeof copied), 0);
  // 16 of the 48 secret bytes fit, so the result is the start of the secret, unhashed.
  EXPECT_EQ(Hex(copied, 16), Hex(secret.substr(0, 16)));
  EXPECT_EQ(DeriveKeyMaterial(0x1234, secret.data(), secret.size(), copied, sizeof copied),
            STATUS_INVALID_ALGORITHM);
}
