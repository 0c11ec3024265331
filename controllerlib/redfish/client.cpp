// The Redfish client: transport choice, session, request assembly, one redirect and
// the mapping of HTTP error statuses.
#include "redfish/client.h"

#include <strings.h>

#include <cstring>
#include <new>
#include <utility>

#include "redfish/localtransport.h"
#include "redfish/networktransportfactory.h"
#include "redfish/transport.h"
#include "support/debuglog.h"
#include "support/memory.h"
#include "support/status.h"

namespace redfish {

using tarnsrv::CharString;
using tarnsrv::DebugLogEnabled;
using tarnsrv::DebugPrint;
using tarnsrv::HeaderList;

namespace {

// Sends Redfish requests over a single transport, either the local channel or a network one, and
// keeps the session that goes with it. A transport must be chosen first, by SetServerName or
// UseLocalServer; then Login or SetSession may establish a session. Execute assembles a request
// and passes it to Transaction, which adds the session and version headers, sends it, follows one
// redirect and turns unsuccessful HTTP statuses into errors. The session token decides whether
// another login is accepted, and the outcome of an operation is kept in status.
bool Missing(const char* text) { return !text || !*text; }

// Only owned text is overwritten, as other memory is not this string's to change. The overwrite
// comes before Resize, while length still covers the old bytes.
void Wipe(CharString& text) {
  if (text.owned()) tarnsrv::WipeMemory(text.data, text.length);
  text.Resize(0);
}

// A body with line feeds and no carriage return, sent without a type or encoding of
// the caller's, goes out with CR LF line ends.
void ConvertLineEnds(Request& request) {
  CharString& body = request.body;
  if (request.headers.Find("Content-Type") != request.headers.End() ||
      request.headers.Find("Content-Encoding") != request.headers.End())
    return;
  // A single carriage return anywhere leaves the whole body as it is, so line ends already in CR
  // LF form are not doubled.
  if (!std::memchr(body.data, '\n', body.length) || std::memchr(body.data, '\r', body.length)) return;
  CharString converted;
  uint32_t lineFeeds = 0;
  // Each line feed adds one byte, so "a\nb\n" grows from 4 bytes to 6. Counting first lets the
  // buffer be reserved at its final size.
  for (uint32_t i = 0; i < body.length; ++i) lineFeeds += body.data[i] == '\n';
  converted.Reserve(body.length + lineFeeds, true);
  for (uint32_t i = 0; i < body.length; ++i) {
    if (body.data[i] == '\n') converted.Append("\r", 1);
    converted.Append(body.data + i, 1);
  }
  // The old copy may contain a password, so it is wiped before the converted text replaces it.
  Wipe(body);
  body = std::move(converted);
}

}  // namespace

const char* GetStatusString(int32_t status) { return tarnsrv::GetStatusString(status); }

// A constructor cannot return the result, so it is left in status. If no transport was made, later
// requests return STATUS_NOT_CONNECTED.
Client::Client(const char* serverName) {
  if (serverName) SetServerName(serverName);
}

Client::~Client() {
  // Logging out needs the transport, so it comes before the delete. The ClearSession below still
  // wipes the token when this step is skipped.
  if (logoutOnDestroy) Logout();
  delete transport;
  transport = nullptr;
  ClearSession();
}

// An empty token is what allows Login and SetSession to be used again.
void Client::ClearSession() {
  Wipe(token);
  location.Resize(0);
}

bool Client::AdoptToken(const char* bytes, uint32_t length) {
  // The token becomes a header value: a NUL would cut it, CR or LF would break the
  // request's framing, and blanks would be stripped.
  if (!bytes || length == 0) return false;
  // All bytes are checked before the current token is touched, so a rejected one leaves it in
  // place. Accepted bytes run from '!' to '~'.
  for (uint32_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x21 || c > 0x7E) {
      if (DebugLogEnabled(2)) DebugPrint("redfish::Client: session token holds unusable bytes, ignored\n");
      return false;
    }
  }
  Wipe(token);
  token.Assign(bytes, length);
  return true;
}

