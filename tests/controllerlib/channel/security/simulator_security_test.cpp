// The simulator's side of channel security seen from a raw device connection: after an
// ECDHE key agreement done by hand, a sealed request is answered, and the same request
// sent again (a replay), a request with a changed byte and one with a wrong token are
// refused with a sealed "Access Denied", while the counters stay in step.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto/algorithmid.h"
#include "crypto/cryptomodule.h"
#include "crypto/ecdh.h"
#include "crypto/symmetriccipher.h"
#include "crypto/symmetrickey.h"
#include "securefixture.h"
#include "support/unixsocketpath.h"

namespace quilltest {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace tarnsrv::crypto;

void Put16(Bytes& p, size_t at, uint16_t v) {
  p[at] = static_cast<uint8_t>(v);
  p[at + 1] = static_cast<uint8_t>(v >> 8);
}
uint16_t Get16(const Bytes& p, size_t at) { return static_cast<uint16_t>(p[at] | (p[at + 1] << 8)); }
uint32_t Get32(const Bytes& p, size_t at) {
  return static_cast<uint32_t>(Get16(p, at)) | (static_cast<uint32_t>(Get16(p, at + 2)) << 16);
}

Bytes Header(uint16_t size, uint16_t sequence, uint16_t command, uint8_t flags) {
  Bytes p(size, 0);
  Put16(p, 0, size);
  Put16(p, 2, sequence);
  Put16(p, 4, command);
  p[7] = flags;
  return p;
}

class RawController : public SecureChannelTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, EnsureInitialized());
    startController(ids_.rsaSelfSigned());
    fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    const quill::UnixSocketPath address(sim_->devicePath(0));
    ASSERT_TRUE(address.valid());
    ASSERT_EQ(0, ::connect(fd_, address.address(), address.size()));
    uint8_t grant = 0xFF;
    ASSERT_EQ(1, ::read(fd_, &grant, 1));
    ASSERT_EQ(0, grant);
  }
  void TearDown() override {
    if (fd_ >= 0) ::close(fd_);
    SecureChannelTest::TearDown();
  }

  Bytes exchange(const Bytes& request) {
    EXPECT_EQ(static_cast<ssize_t>(request.size()), ::send(fd_, request.data(), request.size(), 0));
    Bytes reply(4096);
    const ssize_t n = ::recv(fd_, reply.data(), reply.size(), 0);
    reply.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return reply;
  }

  // GetCertificate and an ECDHE key agreement, by hand.
  void agree() {
    Bytes certRequest = Header(10, 0xFF03, 320, 1);
    Put16(certRequest, 8, 1);
    const Bytes cert = exchange(certRequest);
    ASSERT_EQ(3602u, cert.size());
    ASSERT_EQ(0u, Get32(cert, 8));
    ECDH ecdh;
    ASSERT_EQ(0, ecdh.SetAlgorithm(kAlgEcdhP384));
    ASSERT_EQ(0, ecdh.GenerateKey());
    Bytes request = Header(901, 0xFF04, 321, 1);
    size_t length = 256;
    ASSERT_EQ(0, ecdh.ExportPublicKey(request.data() + 10, &length));
    Put16(request, 8, static_cast<uint16_t>(length));
    for (int i = 0; i < 12; ++i) request[884 + i] = static_cast<uint8_t>(0xA0 + i);
    std::memcpy(sendIv_, request.data() + 884, 12);
    request[900] = 1;
    ASSERT_EQ(0, ecdh.ImportPeerPublicKey(cert.data() + 3088, Get16(cert, 3086)));
    ASSERT_EQ(0, ecdh.ComputeSharedSecret());
    ASSERT_EQ(0, ecdh.DeriveKey(kKdfChannel, key_));
    cipher_.SetKey(&key_);
    const Bytes reply = exchange(request);
    ASSERT_EQ(28u, reply.size());
    ASSERT_EQ(0u, Get32(reply, 8));
    std::memcpy(receiveIv_, reply.data() + 12, 12);
  }

  static void Bump(uint8_t* iv) {
    for (int i = 8; i < 12 && ++iv[i] == 0; ++i) {
    }
  }

  // The echo request sealed with the send counter (which then advances).
  Bytes seal(uint16_t sequence, const uint8_t* token) {
    Bytes plain = Header(64, sequence, kEchoCommand, 1);
    for (size_t i = 8; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i);
    Bytes body(plain.begin() + 8, plain.end());
    body.insert(body.end(), token, token + 32);
    Bytes wire(plain.begin(), plain.begin() + 8);
    wire.resize(8 + body.size() + 16);
    size_t n = 0;
    EXPECT_EQ(0, cipher_.EncryptGCM(body.data(), body.size(), wire.data() + 8, &n, sendIv_, 12,
                                    wire.data() + 8 + body.size(), 16));
    Put16(wire, 0, static_cast<uint16_t>(wire.size()));
    Bump(sendIv_);
    return wire;
  }

  // Opens a sealed reply with the receive counter (which then advances); empty when the
  // tag does not verify.
  Bytes open(const Bytes& wire) {
    if (wire.size() < 24) return Bytes();
    Bytes plain(wire.size() - 16);
    std::memcpy(plain.data(), wire.data(), 8);
    size_t n = 0;
    const int r = cipher_.DecryptGCM(wire.data() + 8, wire.size() - 24, plain.data() + 8, &n, receiveIv_, 12,
                                     wire.data() + wire.size() - 16, 16);
    Bump(receiveIv_);
    return r == 0 ? plain : Bytes();
  }

  int fd_ = -1;
  SymmetricKey key_{kAlgAes256Gcm};
  SymmetricCipher cipher_;
  uint8_t sendIv_[12] = {};
  uint8_t receiveIv_[12] = {};
};

TEST_F(RawController, ReplayedChangedAndWrongTokenRequestsAreRefused) {
  agree();
  const uint8_t zeroToken[32] = {};
  uint8_t wrongToken[32] = {};
  wrongToken[0] = 'X';

  const Bytes first = seal(0x2000, zeroToken);
  Bytes reply = open(exchange(first));
  ASSERT_EQ(64u, reply.size());
  EXPECT_EQ(kEchoCommand, Get16(reply, 4));

  struct Case {
    const char* name;
    const char* reason;
  } cases[] = {{"replay", "reason=tag"}, {"changed byte", "reason=tag"}, {"wrong token", "reason=token"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bad;
    if (std::string(c.name) == "replay") {
      bad = first;    // the counter it was sealed under has been used
      Bump(sendIv_);  // the controller spends a counter on it all the same
    } else if (std::string(c.name) == "changed byte") {
      bad = seal(0x2001, zeroToken);
      bad[20] ^= 0x01;
    } else {
      bad = seal(0x2002, wrongToken);
    }
    reply = open(exchange(bad));
    ASSERT_EQ(12u, reply.size());
    EXPECT_EQ(0xFFFF, Get16(reply, 4));
    EXPECT_EQ(0xFFFF0004u, Get32(reply, 8));
    // Still in step: the next good request is answered.
    reply = open(exchange(seal(0x2100, zeroToken)));
    EXPECT_EQ(64u, reply.size());
  }
  int tag = 0, token = 0;
  for (const std::string& l : securityEvents("refused")) {
    tag += l.find("reason=tag") != std::string::npos;
    token += l.find("reason=token") != std::string::npos;
  }
  EXPECT_EQ(2, tag);
  EXPECT_EQ(1, token);
}

}  // namespace
}  // namespace quilltest
