// Session handling shared by the Redfish transports: login by credential type, the
// session taken from a login's answer, and logout.
#include "redfish/transport.h"

#include <cstdio>
#include <cstring>

#include "redfish/client.h"
#include "support/debuglog.h"
#include "support/memory.h"
#include "support/secret.h"
#include "support/status.h"

namespace redfish {

using tarnsrv::CharString;
using tarnsrv::DebugLogEnabled;
using tarnsrv::DebugPrint;

namespace {

// Login picks its path from the type of the processed credentials that UseCredentials stored: no
// login at all, a POST of user name and password to this path, or adoption of a token the caller
// already holds. Requests go out through the owning client's Execute, and the token and session
// location are kept in that client, not in the transport. Logout reads both from there, so
// UseCredentials has to run before Login for its record to count. CheckConnection and SendRequest
// give only base answers for a concrete transport to override.
constexpr const char* kSessionsPath = "/redfish/v1/SessionService/Sessions/";

// Appends a text as a JSON string: quotes, backslashes and control characters are
// escaped, so no credential can break the document or add members to it.
void AppendJsonString(CharString& out, const char* text) {
  out.Append("\"");
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if (*p == '"' || *p == '\\') {
      char escaped[2] = {'\\', static_cast<char>(*p)};
      out.Append(escaped, 2);
    } else if (*p < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", *p);
      out.Append(escaped, 6);
    } else {
      out.Append(p, 1);
    }
  }
  out.Append("\"");
}

int32_t PasswordLogin(Transport& transport, const tarnsrv::Credentials& record) {
  char* user = tarnsrv::UnscrambleSecret(record.slots.userName);
  char* password = tarnsrv::UnscrambleSecret(record.slots.password);
  int32_t result;
  if (user && password) {
    if (DebugLogEnabled(10)) DebugPrint("redfish::Transport::Login: Creating session\n");
    CharString body;
    body.Append("{\"UserName\":");
    AppendJsonString(body, user);
    body.Append(",\"Password\":");
    AppendJsonString(body, password);
    body.Append("}");
    Response response;
    transport.owner->Execute("POST", kSessionsPath, nullptr, body.data, body.length, response);
    // The body holds the password in clear, so it is overwritten as soon as Execute returns,
    // before the answer is looked at.
    tarnsrv::WipeMemory(body.data, body.length);
    transport.TakeSession(response);
    // The outcome is the one recorded in the response. TakeSession tests the same field, so a
    // failed login stores no session.
    result = response.result;
    if (result != tarnsrv::STATUS_SUCCESS && DebugLogEnabled(2))
      DebugPrint("redfish::Transport::Login: Login failed\n");
  } else {
    if (DebugLogEnabled(2)) DebugPrint("redfish::Transport::Login: Invalid credential encoding\n");
    result = tarnsrv::STATUS_ACCESS_DENIED;
  }
  // Both branches meet here; an early return added above would have to free the two texts itself.
  tarnsrv::FreeSecret(user);
  tarnsrv::FreeSecret(password);
  return result;
}

}  // namespace

void PlainCredentials(tarnsrv::Credentials* record, const char* userName, const char* password) {
  std::memset(record, 0, sizeof *record);
  record->type = tarnsrv::CREDENTIALS_USER_PLAIN;
  record->slots.userName = userName;
  record->slots.password = password;
}

const char* UrlPath(const char* text) {
  if (!text) return nullptr;
  const char* slash = std::strchr(text, '/');
  if (!slash || slash[1] != '/') return nullptr;
  return std::strchr(slash + 2, '/');
}

Transport::Transport(Client* client) : owner(client) { std::memset(&credentials, 0, sizeof credentials); }

Transport::~Transport() { tarnsrv::ReleaseCredentials(&credentials); }

int32_t Transport::UseCredentials(const tarnsrv::Credentials& record) {
  // The old record is released before the new one is read, so record must not be this transport's
  // own credentials member. If processing fails, the former credentials are gone as well.
  tarnsrv::ReleaseCredentials(&credentials);
  if (DebugLogEnabled(10))
    DebugPrint("redfish::Transport::UseCredentials: Using type %d credentials\n",
               static_cast<int>(record.type));
  return tarnsrv::ProcessCredentials(&record, &credentials);
}

int32_t Transport::Login() {
  switch (credentials.type) {
    case tarnsrv::PROCESSED_NO_LOGIN:
      if (DebugLogEnabled(10)) DebugPrint("redfish::Transport::Login: Not using credentials\n");
      return tarnsrv::STATUS_SUCCESS;
    case tarnsrv::PROCESSED_USER:
      return PasswordLogin(*this, credentials);
    case tarnsrv::PROCESSED_KEY_CONTEXT:
      if (DebugLogEnabled(2)) DebugPrint("redfish::Transport::Login: Unexpected certificate credentials\n");
      return tarnsrv::STATUS_NOT_SUPPORTED;
    case tarnsrv::PROCESSED_SESSION_TOKEN: {
      // The record keeps at most 96 characters and a NUL.
      credentials.token[tarnsrv::kMaxSessionTokenLength] = 0;
      const char* token = credentials.token;
      if (*token && owner->AdoptToken(token, static_cast<uint32_t>(std::strlen(token)))) {
        if (DebugLogEnabled(10)) DebugPrint("redfish::Transport::Login: Using existing session\n");
        // This session existed before the login, so it is marked to outlive the client instead of
        // being ended with it.
        owner->logoutOnDestroy = false;
        return tarnsrv::STATUS_SUCCESS;
      }
      if (DebugLogEnabled(2)) DebugPrint("redfish::Transport::Login: Invalid session token\n");
      return tarnsrv::STATUS_NOT_SUPPORTED;
    }
    default:
      if (DebugLogEnabled(2))
        DebugPrint("redfish::Transport::Login: Invalid credential type (%d)\n",
                   static_cast<int>(credentials.type));
      return tarnsrv::STATUS_NOT_SUPPORTED;
  }
}

int32_t Transport::Logout() {
  if (owner->token.empty()) return tarnsrv::STATUS_SUCCESS;
  // A token adopted from the caller comes without a session path, and without a path there is
  // nothing to send the DELETE to.
  if (owner->location.empty()) return tarnsrv::STATUS_NOT_SUPPORTED;
  Response response;
  CharString path = owner->location;
  return owner->Execute("DELETE", path.c_str(), nullptr, nullptr, 0, response);
}

bool Transport::CheckConnection() { return false; }

int32_t Transport::SendRequest(Request&, Response& response) {
  response.result = tarnsrv::STATUS_NOT_SUPPORTED;
  return tarnsrv::STATUS_NOT_SUPPORTED;
}

void Transport::TakeSession(const Response& response) {
  if (response.result != tarnsrv::STATUS_SUCCESS) return;
  CharString token = response.headers.Get("X-Auth-Token");
  if (!token.empty()) owner->AdoptToken(token.data, token.length);
  // The local copy of the token is wiped once the client has been offered it.
  tarnsrv::WipeMemory(token.data, token.length);
  if (response.headers.Find("Location") != response.headers.End()) {
    CharString location = response.headers.Get("Location");
    const char* path = UrlPath(location.c_str());
    // An absolute URL is cut to its path, and a text that is already a path is kept whole, since
    // Logout passes the value to Execute as the request path.
    owner->location = CharString(path ? path : location.c_str());
  }
}

}  // namespace redfish
