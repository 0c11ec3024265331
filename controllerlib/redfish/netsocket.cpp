// The network transport's socket: a buffering BIO in front of OpenSSL's connect BIO
// (with TLS, its SSL connect BIO), with the server's chain and name always verified.
#include "redfish/netsocket.h"

#include <pthread.h>
#include <signal.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "crypto/credentials.h"
#include "crypto/cryptomodule.h"
#include "crypto/publickeycontext.h"
#include "redfish/url.h"
#include "support/debuglog.h"
#include "support/status.h"

namespace tarnsrv {

namespace {

using crypto::Api;
using crypto::OpenSslApi;
using crypto::OsslBio;
using crypto::OsslSsl;
using crypto::OsslSslCtx;

// OpenSSL's control codes and flags, as its headers define them.
constexpr int kBioCtrlFlush = 11;
constexpr int kBioSetConnect = 100;
// Used for the connect step and again for the handshake; in a TLS chain the request reaches the
// SSL BIO, which drives both.
constexpr int kBioDoStateMachine = 101;
constexpr int kBioGetSsl = 110;
constexpr int kSslCtrlOptions = 32;  // OpenSSL 1.0's way to set options
constexpr int kSslCtrlSetTlsextHostname = 55;
constexpr long kTlsextNametypeHostName = 0;
constexpr int kSslVerifyPeer = 1;
// No SSLv2, no SSLv3, no compression.
constexpr uint64_t kContextOptions = 0x03020000;
// OpenSSL cipher string: strong ciphers, minus those without server authentication (aNULL) and
// those with plain RSA key exchange (kRSA), which lack forward secrecy. It governs TLS 1.2 and
// older; TLS 1.3 suites are configured separately.
const char kCipherList[] = "HIGH:!aNULL:!kRSA:!PSK:!SRP:!MD5:!RC4";
// Longest line the HTTP client accepts; a longer one is a malformed answer.
constexpr size_t kMaxLineLength = 1024 * 1024;

// A peer that closed its end must not kill the process with SIGPIPE when OpenSSL writes
// to the socket: the signal is held for this thread around each call and a SIGPIPE
// raised meanwhile is taken off again, leaving the process's disposition alone.
class SigpipeHold {
 public:
  SigpipeHold() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // Read before blocking: a SIGPIPE that was already pending belongs to someone else and must
    // survive the destructor.
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~SigpipeHold() {
    if (!wasPending_) {
      const timespec none = {0, 0};
      // A zero timeout makes this a poll that ends once no SIGPIPE is pending. It has to come
      // before the mask is restored, or the signal would be delivered at that moment.
      while (sigtimedwait(&pipe_, nullptr, &none) == SIGPIPE) {
      }
    }
    // Restoring the saved mask instead of unblocking lets holds nest: when Connect calls Close,
    // the inner hold leaves SIGPIPE blocked for the outer one.
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeHold(const SigpipeHold&) = delete;
  SigpipeHold& operator=(const SigpipeHold&) = delete;

 private:
  sigset_t pipe_;
  sigset_t old_;
  bool wasPending_ = false;
};

// The BIO calls take an int length. A clamped size is harmless, as Write loops over the rest and a
// read may return less than asked.
int ClampToInt(size_t n) { return n > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n); }

class NetSocketImpl_OpenSSL : public NetSocket::ImplBase {  // NOLINT(readability-identifier-naming)
 public:
  NetSocketImpl_OpenSSL() : ready_(crypto::EnsureInitialized() == 0) {}
  ~NetSocketImpl_OpenSSL() override {
    // The chain goes before the context its TLS session was made from. The context itself outlives
    // Close, so later connects reuse it.
    Close();
    if (context_ != nullptr) Api().SSL_CTX_free(context_);
  }
  NetSocketImpl_OpenSSL(const NetSocketImpl_OpenSSL&) = delete;
  NetSocketImpl_OpenSSL& operator=(const NetSocketImpl_OpenSSL&) = delete;

  // Tells whether a chain exists, not whether the peer is still there: an I/O error leaves it true
  // until Close.
  bool IsConnected() const override { return chain_ != nullptr; }

  int Close() override {
    if (chain_ != nullptr) {
      // Freeing a TLS chain can send a shutdown notice to a peer that is already gone, so the
      // signal is held here as well.
      SigpipeHold hold;
      Api().BIO_free_all(chain_);
    }
    chain_ = nullptr;
    // session_ was borrowed from the SSL BIO and has just been freed with the chain, so it is
    // cleared and not freed.
    session_ = nullptr;
    return STATUS_SUCCESS;
  }

