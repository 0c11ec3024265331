// HTTP/1.1 over the host channel: request text out through the BLOB store, response
// text back and parsed; the channel's session key as the Redfish session.
#include "redfish/localtransport.h"

#include <cstdlib>
#include <cstring>

#include "channel/hchan.h"
#include "channel/hchansec.h"
#include "redfish/client.h"
#include "redfish/hchanerrortostatus.h"
#include "smif/blob.h"
#include "smif/cmdgetwicketinfo.h"
#include "support/bytebuffer.h"
#include "support/debuglog.h"
#include "support/memory.h"
#include "support/status.h"
#include "support/textutil.h"

namespace redfish {

using tarnsrv::ByteBuffer;
using tarnsrv::CharString;
using tarnsrv::DebugLogEnabled;
using tarnsrv::DebugPrint;

namespace {

// The next line of a response text: [pos, end of line) and the position after its line
// end (CR LF, a lone CR or a lone LF).
struct Line {
  uint64_t begin;
  uint64_t end;
  uint64_t next;
};

// Scans from pos to the first CR or LF, or to length when there is none, then steps over one line
// end. For "A: b\r\nX" and pos 0 the result is begin 0, end 4, next 6. A blank line comes back
// with end equal to begin, which is how ParseHttpResponse finds the end of the headers.
Line NextLine(const uint8_t* text, uint64_t length, uint64_t pos) {
  Line line{pos, pos, pos};
  while (line.end < length && text[line.end] != '\r' && text[line.end] != '\n') ++line.end;
  line.next = line.end;
  if (line.next < length && text[line.next] == '\r') ++line.next;
  if (line.next < length && text[line.next] == '\n' && (line.next == line.end || text[line.end] == '\r'))
    ++line.next;
  return line;
}

void ParseTrace(const char* message) {
  if (DebugLogEnabled(2)) DebugPrint("redfish::LocalTransport::ParseHttpResponse: %s\n", message);
}

}  // namespace

// Requests go through active, whether it points at own or at the caller's connection.
// HchanInitialize is paired with HchanTerminate in the destructor.
LocalTransport::LocalTransport(Client* client, SMIF::CONNECTION* lent) : Transport(client), active(&own) {
  HchanInitialize(nullptr);
  if (lent) active = lent;
}

LocalTransport::~LocalTransport() {
  // own has to be closed while the channel module is still initialized, hence before
  // HchanTerminate. A lent connection is not touched here and stays with its caller.
  own.Close();
  HchanTerminate();
}

int32_t LocalTransport::UseCredentials(const tarnsrv::Credentials& record) {
  // Every new login record reaches channel security, also when credentials are already
  // installed: another holder of the module (the Blackbox client) keeps the module and
  // its process credentials alive past this client, and a login after a failed one
  // must not run with the old record. Only a controller without channel security (or
  // security switched off) has no use for it.
  if (HchanGetSecurityMode() != 1) {
    int32_t e = HchanUseCredentials(&record);
    if (e != 0) return HchanErrorToStatus(e);
  }
  return Transport::UseCredentials(record);
}

// Sends a real command instead of relying on the handle. The handle is read again after the
// transaction, so a connection that lost its channel on the way counts as dead even with status 0.
bool LocalTransport::CheckConnection() {
  if (!active->channel) return false;
  SMIF::CMD::GetWicketInfo probe(active);
  probe.Transaction(0);
  return active->channel && active->status == 0;
}

bool LocalTransport::OpenChannel() {
  // The old channel is closed first because HchanCreate writes the new handle over
  // active->channel; if that close fails, no new channel is made.
  if (active->Close() == 0) {
    active->status = HchanCreate(&active->channel, 0);
    active->owned = true;
  }
  return active->channel && active->status == 0 && CheckConnection();
}

void LocalTransport::UseSessionToken() {
  if (sessionTokenTaken || !owner->token.empty() || !active->channel) return;
  // Set before the attempt, so a channel that yields no usable key is asked once and not again
  // before every request. Logout clears it.
  sessionTokenTaken = true;
  uint8_t key[64];
  uint32_t length = sizeof key;
  // length goes in as the buffer's size and comes back as the key's length; the comparison keeps
  // AdoptToken from reading past the 64 bytes.
  if (HchanGetSessionKey(active->channel, key, &length) == 0 && length <= sizeof key &&
      owner->AdoptToken(reinterpret_cast<const char*>(key), length)) {
    // The token came with the channel and not from a session login, so the client's destruction is
    // not to log it out.
    owner->logoutOnDestroy = false;
    if (DebugLogEnabled(8)) DebugPrint("redfish::LocalTransport: Using SMIF session token\n");
  }
  tarnsrv::WipeMemory(key, sizeof key);
}

int32_t LocalTransport::Login() {
  bool ready = active->channel ? CheckConnection() : OpenChannel();
  if (!ready) {
    int32_t s = HchanErrorToStatus(active->status);
    // An unusable connection can still carry a status that maps to success, for instance 0 with no
    // channel. The fallback keeps that from being reported as a login.
    return s != tarnsrv::STATUS_SUCCESS ? s : tarnsrv::STATUS_CANNOT_CONNECT;
  }
  UseSessionToken();
  if (!owner->token.empty()) return tarnsrv::STATUS_SUCCESS;
  return Transport::Login();
}

int32_t LocalTransport::Logout() {
  if (!active->channel) return tarnsrv::STATUS_SUCCESS;
  // The base logout runs while the channel is still open: a request sent through SendRequest after
  // own.Close() would open a new one. A lent connection stays open.
  int32_t result = Transport::Logout();
  if (active == &own) own.Close();
  sessionTokenTaken = false;
  return result;
}

int32_t LocalTransport::SendRequest(Request& request, Response& response) {
  // A request may come before Login or after Logout; the channel is then opened on demand.
  if (!active->channel && !OpenChannel()) {
    int32_t s = HchanErrorToStatus(active->status);
    response.result = s != tarnsrv::STATUS_SUCCESS ? s : tarnsrv::STATUS_CANNOT_CONNECT;
    return response.result;
  }
  UseSessionToken();
  tarnsrv::HeaderList& h = request.headers;
  h.Set("Host", "127.0.0.1", true);
  h.Set("Accept", "*/*", true);
  // ParseHttpResponse stores the body bytes as they arrive and decodes nothing, so the service is
  // asked not to compress.
  h.Set("Accept-Encoding", "identity", false);
  h.Set("Connection", "Keep-Alive", true);
  h.Set("User-Agent", "libtarnsrv/1.6.0.0 (VMware)", true);
  if (!owner->token.empty()) h.Set("X-Auth-Token", owner->token.c_str(), true);

  CharString text = BuildRequestText(request);
  ByteBuffer answer;
  uint32_t code = Mira::BLOB::Redfish(active, text.data, text.length, answer);
  // The text may carry a password or a token.
  tarnsrv::WipeMemory(text.data, text.length);
  if (code == Mira::BLOB::kOk) {
    ParseHttpResponse(answer.data, answer.length, response);
  } else if (code == Mira::BLOB::kNotThroughChannel) {
    // A channel failure keeps its own status; one the channel does not explain must
    // not read as success.
    int32_t s = HchanErrorToStatus(active->status);
    response.result = s != tarnsrv::STATUS_SUCCESS ? s : tarnsrv::STATUS_GENERAL_FAILURE;
  } else {
    response.result = tarnsrv::STATUS_GENERAL_FAILURE;
  }
  return response.result;
}

CharString LocalTransport::BuildRequestText(const Request& request) {
  CharString text;
  uint64_t size =
      request.headers.TextLength() + request.method.length + request.path.length + request.body.length + 32;
  text.Reserve(static_cast<uint32_t>(size), true);
  // The method is copied and made owned before ToUpperText writes into it, so the caller's const
  // request keeps its spelling.
  CharString method = request.method;
  method.MakeOwned();
  tarnsrv::ToUpperText(method.data);
  text.Append(method.data, method.length);
  text.Append(" ", 1);
  text.Append(request.path.data, request.path.length);
  text.Append(" HTTP/1.1\r\n", 11);
  for (const tarnsrv::HeaderRecord* r = request.headers.Begin(); r != request.headers.End(); ++r) {
    text.Append(r->name.data, r->name.length);
    text.Append(": ", 2);
    text.Append(r->value.data, r->value.length);
    text.Append("\r\n", 2);
  }
  text.Append("\r\n", 2);
  if (request.body.length) text.Append(request.body.data, request.body.length);
  return text;
}

int32_t LocalTransport::ParseHttpResponse(const uint8_t* text, uint64_t length, Response& response) {
  response.Reset();
  // Failure is stored up front, so each early return below reports a malformed text. Fields parsed
  // before that point stay filled in, so callers must look at result first.
  response.result = tarnsrv::STATUS_INVALID_DATA_FORMAT;
  if (!text || length < 9 || std::memcmp(text, "HTTP/1.1 ", 9) != 0) {
    ParseTrace("Doesn't begin with HTTP/1.1");
    return response.result;
  }
  char number[5] = {0};
  // Takes up to four characters, the three digits and the separator after them, without reading
  // past the text. "200 " becomes 200 because atoi stops at the space, while "2000" is rejected as
  // above 999. A text that ends right after the prefix gives 0 and is rejected too.
  uint64_t digits = length - 9 < 4 ? length - 9 : 4;
  std::memcpy(number, text + 9, digits);
  int code = std::atoi(number);
  if (code < 100 || code > 999) {
    ParseTrace("Invalid status code");
    return response.result;
  }
  response.statusCode = code;
  if (DebugLogEnabled(10)) DebugPrint("redfish::LocalTransport::ParseHttpResponse: Status code = %d\n", code);

  // In "HTTP/1.1 200 OK" the reason starts at 9 + 4 = 13. With "200\r\n" and no reason, the CR was
  // the fourth character; the scan starts on the LF and yields an empty reason.
  Line status = NextLine(text, length, 9 + digits);
  response.reason.Assign(text + status.begin, static_cast<uint32_t>(status.end - status.begin));
  if (DebugLogEnabled(10))
    DebugPrint("redfish::LocalTransport::ParseHttpResponse: Status text = %s\n", response.reason.c_str());

  uint64_t pos = status.next;
  bool ended = false;
  while (pos < length) {
    Line line = NextLine(text, length, pos);
    pos = line.next;
    if (line.end == line.begin) {
      ended = true;
      break;
    }
    const void* colon = std::memchr(text + line.begin, ':', line.end - line.begin);
    if (!colon) {
      ParseTrace("Header line has no colon");
      return response.result;
    }
    uint64_t split = static_cast<uint64_t>(static_cast<const uint8_t*>(colon) - text);
    CharString name, value;
    name.Assign(text + line.begin, static_cast<uint32_t>(split - line.begin));
    value.Assign(text + split + 1, static_cast<uint32_t>(line.end - split - 1));
    response.headers.Add(name.c_str(), value.c_str());
  }
  if (response.headers.Count() == 0) {
    ParseTrace("No headers found");
    return response.result;
  }
  // Without a blank line the loop ran to the end of the text, and the body stays empty while the
  // headers still count as a valid response.
  if (ended && pos < length) response.body.Assign(text + pos, static_cast<uint32_t>(length - pos));
  if (DebugLogEnabled(10))
    DebugPrint("redfish::LocalTransport::ParseHttpResponse: Body length = %lu bytes\n",
               static_cast<unsigned long>(response.body.length));
  response.result = tarnsrv::STATUS_SUCCESS;
  return response.result;
}

}  // namespace redfish