int32_t Client::SetServerName(const char* name) {
  if (DebugLogEnabled(10)) DebugPrint("redfish::Client::SetServerName: %s\n", name ? name : "");
  // A transport is never replaced in place; switching servers takes a Disconnect first.
  if (transport) return status = tarnsrv::STATUS_NOT_SUPPORTED;
  if (Missing(name)) return status = tarnsrv::STATUS_INVALID_PARAMETER;
  // "local:" is another spelling of "hchan:", both in any letter case; every other name goes to
  // the network transport factory.
  const char* chosen = strcasecmp(name, "local:") == 0 ? "hchan:" : name;
  if (strcasecmp(chosen, "hchan:") == 0) {
    transport = new LocalTransport(this, nullptr);
    return status = tarnsrv::STATUS_SUCCESS;
  }
  Transport* network = nullptr;
  int32_t result = CreateNetworkTransport(this, chosen, &network);
  // Stored only on success, so after a failure another name can be tried.
  if (result == tarnsrv::STATUS_SUCCESS) transport = network;
  return status = result;
}

int32_t Client::UseLocalServer(SMIF::CONNECTION* connection) {
  if (transport) return status = tarnsrv::STATUS_NOT_SUPPORTED;
  if (!connection) return status = tarnsrv::STATUS_INVALID_PARAMETER;
  transport = new LocalTransport(this, connection);
  if (DebugLogEnabled(10)) DebugPrint("redfish::Client::UseLocalServer: Using existing channel\n");
  return status = tarnsrv::STATUS_SUCCESS;
}

int32_t Client::Login(const tarnsrv::Credentials* record) {
  if (!transport) return status = tarnsrv::STATUS_NOT_CONNECTED;
  // With a session token present, Logout must come first.
  if (!token.empty()) return status = tarnsrv::STATUS_NOT_SUPPORTED;
  if (!record) return status = tarnsrv::STATUS_INVALID_PARAMETER;
  status = transport->UseCredentials(*record);
  if (status == tarnsrv::STATUS_SUCCESS) status = transport->Login();
  if (status == tarnsrv::STATUS_SUCCESS && DebugLogEnabled(10)) {
    // Success without a token is accepted here, so a transport need not produce one.
    DebugPrint(token.empty() ? "redfish::Client::Login: No AuthToken generated\n"
                             : "redfish::Client::Login: AuthToken = (hidden)\n");
    if (!location.empty()) DebugPrint("redfish::Client::Login: Location  = %s\n", location.c_str());
  }
  return status;
}

int32_t Client::Login(const char* userName, const char* password) {
  if (!transport) return status = tarnsrv::STATUS_NOT_CONNECTED;
  if (!token.empty()) return status = tarnsrv::STATUS_NOT_SUPPORTED;
  // An empty password is allowed, a null one is not; the user name must not be empty.
  if (Missing(userName) || !password) return status = tarnsrv::STATUS_INVALID_PARAMETER;
  if (DebugLogEnabled(10)) {
    DebugPrint("redfish::Client::Login: UserName = %s\n", userName);
    DebugPrint("redfish::Client::Login: Password = (hidden)\n");
  }
  tarnsrv::Credentials record;
  PlainCredentials(&record, userName, password);
  int32_t result = Login(&record);
  // Wiped whether or not the login worked, since the record was built from the plain password.
  tarnsrv::WipeMemory(&record, sizeof record);
  return result;
}

int32_t Client::Login(const char* userColonPassword) {
  if (Missing(userColonPassword)) return status = tarnsrv::STATUS_INVALID_PARAMETER;
  // Splits at the first colon, so the password may contain colons but the user name may not:
  // "admin:a:b" gives "admin" and "a:b". With nothing before the colon, the user name is empty and
  // the next Login refuses it.
  const char* colon = std::strchr(userColonPassword, ':');
  if (!colon) return status = tarnsrv::STATUS_INVALID_PARAMETER;
  CharString user;
  user.Assign(userColonPassword, static_cast<uint32_t>(colon - userColonPassword));
  return Login(user.c_str(), colon + 1);
}

// Takes over a session that was opened elsewhere. The location may be null but not an empty
// string.
int32_t Client::SetSession(const char* newToken, const char* newLocation) {
  if (!transport) return status = tarnsrv::STATUS_NOT_CONNECTED;
  if (!token.empty()) return status = tarnsrv::STATUS_NOT_SUPPORTED;
  if (Missing(newToken) || (newLocation && !*newLocation)) return status = tarnsrv::STATUS_INVALID_PARAMETER;
  if (!AdoptToken(newToken, static_cast<uint32_t>(std::strlen(newToken))))
    return status = tarnsrv::STATUS_INVALID_PARAMETER;
  location = CharString(newLocation);
  // The destructor then leaves the session open on the server; an explicit Logout or Disconnect
  // still ends it.
  logoutOnDestroy = false;
  return status = tarnsrv::STATUS_SUCCESS;
}