  int Connect(const char* host, int32_t port, bool tls, const Credentials* credentials) override {
    // 1. Preconditions.
    if (!ready_) return STATUS_NOT_SUPPORTED;
    // An open socket is not replaced silently; the caller has to Close it first.
    if (chain_ != nullptr) return STATUS_INVALID_OPERATION;
    if (host == nullptr || *host == '\0' || port <= 0 || port > 65535) {
      DebugTrace(DEBUG_ERROR, "NetSocket::Connect: Invalid host/port\n");
      return STATUS_INVALID_PARAMETER;
    }
    const OpenSslApi& a = Api();
    SigpipeHold hold;
    tls_ = tls || port == 443;
    // Decides whether the certificate is matched against an address or a host name, and whether
    // the name is sent to the server.
    const bool literal = IsIpAddressLiteral(host);

    // 2. The TLS context, with peer verification on.
    if (tls_) {
      const int status = PrepareContext();
      if (status != STATUS_SUCCESS) return status;
    }

    // 3. Buffering BIO in front of the connect BIO.
    OsslBio* buffer = a.BIO_new(a.BIO_f_buffer());
    if (buffer == nullptr) return STATUS_GENERAL_FAILURE;
    // The TLS variant is an SSL BIO already stacked on a connect BIO and learns its host from the
    // control call below. The buffering BIO in front supplies BIO_gets, which an SSL BIO lacks.
    OsslBio* connect = tls_ ? a.BIO_new_ssl_connect(context_) : a.BIO_new_connect(host);
    if (connect == nullptr) {
      DebugTrace(DEBUG_ERROR, "NetSocket::Connect: BIO_new_connect failed\n");
      crypto::LogOpenSslErrors("BIO_new_connect");
      a.BIO_free(buffer);
      return STATUS_CANNOT_CONNECT;
    }
    if (a.BIO_push(buffer, connect) == nullptr) {
      a.BIO_free(buffer);
      a.BIO_free_all(connect);
      return STATUS_GENERAL_FAILURE;
    }
    // From here the chain owns both parts, so a later failure needs nothing but Close. Up to this
    // point each part had to be freed by itself.
    chain_ = buffer;
    char portText[16];
    std::snprintf(portText, sizeof portText, "%d", static_cast<int>(port));
    a.BIO_ctrl(connect, kBioSetConnect, 0, const_cast<char*>(host));
    a.BIO_ctrl(connect, kBioSetConnect, 1, portText);

    // 4. Server name, expected identity and client certificate.
    if (tls_) {
      // Must precede the handshake, which uses the expected name, the announced server name and
      // the client certificate.
      const int status = PrepareSession(connect, host, literal, credentials);
      if (status != STATUS_SUCCESS) {
        Close();
        return status;
      }
    }

    // 5. Connect. With TLS this also runs the handshake and its verification.
    if (a.BIO_ctrl(chain_, kBioDoStateMachine, 0, nullptr) <= 0) {
      DebugTrace(DEBUG_ERROR, "NetSocket::Connect: BIO_do_connect failed\n");
      crypto::LogOpenSslErrors("BIO_do_connect");
      // Has to run before Close, which clears session_ and with it the verification result.
      LogVerifyResult();
      Close();
      return STATUS_CANNOT_CONNECT;
    }
    if (!tls_) return STATUS_SUCCESS;

    // 6. The handshake, should the connect step have left it to be done.
    if (a.BIO_ctrl(chain_, kBioDoStateMachine, 0, nullptr) <= 0) {
      DebugTrace(DEBUG_ERROR, "NetSocket::Connect: BIO_do_handshake failed\n");
      crypto::LogOpenSslErrors("BIO_do_handshake");
      LogVerifyResult();
      Close();
      return STATUS_CANNOT_CONNECT;
    }
    return STATUS_SUCCESS;
  }

  int Read(void* buffer, size_t size, size_t* count) override {
    *count = 0;
    if (chain_ == nullptr) return STATUS_NOT_CONNECTED;
    SigpipeHold hold;
    const int n = Api().BIO_read(chain_, buffer, ClampToInt(size));
    if (n < 0) return IoError("NetSocket::Read");
    *count = static_cast<size_t>(n);
    return STATUS_SUCCESS;
  }

  int ReadLine(char* buffer, size_t size, size_t* count) override {
    *count = 0;
    if (size > 0) buffer[0] = '\0';
    if (chain_ == nullptr) return STATUS_NOT_CONNECTED;
    // One character plus the NUL is the least that can make progress.
    if (size < 2) return STATUS_BUFFER_TOO_SMALL;
    SigpipeHold hold;
    // Stores at most size - 1 characters and a NUL. A longer line comes in pieces, and a piece
    // without '\n' means more follows or the stream ended.
    const int n = Api().BIO_gets(chain_, buffer, ClampToInt(size));
    if (n < 0) {
      buffer[0] = '\0';
      return IoError("NetSocket::ReadLine");
    }
    *count = static_cast<size_t>(n);
    return STATUS_SUCCESS;
  }

