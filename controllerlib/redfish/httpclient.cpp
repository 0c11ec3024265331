// The network transport's HTTP/1.1 client over one NetSocket.
#include "redfish/httpclient.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "crypto/cryptomodule.h"
#include "redfish/netsocket.h"
#include "support/base64.h"
#include "support/debuglog.h"
#include "support/memory.h"
#include "support/secret.h"
#include "support/status.h"

namespace tarnsrv {

namespace {

// Sent as User-Agent unless a default header or the request's own header replaces it.
const char kUserAgent[] = "libtarnsrv/1.6.0.0 (VMware)";
// Body bytes are read in pieces of this size, so memory grows only as data arrives.
constexpr size_t kBodyPiece = 16 * 1024;

// Returns a pointer into the caller's text, or an empty literal for null, so the result can go
// straight into a std::string. The cast to unsigned char keeps bytes above 127 from reaching
// isspace as negative values, which it does not accept.
const char* SkipSpace(const char* text) {
  while (text != nullptr && *text != '\0' && std::isspace(static_cast<unsigned char>(*text))) ++text;
  return text == nullptr ? "" : text;
}

void TrimRight(std::string& text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
}

// A text of blanks only gives an empty result: begin then equals the size, which substr still
// accepts.
std::string Trimmed(const std::string& text) {
  size_t begin = 0;
  while (begin < text.size() && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  std::string out = text.substr(begin);
  TrimRight(out);
  return out;
}

// Overwrites a text that held a secret before it is released.
void Wipe(std::string& text) {
  // The bytes are overwritten while the string still has its full length, since clear alone would
  // leave them in memory.
  crypto::OverwriteSecret(&text[0], text.size(), 0);
  text.clear();
}

// Statuses whose responses never carry a body, whatever their headers say.
bool HasNoBody(const std::string& method, int32_t statusCode) {
  // A HEAD answer may state the Content-Length that a GET would have had. Waiting for those bytes
  // would stall or swallow the start of the next response.
  return strcasecmp(method.c_str(), "HEAD") == 0 || (statusCode >= 100 && statusCode < 200) ||
         statusCode == 204 || statusCode == 304;
}

}  // namespace

// ---- header list ----

void HttpHeaderList::Add(const char* name, const char* value) {
  // Duplicates are kept as separate records, which is how repeated response headers such as
  // Set-Cookie survive.
  records_.push_back({SkipSpace(name), SkipSpace(value)});
}

// The first match keeps its place and the spelling of its name; only the value changes. Without
// replace an existing value wins.
void HttpHeaderList::Set(const char* name, const char* value, bool replace) {
  for (Record& r : records_) {
    if (strcasecmp(r.name.c_str(), SkipSpace(name)) == 0) {
      if (replace) r.value = SkipSpace(value);
      return;
    }
  }
  Add(name, value);
}

void HttpHeaderList::Merge(const HttpHeaderList& other) {
  for (const Record& r : other.records_) Set(r.name.c_str(), r.value.c_str(), true);
}

// The pointer leads into the vector, so an Add or Clear on this list can invalidate it. Null means
// that no record has the name.
const HttpHeaderList::Record* HttpHeaderList::Find(const char* name) const {
  for (const Record& r : records_) {
    if (strcasecmp(r.name.c_str(), name) == 0) return &r;
  }
  return nullptr;
}

std::string HttpHeaderList::Get(const char* name) const {
  const Record* r = Find(name);
  return r == nullptr ? std::string() : r->value;
}

// Lets one response object serve many calls: nothing from an earlier answer remains if the next
// one fails halfway.
void HttpResponse::Reset() {
  statusCode = 0;
  reason.clear();
  headers.Clear();
  body.clear();
  result = 0;
}

// ---- implementation ----

class HttpClientImplCommon : public HttpClient::ImplBase {
 protected:
  // When the crypto module fails to start, the object still exists, but SetServer, SendRequest and
  // ReceiveResponse then answer STATUS_NOT_SUPPORTED.
  HttpClientImplCommon() : ready_(crypto::EnsureInitialized() == 0) {
    // The record has to be cleared here because the first UseCredentials, or the destructor,
    // releases it even if no credentials were ever given.
    std::memset(&credentials_, 0, sizeof credentials_);
  }
  ~HttpClientImplCommon() override { ReleaseCredentials(&credentials_); }