int32_t Client::Logout() {
  if (!transport) return status = tarnsrv::STATUS_NOT_CONNECTED;
  status = transport->Logout();
  // The local session is dropped even if the transport's logout failed, so the token cannot be
  // used for a retry.
  ClearSession();
  return status;
}

// Logs out regardless of logoutOnDestroy, then restores the settings so that a new server can be
// chosen.
void Client::Disconnect() {
  Logout();
  delete transport;
  transport = nullptr;
  defaultHeaders.Clear();
  // Logout returns early when there is no transport, without clearing the session, so it is
  // cleared here as well.
  ClearSession();
  status = -1;
  logoutOnDestroy = true;
  suppressODataVersion = false;
}

int32_t Client::Execute(const char* method, const char* path, const HeaderList* extraHeaders,
                        const void* body, uint64_t length, Response& response) {
  if (!transport) return status = tarnsrv::STATUS_NOT_CONNECTED;
  // Body and length must agree: both present, or null and 0. The upper limit keeps the length
  // within the 32 bits that the body's length uses.
  if (Missing(method) || Missing(path) || (body && length == 0) || (!body && length != 0) ||
      length > 0xFFFFFFFEu)
    return status = tarnsrv::STATUS_INVALID_PARAMETER;
  Request request;
  request.method = CharString(method);
  request.path = CharString(path);
  request.headers.Merge(defaultHeaders);
  if (extraHeaders) request.headers.Merge(*extraHeaders);
  if (body) {
    request.body.Assign(body, static_cast<uint32_t>(length));
    // Must run before Content-Type is set below, because a type already present turns the
    // conversion off, and before the length is counted, because it can add bytes.
    ConvertLineEnds(request);
    request.headers.Set("Content-Type", "application/json", false);
    // Counts the converted body: the 4 bytes of "a\nb\n" are announced as 6.
    CharString contentLength(CharString::Printf(), "%lu", static_cast<unsigned long>(request.body.length));
    request.headers.Set("Content-Length", contentLength.c_str(), true);
  }
  int32_t result = Transaction(&request, &response);
  Wipe(request.body);  // a login body holds the password
  return result;
}

int32_t Client::Transaction(Request* request, Response* response) {
  if (!transport) return status = tarnsrv::STATUS_NOT_CONNECTED;
  if (!request || !response) return status = tarnsrv::STATUS_INVALID_PARAMETER;
  if (DebugLogEnabled(10))
    DebugPrint("redfish::Client::Transaction: %s %s\n", request->method.c_str(), request->path.c_str());
  // Set on each transaction from the current token, so a request built before a login still
  // carries it.
  if (!token.empty()) request->headers.Set("X-Auth-Token", token.c_str(), true);
  if (!suppressODataVersion) request->headers.Set("OData-Version", "4.0", true);
  int32_t result = transport->SendRequest(*request, *response);
  response->result = result;
  if (result == tarnsrv::STATUS_SUCCESS && response->statusCode == 308) {
    // Only an absolute URL with a path is followed, and only once.
    CharString target = response->headers.Get("Location");
    // Only the path is taken, and the same method, headers and body go out again over the same
    // transport. Without a usable path the 308 stays and becomes an HTTP error below.
    if (const char* path = UrlPath(target.c_str())) {
      request->path = CharString(path);
      if (DebugLogEnabled(8))
        DebugPrint("redfish::Client::Transaction: Redirect to %s\n", request->path.c_str());
      response->result = transport->SendRequest(*request, *response);
    }
  }
  // A transport failure keeps its own code; the HTTP status is examined only after a successful
  // exchange. A second 308 also ends here as STATUS_HTTP_ERROR.
  if (response->result == tarnsrv::STATUS_SUCCESS &&
      (response->statusCode < 200 || response->statusCode > 299))
    response->result = tarnsrv::STATUS_HTTP_ERROR;
  return status = response->result;
}

}  // namespace redfish
