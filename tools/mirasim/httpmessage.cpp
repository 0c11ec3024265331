// Reading and writing the HTTP/1.1 texts of the simulated REST service.
#include "httpmessage.h"

#include <strings.h>
#include <zlib.h>

#include <cstdlib>

namespace mirasim {

// An absent header and one with an empty value both give an empty string; hasHeader() tells them
// apart.
std::string HttpRequest::header(const std::string& name) const {
  for (const auto& h : headers)
    if (strcasecmp(h.first.c_str(), name.c_str()) == 0) return h.second;
  return std::string();
}

bool HttpRequest::hasHeader(const std::string& name) const {
  for (const auto& h : headers)
    if (strcasecmp(h.first.c_str(), name.c_str()) == 0) return true;
  return false;
}

void HttpResponse::setJson(int code, const std::string& json) {
  status = code;
  body = json;
  // The header is appended, not replaced, so a response should go through here once.
  headers.emplace_back("Content-Type", "application/json; charset=utf-8");
}

std::string HttpResponse::text() const {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + HttpReason(status) + "\r\n";
  for (const auto& h : headers) out += h.first + ": " + h.second + "\r\n";
  out += "OData-Version: 4.0\r\n";
  // The length is taken from the body as it stands now, so callers leave this header out of their
  // own list.
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  out += body;
  return out;
}

// Stops at the first error and sets the reason only then. On false the request may be partly
// filled, so callers should not use it.
bool ParseHttpRequest(const std::string& text, HttpRequest* request, std::string* reason) {
  *request = HttpRequest();
  size_t eol = text.find("\r\n");
  if (eol == std::string::npos) {
    *reason = "no request line";
    return false;
  }
  std::string line = text.substr(0, eol);
  // The target is whatever lies between the first and the last space. "GET /redfish/v1 HTTP/1.1"
  // has them at 3 and 15, which gives the 11 characters from offset 4. With a single space both
  // searches find the same one and the line is refused.
  size_t sp1 = line.find(' ');
  size_t sp2 = line.rfind(' ');
  if (sp1 == std::string::npos || sp2 == sp1 || line.substr(sp2 + 1) != "HTTP/1.1") {
    *reason = "bad request line";
    return false;
  }
  request->method = line.substr(0, sp1);
  request->target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  if (request->target.empty() || request->target[0] != '/') {
    *reason = "bad target";
    return false;
  }
  // Without a "?" find() returns npos, and substr() then takes the whole target.
  request->path = request->target.substr(0, request->target.find('?'));
  size_t pos = eol + 2;
  for (;;) {
    size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) {
      *reason = "headers not ended";
      return false;
    }
    // A line end right at the start of a line is the empty line that closes the headers; the body
    // begins after its two bytes.
    if (end == pos) {
      pos += 2;
      break;
    }
    std::string h = text.substr(pos, end - pos);
    size_t colon = h.find(':');
    if (colon == std::string::npos || colon == 0) {
      *reason = "header without colon";
      return false;
    }
    std::string value = h.substr(colon + 1);
    // Blanks after the colon are dropped, and a value of nothing but blanks becomes empty.
    size_t b = value.find_first_not_of(" \t");
    value = b == std::string::npos ? std::string() : value.substr(b);
    request->headers.emplace_back(h.substr(0, colon), value);
    pos = end + 2;
  }
  request->body = text.substr(pos);
  // The whole text has already arrived, so the declared length must equal what follows the
  // headers: with "Content-Length: 5", a body of 4 or 6 bytes is refused. A request without a body
  // may omit the header.
  if (request->hasHeader("Content-Length")) {
    std::string v = request->header("Content-Length");
    char* endp = nullptr;
    unsigned long long n = std::strtoull(v.c_str(), &endp, 10);
    if (v.empty() || *endp != '\0' || n != request->body.size()) {
      *reason = "Content-Length does not match the body";
      return false;
    }
  } else if (!request->body.empty()) {
    *reason = "body without Content-Length";
    return false;
  }
  return true;
}

const char* HttpReason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

bool Gunzip(std::string* data) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib accept only the gzip wrapper, not zlib or raw deflate
  // data.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return false;
  std::string out;
  char buffer[16384];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data->data()));
  z.avail_in = static_cast<uInt>(data->size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    // Only the part of the buffer that inflate() filled is kept.
    out.append(buffer, sizeof buffer - z.avail_out);
    // All input is used and the output had room left, so the data ends early. Leaving with Z_OK
    // makes the check below report failure.
    if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) break;
  }
  inflateEnd(&z);
  // Z_STREAM_END comes only after the gzip trailer's checksum and length have matched. The
  // caller's data is replaced after this point, so it is unchanged on failure.
  if (rc != Z_STREAM_END) return false;
  data->swap(out);
  return true;
}

}  // namespace mirasim
