// The network transport: Redfish requests and responses carried by the HTTP client.
#include "redfish/networktransport.h"

#include <cstring>
#include <string>

#include "redfish/client.h"
#include "redfish/httpclient.h"
#include "support/debuglog.h"
#include "support/status.h"
#include "support/textutil.h"

namespace redfish {

using tarnsrv::DebugLogEnabled;
using tarnsrv::DebugPrint;

namespace {

// Passes the length explicitly, so a body with NUL bytes is copied whole.
std::string Text(const tarnsrv::CharString& text) { return std::string(text.c_str(), text.length); }

}  // namespace

NetworkTransport::NetworkTransport(Client* owner, tarnsrv::HttpClient* http)
    : Transport(owner), http_(http) {}

NetworkTransport::~NetworkTransport() { delete http_; }

int32_t NetworkTransport::Login() {
  // A key context holds a certificate and key, which the TLS handshake presents; other credential
  // types use the base login.
  if (credentials.type != tarnsrv::PROCESSED_KEY_CONTEXT) return Transport::Login();
  return CertificateLogin();
}

int32_t NetworkTransport::CertificateLogin() {
  // 1.-2. The TLS connection presents the client certificate.
  if (DebugLogEnabled(10)) DebugPrint("redfish::Transport::Login: Creating session\n");
  // A client certificate is presented during the handshake, so an open connection has to go before
  // the new credentials can take effect.
  http_->Close();
  int32_t status = http_->UseCredentials(credentials);
  if (status != tarnsrv::STATUS_SUCCESS) return status;
  // 3. The certificate login page opens the session.
  Response response;
  owner->Execute("GET", "/html/login_cert.html", nullptr, nullptr, 0, response);
  TakeSession(response);
  // 4. Later requests authenticate with the token only.
  tarnsrv::Credentials none;
  std::memset(&none, 0, sizeof none);
  none.type = tarnsrv::CREDENTIALS_NONE;
  // Reached after a failed login as well, so the certificate does not stay installed in the HTTP
  // client either way.
  http_->UseCredentials(none);
  // 5. The session's last path component in lower case.
  tarnsrv::CharString& location = owner->location;
  if (location.length > 0) {
    uint32_t end = location.length;
    if (location.data[end - 1] == '/') --end;
    uint32_t slash = end;
    while (slash > 0 && location.data[slash - 1] != '/') --slash;
    // For "/redfish/v1/Sessions/ABC/" end is 24 and slash 21, so the tail is "/ABC/" and the
    // result "/redfish/v1/Sessions/abc/". With slash 0 or 1 nothing precedes the last component,
    // and the location stays as it is.
    if (slash > 1) {
      tarnsrv::CharString tail(location, slash - 1, location.length - (slash - 1));
      tarnsrv::CharString head(location, 0, slash - 1);
      // The tail needs storage of its own before ToLowerText writes into it, as it was cut out of
      // location.
      tail.MakeOwned();
      tarnsrv::ToLowerText(tail.data);
      head.Append(tail.c_str());
      location = head;
    }
  }
  // 6. The login's answer.
  if (response.result != tarnsrv::STATUS_SUCCESS && DebugLogEnabled(2)) {
    DebugPrint("redfish::Transport::Login: Login failed\n");
  }
  return response.result;
}

// Sends nothing; the answer is how the HTTP client's last operation ended.
bool NetworkTransport::CheckConnection() { return http_->status() == tarnsrv::STATUS_SUCCESS; }

int32_t NetworkTransport::SendRequest(Request& request, Response& response) {
  if (!owner->token.empty()) request.headers.Set("X-Auth-Token", owner->token.c_str(), true);
  tarnsrv::HttpRequest out;
  out.method = Text(request.method);
  out.path = Text(request.path);
  for (const tarnsrv::HeaderRecord* r = request.headers.Begin(); r != request.headers.End(); ++r) {
    out.headers.Add(r->name.c_str(), r->value.c_str());
  }
  out.body = Text(request.body);
  tarnsrv::HttpResponse in;
  int32_t status = http_->SendRequest(out);
  // Reads an answer once the request went out. If sending failed, in is still empty and the
  // copying below leaves a blank response carrying the error.
  if (status == tarnsrv::STATUS_SUCCESS) status = http_->ReceiveResponse(in);
  response.Reset();
  response.statusCode = in.statusCode;
  response.reason = tarnsrv::CharString(in.reason.c_str());
  for (const tarnsrv::HttpHeaderList::Record& r : in.headers.records()) {
    response.headers.Add(r.name.c_str(), r.value.c_str());
  }
  response.body.Assign(in.body.data(), static_cast<uint32_t>(in.body.size()));
  // result tells how the exchange went, while the server's verdict is in statusCode; callers need
  // both.
  response.result = status;
  return status;
}

}  // namespace redfish
