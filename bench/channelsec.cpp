// Channel security's cost against the simulator as a generation-5 controller: full
// packets through a secured channel (AES-256-GCM both ways) beside packets of the same
// wire size on a plain channel of the same controller, in alternating batches; the
// host's added CPU per sealed exchange against the same seal and open done directly
// with OpenSSL; and the opening of a channel with the full handshake against the fixed
// sleep that its preparation holds.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "channel/hchan.h"
#include "channel/hchansec.h"
#include "crypto/credentials.h"
#include "crypto/cryptomodule.h"
#include "interleaved.h"
#include "simulatorsession.h"

namespace {

constexpr uint16_t kEcho = 0x0F00;
constexpr uint16_t kSecuredSize = 4048;  // a full packet on the wire once sealed
// A plain packet of the sealed one's wire size (its token and tag added).
constexpr uint16_t kPlainSize = kSecuredSize + 16 + 16;
// The preparation of a new channel sleeps 100 ms before it drains the device (a reset
// of an open one sleeps another 100 ms first).
constexpr double kFixedSleepsMs = 100.0;

// One simulator and one HCHAN module for the whole run.
struct Controller {
  std::unique_ptr<quilltest::SimulatorSession> session;
  quilltest::MiraSim* sim = nullptr;
  HCHANNEL secured = nullptr;
  HCHANNEL plain = nullptr;
  bool ready = false;

  Controller() {
    quilltest::SimulatorOptions options;
    options.trace = false;
    options.settings = {"generation=5", "securitystate=3", "security.user=bench",
                        "security.password=bench-pw"};
    session = std::make_unique<quilltest::SimulatorSession>(options);
    sim = &session->sim();
    if (!session->start()) return;
    HchanInitialize(nullptr);
    tarnsrv::Credentials c{};
    c.type = tarnsrv::CREDENTIALS_USER_PLAIN;
    c.slots.userName = "bench";
    c.slots.password = "bench-pw";
    if (HchanUseCredentials(&c) != 0) return;
    // Type 0 is secured on this controller; type 8 stays plain.
    ready = HchanCreate(&secured, 0) == 0 && HchanCreate(&plain, 8) == 0 && HchanPing(secured) == 0 &&
            HchanPing(plain) == 0;
  }
  ~Controller() {
    if (secured != nullptr) HchanClose(secured);
    if (plain != nullptr) HchanClose(plain);
    HchanTerminate();
    session->stop();
  }
};

Controller& Sim() {
  static Controller controller;
  return controller;
}

std::vector<uint8_t> EchoRequest(uint16_t size) {
  std::vector<uint8_t> p(size, 0x5A);
  HCHANHDR h{size, 0x4242, kEcho, 0, 0};
  std::memcpy(p.data(), &h, sizeof h);
  return p;
}

bool Exchange(HCHANNEL channel, const std::vector<uint8_t>& request, std::vector<uint8_t>& reply) {
  return HchanPacketExchange(channel, request.data(), reply.data(), static_cast<uint32_t>(reply.size())) == 0;
}

// `count` echo exchanges on one channel; false when one failed.
bool Exchanges(HCHANNEL channel, const std::vector<uint8_t>& request, std::vector<uint8_t>& reply,
               int count) {
  for (int i = 0; i < count; ++i)
    if (!Exchange(channel, request, reply)) return false;
  return true;
}

// The physical floor of one sealed exchange: AES-256-GCM seal of the request's sealed
// part and open of the reply's, called straight on OpenSSL (the library the channel
// loaded) with one context per direction, keyed once; per packet only a new IV, the
// update, the final and the tag, as little as GCM allows.
using tarnsrv::crypto::OsslEvpCipherCtx;

class DirectGcm {
 public:
  DirectGcm() : api_(tarnsrv::crypto::Api()) {
    if (!api_.EVP_CIPHER_CTX_new || !api_.EVP_aes_256_gcm) return;
    unsigned char key[32];
    for (int i = 0; i < 32; ++i) key[i] = static_cast<unsigned char>(i * 7 + 1);
    seal_ = api_.EVP_CIPHER_CTX_new();
    open_ = api_.EVP_CIPHER_CTX_new();
    for (int i = 0; i < 2; ++i) {
      OsslEvpCipherCtx* c = i == 0 ? seal_ : open_;
      ok_ = api_.EVP_CipherInit_ex(c, api_.EVP_aes_256_gcm(), nullptr, nullptr, nullptr, i == 0) == 1 &&
            api_.EVP_CIPHER_CTX_ctrl(c, tarnsrv::crypto::ossl::kCtrlGcmSetIvLength, 12, nullptr) == 1 &&
            api_.EVP_CipherInit_ex(c, nullptr, nullptr, key, nullptr, i == 0) == 1;
      if (!ok_) return;
    }
    // The reply's ciphertext and tag, made once by sealing its bytes.
    reply_.assign(kSealedReply, 0x5A);
    ok_ = sealOnce(reply_.data(), kSealedReply, replyTag_);
  }
  ~DirectGcm() {
    if (seal_) api_.EVP_CIPHER_CTX_free(seal_);
    if (open_) api_.EVP_CIPHER_CTX_free(open_);
  }
  bool ok() const { return ok_; }