  int ReadLine(CharString& line) override {
    line.Resize(0);
    // A line longer than one piece is read on until its line end, so that a long header
    // is never taken for two.
    char piece[4096];
    for (;;) {
      size_t n = 0;
      const int status = ReadLine(piece, sizeof piece, &n);
      if (status != STATUS_SUCCESS) {
        line.Resize(0);
        return status;
      }
      // End of stream: what was gathered counts as the last line. An empty result therefore means
      // no more data, since a blank HTTP line still carries its line end.
      if (n == 0) return STATUS_SUCCESS;
      line.Append(piece, static_cast<uint32_t>(n));
      if (piece[n - 1] == '\n') return STATUS_SUCCESS;
      // Tested after each unfinished piece of up to 4095 characters: 256 pieces make 1,048,320 and
      // pass, a 257th without a line end makes 1,052,415 and is refused. This bounds what a peer
      // can make the client store.
      if (line.length > kMaxLineLength) {
        line.Resize(0);
        return STATUS_INVALID_DATA_FORMAT;
      }
    }
  }

  int Write(const void* bytes, size_t count) override {
    if (chain_ == nullptr) return STATUS_NOT_CONNECTED;
    SigpipeHold hold;
    const char* p = static_cast<const char*>(bytes);
    while (count > 0) {
      const int n = Api().BIO_write(chain_, p, ClampToInt(count));
      // Zero counts as an error too; otherwise the loop would repeat without advancing. Success
      // means the chain accepted the bytes, and some may wait in the buffering BIO until Flush.
      if (n <= 0) return IoError("NetSocket::Write");
      p += n;
      count -= static_cast<size_t>(n);
    }
    return STATUS_SUCCESS;
  }

  int WriteString(const char* text) override {
    if (chain_ == nullptr) return STATUS_NOT_CONNECTED;
    // Nothing to send is a success. BIO_puts would answer 0 for an empty text, which the next
    // check takes for a failure.
    if (text == nullptr || *text == '\0') return STATUS_SUCCESS;
    SigpipeHold hold;
    if (Api().BIO_puts(chain_, text) <= 0) return IoError("NetSocket::WriteString");
    return STATUS_SUCCESS;
  }

  int Flush() override {
    if (chain_ == nullptr) return STATUS_NOT_CONNECTED;
    SigpipeHold hold;
    if (Api().BIO_ctrl(chain_, kBioCtrlFlush, 0, nullptr) <= 0) return IoError("NetSocket::Flush");
    return STATUS_SUCCESS;
  }

 private:
  // Gives one status for all stream failures, with the detail in the log. The chain is left in
  // place, so closing is up to the caller.
  int IoError(const char* operation) {
    crypto::LogOpenSslErrors(operation);
    return STATUS_IO_ERROR;
  }

  int PrepareContext() {
    if (context_ != nullptr) return STATUS_SUCCESS;
    const OpenSslApi& a = Api();
    // TLS_client_method exists from OpenSSL 1.1.0 on; older libraries offer the same
    // version-negotiating method as SSLv23_client_method. Either pointer may be null because the
    // functions are loaded at run time.
    const crypto::OsslSslMethod* method =
        a.TLS_client_method != nullptr
            ? a.TLS_client_method()
            : (a.SSLv23_client_method != nullptr ? a.SSLv23_client_method() : nullptr);
    if (method == nullptr) return STATUS_GENERAL_FAILURE;
    OsslSslCtx* context = a.SSL_CTX_new(method);
    if (context == nullptr) {
      crypto::LogOpenSslErrors("SSL_CTX_new");
      return STATUS_GENERAL_FAILURE;
    }
    a.SSL_CTX_set_cipher_list(context, kCipherList);
    if (a.SSL_CTX_set_options != nullptr) {
      a.SSL_CTX_set_options(context, kContextOptions);
    } else {
      a.SSL_CTX_ctrl(context, kSslCtrlOptions, static_cast<long>(kContextOptions), nullptr);
    }
    // Without the platform's trusted CAs no server could be verified: refuse to go on
    // rather than connect unverified.
    if (a.SSL_CTX_set_default_verify_paths == nullptr || a.SSL_get0_param == nullptr ||
        a.X509_VERIFY_PARAM_set1_host == nullptr || a.X509_VERIFY_PARAM_set1_ip_asc == nullptr ||
        a.SSL_CTX_set_default_verify_paths(context) != 1) {
      DebugTrace(DEBUG_ERROR, "NetSocket::Connect: peer verification is not available\n");
      crypto::LogOpenSslErrors("SSL_CTX_set_default_verify_paths");
      a.SSL_CTX_free(context);
      return STATUS_CANNOT_CONNECT;
    }
    // With this mode a client handshake fails when the server's chain does not verify.
    a.SSL_CTX_set_verify(context, kSslVerifyPeer, nullptr);
    // Stored after every step has passed, so the early return at the top cannot hand out a
    // half-configured context.
    context_ = context;
    return STATUS_SUCCESS;
  }

