// HTTP/1.1 texts as the simulated controller's REST service reads and writes them:
// requests parsed from the text that arrives through the BLOB store, responses
// written back as text.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace mirasim {

struct HttpRequest {
  std::string method;
  std::string target;  // the path as sent, query included
  std::string path;    // the path without its query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name (ignoring case), or empty.
  std::string header(const std::string& name) const;
  bool hasHeader(const std::string& name) const;
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  void setJson(int code, const std::string& json);
  std::string text() const;  // status line, headers (Content-Length added), body
};

// Parses a request text; false with a reason for a malformed one.
bool ParseHttpRequest(const std::string& text, HttpRequest* request, std::string* reason);

const char* HttpReason(int status);

// Inflates gzip data in place; false when it is not whole gzip data.
bool Gunzip(std::string* data);

}  // namespace mirasim