  // `count` seals of the request bytes and opens of the reply bytes.
  bool run(int count) {
    for (int i = 0; i < count; ++i) {
      unsigned char tag[16];
      if (!sealOnce(request_, kSealedRequest, tag) || !openOnce()) return false;
    }
    return true;
  }

 private:
  // The channel seals the request from its header's end to its token's end, and opens
  // the reply's bytes behind the header.
  static constexpr int kSealedRequest = kSecuredSize + 16 - 8;
  static constexpr int kSealedReply = kSecuredSize - 8;

  bool sealOnce(unsigned char* bytes, int n, unsigned char* tag) {
    int out = 0, last = 0;
    ++iv_[11];
    return api_.EVP_CipherInit_ex(seal_, nullptr, nullptr, nullptr, iv_, 1) == 1 &&
           api_.EVP_CipherUpdate(seal_, bytes, &out, bytes, n) == 1 &&
           api_.EVP_CipherFinal_ex(seal_, bytes + out, &last) == 1 &&
           api_.EVP_CIPHER_CTX_ctrl(seal_, tarnsrv::crypto::ossl::kCtrlGcmGetTag, 16, tag) == 1;
  }
  // Opens a copy of the sealed reply (made with the first IV).
  bool openOnce() {
    static const unsigned char kFirstIv[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    int out = 0, last = 0;
    return api_.EVP_CipherInit_ex(open_, nullptr, nullptr, nullptr, kFirstIv, 0) == 1 &&
           api_.EVP_CipherUpdate(open_, plain_, &out, reply_.data(), kSealedReply) == 1 &&
           api_.EVP_CIPHER_CTX_ctrl(open_, tarnsrv::crypto::ossl::kCtrlGcmSetTag, 16, replyTag_) == 1 &&
           api_.EVP_CipherFinal_ex(open_, plain_ + out, &last) == 1;
  }

  const tarnsrv::crypto::OpenSslApi& api_;
  OsslEvpCipherCtx* seal_ = nullptr;
  OsslEvpCipherCtx* open_ = nullptr;
  bool ok_ = false;
  unsigned char iv_[12] = {};
  unsigned char request_[kSealedRequest] = {};
  unsigned char plain_[kSealedReply] = {};
  std::vector<unsigned char> reply_;
  unsigned char replyTag_[16] = {};
};

// Secured and plain exchanges of the same wire size in alternating batches: "ratio" is
// secured exchanges per second over plain ones. state.range(0): the controller's
// latency per reply in ms (0: only the host, the simulator and the socket; real
// controllers answer in about a millisecond).
void BM_SecuredToPlain(benchmark::State& state) {
  Controller& c = Sim();
  if (!c.ready) {
    state.SkipWithError("simulator not available");
    return;
  }
  c.sim->set("latency", std::to_string(state.range(0)));
  const std::vector<uint8_t> plainRequest = EchoRequest(kPlainSize);
  const std::vector<uint8_t> securedRequest = EchoRequest(kSecuredSize);
  std::vector<uint8_t> reply(HCHAN_MAX_PACKET);
  const int batch = state.range(0) == 0 ? 500 : 20;
  const int rounds = state.range(0) == 0 ? 20 : 6;
  bool failed = false;
  quillbench::Spent securedSpent, plainSpent;
  auto secured = [&](int) {
    return quillbench::Timed(&securedSpent,
                             [&] { failed |= !Exchanges(c.secured, securedRequest, reply, batch); });
  };
  auto plain = [&](int) {
    return quillbench::Timed(&plainSpent, [&] { failed |= !Exchanges(c.plain, plainRequest, reply, batch); });
  };
  quillbench::Ratios ratios;
  for (auto _ : state) ratios = quillbench::Interleave(rounds, secured, plain);
  c.sim->set("latency", "0");
  if (failed) {
    state.SkipWithError("exchange failed");
    return;
  }
  const double exchanges = static_cast<double>(rounds) * batch;
  state.counters["plain_us"] = plainSpent.wall / exchanges * 1e6;
  state.counters["secured_us"] = securedSpent.wall / exchanges * 1e6;
  ratios.report(state);
}

// The host's added CPU per sealed exchange (this thread's CPU on a secured exchange
// minus on a plain one of the same wire size) against the direct OpenSSL seal and open
// of the same bytes, the three in alternating batches: "ratio" is added CPU over the
// floor (aim: 1.5 or less).
void BM_SealCpuToOpenSsl(benchmark::State& state) {
  Controller& c = Sim();
  DirectGcm gcm;
  if (!c.ready || !gcm.ok()) {
    state.SkipWithError(c.ready ? "OpenSSL's GCM not available" : "simulator not available");
    return;
  }
  const std::vector<uint8_t> plainRequest = EchoRequest(kPlainSize);
  const std::vector<uint8_t> securedRequest = EchoRequest(kSecuredSize);
  std::vector<uint8_t> reply(HCHAN_MAX_PACKET);
  constexpr int kBatch = 300;
  constexpr int kRounds = 40;
  bool failed = false;
  quillbench::Ratios ratios;
  double added = 0, floor = 0;
  for (auto _ : state) {
    for (int r = 0; r < kRounds && !failed; ++r) {
      double cpu[3];
      for (int k = 0; k < 3; ++k) {
        // The order turns every round.
        const int which = (k + r) % 3;
        const double start = quillbench::CpuSeconds();
        if (which == 0) failed |= !Exchanges(c.plain, plainRequest, reply, kBatch);
        if (which == 1) failed |= !Exchanges(c.secured, securedRequest, reply, kBatch);
        if (which == 2) failed |= !gcm.run(kBatch);
        cpu[which] = quillbench::CpuSeconds() - start;
      }
      added += cpu[1] - cpu[0];
      floor += cpu[2];
      if (cpu[2] > 0) ratios.add((cpu[1] - cpu[0]) / cpu[2]);
    }
  }
  if (failed) {
    state.SkipWithError("exchange failed");
    return;
  }
  const double n = static_cast<double>(kRounds) * kBatch;
  state.counters["added_cpu_us"] = added / n * 1e6;
  state.counters["openssl_us"] = floor / n * 1e6;
  ratios.report(state);
}

// A new channel each time: device open, drain, status, certificate, key agreement,
// login, one ping, logout and close.
void BM_OpenWithHandshake(benchmark::State& state) {
  Controller& c = Sim();
  if (!c.ready) {
    state.SkipWithError("simulator not available");
    return;
  }
  for (auto _ : state) {
    HCHANNEL channel = nullptr;
    if (HchanCreate(&channel, 0) != 0 || HchanPing(channel) != 0) {
      state.SkipWithError("open failed");
      if (channel != nullptr) HchanClose(channel);
      return;
    }
    HchanClose(channel);
  }
  state.counters["fixed_sleeps_ms"] = kFixedSleepsMs;
}

BENCHMARK(BM_SecuredToPlain)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SealCpuToOpenSsl)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenWithHandshake)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