  int PrepareSession(OsslBio* connect, const char* host, bool literal, const Credentials* credentials) {
    const OpenSslApi& a = Api();
    OsslSsl* session = nullptr;
    // Yields the SSL object inside the BIO without a new reference; it lives as long as the chain.
    a.BIO_ctrl(connect, kBioGetSsl, 0, &session);
    if (session == nullptr) return STATUS_GENERAL_FAILURE;
    session_ = session;
    crypto::OsslX509VerifyParam* param = a.SSL_get0_param(session);
    // An address is compared with the certificate's IP entries, a name with its DNS names. Length
    // 0 tells OpenSSL that host is NUL-terminated.
    const int named = literal ? a.X509_VERIFY_PARAM_set1_ip_asc(param, host)
                              : a.X509_VERIFY_PARAM_set1_host(param, host, 0);
    if (param == nullptr || named != 1) {
      DebugTrace(DEBUG_ERROR, "NetSocket::Connect: cannot set the expected server name\n");
      crypto::LogOpenSslErrors("X509_VERIFY_PARAM_set1_host");
      return STATUS_CANNOT_CONNECT;
    }
    // The server name extension carries DNS names, not address literals.
    if (!literal)
      a.SSL_ctrl(session, kSslCtrlSetTlsextHostname, kTlsextNametypeHostName, const_cast<char*>(host));
    if (credentials != nullptr && credentials->type == PROCESSED_KEY_CONTEXT &&
        credentials->slots.context != nullptr) {
      const crypto::PublicKeyContext* keys = credentials->slots.context;
      // The certificate goes in before the key, as OpenSSL then checks that the two belong
      // together. Failure ends the connect instead of going on without the client's identity.
      if (keys->GetCertificateHandle() == nullptr || keys->GetPrivateKey() == nullptr ||
          a.SSL_use_certificate(session, keys->GetCertificateHandle()) != 1 ||
          a.SSL_use_PrivateKey(session, keys->GetPrivateKey()) != 1) {
        crypto::LogOpenSslErrors("SSL_use_certificate");
        return STATUS_ACCESS_DENIED;
      }
    }
    return STATUS_SUCCESS;
  }

  void LogVerifyResult() {
    if (session_ == nullptr || !DebugLogEnabled(DEBUG_ERROR)) return;
    const long result = Api().SSL_get_verify_result(session_);
    if (result != 0)
      DebugTrace(DEBUG_ERROR, "NetSocket::Connect: certificate verification failed (%ld)\n", result);
  }

  bool ready_;
  bool tls_ = false;
  OsslSslCtx* context_ = nullptr;
  OsslBio* chain_ = nullptr;
  OsslSsl* session_ = nullptr;
};

}  // namespace

NetSocket::NetSocket() : impl_(new NetSocketImpl_OpenSSL) {}

NetSocket::~NetSocket() { delete impl_; }

bool NetSocket::IsConnected() const { return impl_->IsConnected(); }

// Like the other forwarding calls, stores its result for status(). Closing after an error
// therefore replaces that error with success, so read status() first.
int NetSocket::Close() { return Keep(impl_->Close()); }

int NetSocket::Connect(const char* host, int32_t port, bool tls, const Credentials* credentials) {
  return Keep(impl_->Connect(host, port, tls, credentials));
}

int NetSocket::Read(void* buffer, size_t size, size_t* count) {
  return Keep(impl_->Read(buffer, size, count));
}

int NetSocket::ReadLine(char* buffer, size_t size, size_t* count) {
  return Keep(impl_->ReadLine(buffer, size, count));
}

int NetSocket::ReadLine(CharString& line) { return Keep(impl_->ReadLine(line)); }

int NetSocket::Write(const void* bytes, size_t count) { return Keep(impl_->Write(bytes, count)); }

int NetSocket::WriteString(const char* text) { return Keep(impl_->WriteString(text)); }

int NetSocket::Flush() { return Keep(impl_->Flush()); }

}  // namespace tarnsrv