  bool ready_;
  bool tls_ = false;
  int32_t port_ = 0;
  CharString host_;
  Credentials credentials_;
  HttpHeaderList defaultHeaders_;
};

class HttpClientImpl : public HttpClientImplCommon {
 public:
  HttpClientImpl() = default;
  // The derived part is destroyed first, so the socket is gone before the base class releases the
  // credentials that Connect may have been given.
  ~HttpClientImpl() override { Close(); }
  HttpClientImpl(const HttpClientImpl&) = delete;
  HttpClientImpl& operator=(const HttpClientImpl&) = delete;

  int UseCredentials(const Credentials& record) override {
    // The old credentials are released first, so they are gone even when processing the new record
    // fails.
    ReleaseCredentials(&credentials_);
    return ProcessCredentials(&record, &credentials_);
  }

  int SetServer(const Url& url) override {
    if (!ready_) return STATUS_NOT_SUPPORTED;
    if (url.host.empty()) return STATUS_INVALID_SERVER_NAME;
    if (!url.user.empty()) {
      // User information in the URL replaces earlier credentials. The record only borrows the
      // URL's strings, so it must not be used after this call.
      Credentials record;
      std::memset(&record, 0, sizeof record);
      record.type = CREDENTIALS_USER_PLAIN;
      record.slots.userName = url.user.c_str();
      record.slots.password = url.password.c_str();
      const int status = UseCredentials(record);
      if (status != STATUS_SUCCESS) return status;
    }
    bool tls = false;
    // No scheme means TLS; plain HTTP has to be asked for by name.
    if (url.scheme.empty() || strcasecmp(url.scheme.c_str(), "https") == 0) {
      tls = true;
    } else if (strcasecmp(url.scheme.c_str(), "http") != 0) {
      return STATUS_INVALID_DATA_FORMAT;
    }
    // A connection to the previous server must not carry requests meant for this one.
    Close();
    tls_ = tls;
    // A port in the URL wins, so https with port 8443 stays 8443. Port 0 stands for none given and
    // becomes 443 with TLS or 80 without.
    port_ = url.port != 0 ? url.port : (tls ? 443 : 80);
    host_ = url.host;
    serverSet_ = true;
    return STATUS_SUCCESS;
  }

  // Closing a socket that is not connected is a success, so callers need not check first. The
  // server settings stay, and the next SendRequest connects again.
  int Close() override {
    if (socket_.IsConnected()) {
      socket_.Close();
      DebugTrace(DEBUG_INFO, "HttpClient::Close: Connection closed\n");
    }
    return STATUS_SUCCESS;
  }

  int AddHeader(const char* name, const char* value) override {
    // Kept across requests and merged into each one; it stays in force when the server changes.
    defaultHeaders_.Set(name, value, true);
    return STATUS_SUCCESS;
  }

  int SendRequest(const HttpRequest& request) override {
    // 1. Preconditions.
    if (!ready_) return STATUS_NOT_SUPPORTED;
    if (!serverSet_) return STATUS_NOT_CONNECTED;
    // Only one request may be under way: each SendRequest that succeeds needs a ReceiveResponse
    // before the next, or answers could be matched to the wrong request.
    if (outstanding_) return STATUS_INVALID_OPERATION;

    // 2. Connect when there is no open connection.
    if (!socket_.IsConnected()) {
      DebugTrace(DEBUG_INFO, "HttpClient::SendRequest: Connecting to %s:%d\n", host_.c_str(),
                 static_cast<int>(port_));
      // Key-based credentials take effect while the TLS connection is set up. User names and
      // session tokens travel as headers instead, in AddAuthorization.
      const Credentials* certificate =
          tls_ && credentials_.type == PROCESSED_KEY_CONTEXT ? &credentials_ : nullptr;
      const int status = socket_.Connect(host_.c_str(), port_, tls_, certificate);
      // Nothing has been sent yet, so this returns directly instead of going through Fail.
      if (status != STATUS_SUCCESS) return status;
    }

    // 3. The method in upper case.
    std::string method = request.method;
    for (char& c : method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    DebugTrace(DEBUG_INFO, "HttpClient::SendRequest: %s %s\n", method.c_str(), request.path.c_str());

    // 4. Request line. Line breaks or blanks in its words would change the request.
    if (method.empty() || method.find_first_of(" \r\n") != std::string::npos ||
        request.path.find_first_of(" \r\n") != std::string::npos) {
      return Fail(STATUS_INVALID_PARAMETER, "HttpClient::SendRequest: Invalid request line\n");
    }
    // For example, "get" with the path "/redfish/v1" becomes "GET /redfish/v1 HTTP/1.1" and a line
    // break.
    const std::string requestLine = method + " " + request.path + " HTTP/1.1\r\n";
    int status = socket_.WriteString(requestLine.c_str());
    if (status != STATUS_SUCCESS) return Fail(status, "HttpClient::SendRequest: Socket write failed (req)\n");

    // 5.-7. Headers: fixed ones, authorisation, the client's defaults, the request's own.
    HttpHeaderList headers;
    // Later sources win because each step sets with replace: fixed headers, then credentials, then
    // the client's defaults, then the request's own. A request that brings its own Content-Type
    // thus overrides the octet-string set below.
    headers.Set("Host", host_.c_str(), true);
    headers.Set("Accept", "*/*", true);
    headers.Set("Accept-Encoding", "identity", true);
    headers.Set("Connection", "Keep-Alive", true);
    headers.Set("User-Agent", kUserAgent, true);
    // An empty body sends neither Content-Type nor Content-Length from here.
    if (!request.body.empty()) {
      char length[32];
      std::snprintf(length, sizeof length, "%lu", static_cast<unsigned long>(request.body.size()));
      headers.Set("Content-Type", "application/octet-string", true);
      headers.Set("Content-Length", length, true);
    }
    status = AddAuthorization(headers);
    if (status != STATUS_SUCCESS)
      return Fail(status, "HttpClient::SendRequest: Invalid credential encoding\n");
    headers.Merge(defaultHeaders_);
    headers.Merge(request.headers);

    // 8. Header block, body, flush.
    std::string block;
    // The whole header block is built and checked before any of it is written, so a bad header
    // puts no part of the block on the wire.
    for (const HttpHeaderList::Record& r : headers.records()) {
      // A line break inside a name or value would let it smuggle headers of its own.
      if (r.name.find_first_of("\r\n") != std::string::npos ||
          r.value.find_first_of("\r\n") != std::string::npos) {
        WipeAuthorization(headers);
        Wipe(block);
        return Fail(STATUS_INVALID_PARAMETER, "HttpClient::SendRequest: Invalid header\n");
      }
      block += r.name + ": " + r.value + "\r\n";
    }
    // The empty line marks the end of the headers; without it the server would go on waiting for
    // more.
    block += "\r\n";
    // The encoded password is now in the block as well, so both places are overwritten: the list
    // here, the block right after its write and before the status is looked at.
    WipeAuthorization(headers);
    status = socket_.Write(block.data(), block.size());
    Wipe(block);
    if (status != STATUS_SUCCESS)
      return Fail(status, "HttpClient::SendRequest: Socket write failed (headers)\n");
    if (!request.body.empty()) {
      status = socket_.Write(request.body.data(), request.body.size());
      if (status != STATUS_SUCCESS)
        return Fail(status, "HttpClient::SendRequest: Socket write failed (body)\n");
    }
    status = socket_.Flush();
    if (status != STATUS_SUCCESS) return Fail(status, "HttpClient::SendRequest: Socket flush failed\n");

    // 9. Outstanding until its response is read.
    outstanding_ = true;
    // ReceiveResponseBody needs the method later, because a HEAD answer has no body whatever its
    // headers say.
    outstandingMethod_ = method;
    return STATUS_SUCCESS;
  }

  int ReceiveResponse(HttpResponse& response) override {
    // 1.-2. Fresh response, preconditions.
    response.Reset();
    if (!ready_) return STATUS_NOT_SUPPORTED;
    if (!outstanding_) return STATUS_INVALID_OPERATION;
    // Cleared before reading, so a failed response does not block the next SendRequest.
    outstanding_ = false;
    // Reached when Close or SetServer ran between sending and receiving: the answer is lost with
    // its connection.
    if (!socket_.IsConnected()) return STATUS_NOT_CONNECTED;

    // 3.-5. Status line, headers, body.
    int status = ReceiveResponseStatus(response);
    // Each step runs only if the one before it succeeded, since all three read on from the same
    // place in the stream.
    if (status == STATUS_SUCCESS) status = ReceiveResponseHeaders(response);
    if (status == STATUS_SUCCESS) status = ReceiveResponseBody(response);

    // 6. The connection stays open only after a whole response that asks for it.
    if (status == STATUS_SUCCESS &&
        strcasecmp(response.headers.Get("Connection").c_str(), "Keep-Alive") == 0) {
      return STATUS_SUCCESS;
    }
    // A missing Connection header also leads here. After an error the position in the stream is
    // unknown, and leftover bytes would be taken for the next status line. SendRequest opens a new
    // connection when needed.
    Close();
    return status;
  }

 private:
  // Closes the connection because part of a request may already have been sent, and the server
  // would read the next request as its continuation. Returns the status unchanged so callers can
  // leave in one statement.
  int Fail(int status, const char* message) {
    DebugTrace(DEBUG_ERROR, "%s", message);
    Close();
    return status;
  }

  // Adds at most one header, chosen by the kind of processed credentials; other kinds add none and
  // still succeed.
  int AddAuthorization(HttpHeaderList& headers) {
    if (credentials_.type == PROCESSED_USER) {
      // The stored secrets are scrambled, and the plain copies exist only until they have been
      // joined.
      char* user = UnscrambleSecret(credentials_.slots.userName);
      char* password = UnscrambleSecret(credentials_.slots.password);
      // Either half may have failed, so both are handed back before giving up; otherwise the plain
      // text of the other would stay behind.
      if (user == nullptr || password == nullptr) {
        FreeSecret(user);
        FreeSecret(password);
        return STATUS_ACCESS_DENIED;
      }
      std::string joined = std::string(user) + ":" + password;
      FreeSecret(user);
      FreeSecret(password);
      // User "a" with password "b" joins to "a:b" and gives "Basic YTpi".
      char* encoded = Base64Encode(joined.data(), joined.size(), "Basic ");
      Wipe(joined);
      if (encoded == nullptr) return STATUS_ACCESS_DENIED;
      headers.Set("Authorization", encoded, true);
      crypto::OverwriteSecret(encoded, std::strlen(encoded), 0);
      FreeMemory(encoded);
      // Tells WipeAuthorization that the list holds an encoded password.
      authorizationSet_ = true;
    } else if (credentials_.type == PROCESSED_SESSION_TOKEN) {
      // Built from pointer and length, so the stored token need not end in a zero byte.
      const std::string token(credentials_.token, credentials_.tokenLength);
      headers.Set("X-Auth-Token", token.c_str(), true);
    }
    return STATUS_SUCCESS;
  }

  void WipeAuthorization(HttpHeaderList& headers) {
    if (!authorizationSet_) return;
    authorizationSet_ = false;
    const HttpHeaderList::Record* r = headers.Find("Authorization");
    // The cast is allowed because the list itself is not const; records() and Find merely offer a
    // read-only view.
    if (r != nullptr) Wipe(const_cast<std::string&>(r->value));
  }

  int ReceiveResponseStatus(HttpResponse& response) {
    CharString line;
    int status = socket_.ReadLine(line);
    // Lines arrive with their line break, so even a blank line has characters. A truly empty one
    // means the stream has ended.
    if (status == STATUS_SUCCESS && line.empty()) status = STATUS_END_OF_FILE;
    if (status != STATUS_SUCCESS) {
      DebugTrace(DEBUG_ERROR, "HttpClient::ReceiveResponseStatus: Socket.ReadLine failed\n");
      return status;
    }
    const std::string text(line.c_str(), line.length);
    // A line shorter than nine characters fails both comparisons, which keeps the substr(9) below
    // within range.
    if (text.compare(0, 9, "HTTP/1.1 ") != 0 && text.compare(0, 9, "HTTP/1.0 ") != 0) {
      DebugTrace(DEBUG_ERROR, "HttpClient::ReceiveResponseStatus: Response doesn't begin with HTTP/1.1\n");
      return STATUS_INVALID_DATA_FORMAT;
    }
    // Four characters are read so that a four-digit code is noticed: "200 " gives 200, while
    // "2000" gives 2000 and is refused. Text that is not a number gives 0 and is refused too.
    const int code = std::atoi(text.substr(9, 4).c_str());
    if (code < 100 || code > 999) {
      DebugTrace(DEBUG_ERROR, "HttpClient::ReceiveResponseStatus: Invalid status code\n");
      return STATUS_INVALID_DATA_FORMAT;
    }
    response.statusCode = code;
    // In "HTTP/1.1 200 OK" the code fills positions 9 to 11 and the reason starts at 13. It is
    // optional, and trimming removes the line break.
    response.reason = text.size() > 13 ? Trimmed(text.substr(13)) : std::string();
    if (code < 200 || code > 299) {
      DebugTrace(DEBUG_INFO, "HttpClient::ReceiveResponseStatus: %d %s\n", code, response.reason.c_str());
    }
    return STATUS_SUCCESS;
  }

  int ReceiveResponseHeaders(HttpResponse& response) {
    int count = 0;
    for (;;) {
      CharString line;
      int status = socket_.ReadLine(line);
      if (status == STATUS_SUCCESS && line.empty()) status = STATUS_END_OF_FILE;
      if (status != STATUS_SUCCESS) {
        DebugTrace(DEBUG_ERROR, "HttpClient::ReceiveResponseHeaders: Socket read failed\n");
        return status;
      }
      std::string text(line.c_str(), line.length);
      TrimRight(text);
      // Once the line break is trimmed, nothing is left of the blank line that ends the headers.
      // The body starts right after it.
      if (text.empty()) {
        DebugTrace(DEBUG_INFO, "HttpClient::ReceiveResponseHeaders: Received %d headers\n", count);
        return STATUS_SUCCESS;
      }
      const size_t colon = text.find(':');
      // A line without a colon, or with nothing before it, cannot be split into name and value and
      // ends the whole response as malformed.
      if (colon == std::string::npos || colon == 0) {
        DebugTrace(DEBUG_ERROR, "HttpClient::ReceiveResponseHeaders: Invalid header: %s\n", text.c_str());
        return STATUS_INVALID_DATA_FORMAT;
      }
      // Add drops the blank after the colon, so "Content-Length: 12" is stored with the value
      // "12".
      response.headers.Add(text.substr(0, colon).c_str(), text.substr(colon + 1).c_str());
      ++count;
    }
  }

  int ReceiveResponseBody(HttpResponse& response) {
    int status = STATUS_SUCCESS;
    // Comes before the header checks, because these answers may carry length headers without any
    // bytes behind them.
    if (HasNoBody(outstandingMethod_, response.statusCode)) {
      // Nothing follows the headers of these answers.
    } else if (response.headers.Get("Transfer-Encoding") == "chunked") {
      status = ReadChunkedBody(response.body);
    } else {
      const std::string lengthText = Trimmed(response.headers.Get("Content-Length"));
      unsigned long long length = 0;
      if (!lengthText.empty()) {
        char* end = nullptr;
        errno = 0;
        length = std::strtoull(lengthText.c_str(), &end, 10);
        // strtoull alone would accept "-5" and wrap it to a huge number, so the first character
        // must be a digit. "12abc" fails on the leftover text, and a value too large for the type
        // on ERANGE.
        if (!std::isdigit(static_cast<unsigned char>(lengthText[0])) || *end != '\0' || errno == ERANGE) {
          DebugTrace(DEBUG_ERROR, "HttpClient::ReceiveResponseBody: Invalid Content-Length\n");
          return STATUS_INVALID_DATA_FORMAT;
        }
      }
      status = ReadExactly(response.body, length);
    }
    if (status != STATUS_SUCCESS) {
      DebugTrace(DEBUG_ERROR, "HttpClient::ReceiveResponseBody: Socket read failed\n");
      return status;
    }
    DebugTrace(DEBUG_INFO, "HttpClient::ReceiveResponseBody: Received %lu bytes\n",
               static_cast<unsigned long>(response.body.size()));
    return STATUS_SUCCESS;
  }

  // Appends exactly count bytes; the stream ending first is an error.
  int ReadExactly(std::string& body, unsigned long long count) {
    char piece[kBodyPiece];
    while (count > 0) {
      // A read may return less than asked for, so the loop counts what arrived. A 40000-byte body
      // takes at least three reads: 16384, 16384 and 7232.
      const size_t want = count < sizeof piece ? static_cast<size_t>(count) : sizeof piece;
      size_t got = 0;
      const int status = socket_.Read(piece, want, &got);
      if (status != STATUS_SUCCESS) return status;
      // Success with no bytes means the peer has closed; without this check the loop would never
      // end.
      if (got == 0) return STATUS_END_OF_FILE;
      body.append(piece, got);
      count -= got;
    }
    return STATUS_SUCCESS;
  }

  // Shared by the chunk reader: strips the line break and reports the end of the stream as an
  // error, so an empty text here means a blank line.
  int ReadLine(std::string& text) {
    CharString line;
    int status = socket_.ReadLine(line);
    if (status == STATUS_SUCCESS && line.empty()) status = STATUS_END_OF_FILE;
    if (status != STATUS_SUCCESS) return status;
    text.assign(line.c_str(), line.length);
    TrimRight(text);
    return STATUS_SUCCESS;
  }

  int ReadChunkedBody(std::string& body) {
    for (;;) {
      std::string sizeLine;
      int status = ReadLine(sizeLine);
      if (status != STATUS_SUCCESS) return status;
      // A size is hex digits, optionally followed by extensions after ";".
      if (sizeLine.empty() || !std::isxdigit(static_cast<unsigned char>(sizeLine[0]))) {
        return STATUS_INVALID_DATA_FORMAT;
      }
      char* end = nullptr;
      errno = 0;
      // Parsing stops at the first character that is not a hex digit, so "1a;name=x" gives 26 and
      // the extension is ignored.
      const unsigned long long size = std::strtoull(sizeLine.c_str(), &end, 16);
      if (errno == ERANGE) return STATUS_INVALID_DATA_FORMAT;
      // A chunk of size zero is the last one. Only trailer lines and the closing blank line follow
      // it.
      if (size == 0) break;
      status = ReadExactly(body, size);
      if (status != STATUS_SUCCESS) return status;
      std::string chunkEnd;
      status = ReadLine(chunkEnd);
      if (status != STATUS_SUCCESS) return status;
      // Each chunk's data is followed by a line break of its own. Anything else there means that
      // size and data disagree, and the next size could not be found.
      if (!chunkEnd.empty()) return STATUS_INVALID_DATA_FORMAT;
    }
    // Trailer fields, if any, up to the empty line that ends the message.
    for (;;) {
      std::string trailer;
      const int status = ReadLine(trailer);
      if (status != STATUS_SUCCESS) return status;
      // The trailers are read and dropped. They must still be consumed, or a kept-alive connection
      // would start the next response in the middle of them.
      if (trailer.empty()) return STATUS_SUCCESS;
    }
  }

  NetSocket socket_;
  bool serverSet_ = false;
  // True from a fully sent request until ReceiveResponse is called.
  bool outstanding_ = false;
  bool authorizationSet_ = false;
  std::string outstandingMethod_;
};

// The implementation is owned by this object and deleted with it, which is why copying is
// disabled.
HttpClient::HttpClient() : impl_(new HttpClientImpl) {}

HttpClient::~HttpClient() { delete impl_; }

// Like the calls below, passes the work on and stores the result through Keep, so status() reports
// the latest operation, including a successful one after a failure.
int HttpClient::UseCredentials(const Credentials& record) { return Keep(impl_->UseCredentials(record)); }

int HttpClient::SetServer(const Url& url) { return Keep(impl_->SetServer(url)); }

int HttpClient::Close() { return Keep(impl_->Close()); }

int HttpClient::AddHeader(const char* name, const char* value) { return Keep(impl_->AddHeader(name, value)); }

int HttpClient::SendRequest(const HttpRequest& request) { return Keep(impl_->SendRequest(request)); }

int HttpClient::ReceiveResponse(HttpResponse& response) { return Keep(impl_->ReceiveResponse(response)); }

}  // namespace tarnsrv
