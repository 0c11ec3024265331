// An HTTP/1.1 client for the network transport: one connection kept alive between
// requests, Basic or X-Auth-Token authorisation from processed credentials, bodies by
// Content-Length or chunked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "crypto/credentials.h"
#include "redfish/url.h"
#include "support/charstring.h"

namespace tarnsrv {

class NetSocket;

// Header records in the order they were added; names compare ignoring case.
class HttpHeaderList {
 public:
  struct Record {
    std::string name;
    std::string value;
  };

  // Appends a record; leading white space of name and value is dropped.
  void Add(const char* name, const char* value);
  // No record of the name: Add. Otherwise, with replace, the first one's value changes.
  void Set(const char* name, const char* value, bool replace);
  // Set with replace for every record of the other list, in order.
  void Merge(const HttpHeaderList& other);
  const Record* Find(const char* name) const;
  // The first such record's value, or an empty text.
  std::string Get(const char* name) const;
  void Clear() { records_.clear(); }

  const std::vector<Record>& records() const { return records_; }

 private:
  std::vector<Record> records_;
};

struct HttpRequest {
  std::string method;
  std::string path;
  HttpHeaderList headers;
  std::string body;  // any bytes
};

struct HttpResponse {
  int32_t statusCode = 0;
  std::string reason;
  HttpHeaderList headers;
  std::string body;
  int32_t result = 0;

  void Reset();
};

class HttpClient {
 public:
  class ImplBase {
   public:
    virtual ~ImplBase() = default;
    virtual int UseCredentials(const Credentials& record) = 0;
    virtual int SetServer(const Url& url) = 0;
    virtual int Close() = 0;
    virtual int AddHeader(const char* name, const char* value) = 0;
    virtual int SendRequest(const HttpRequest& request) = 0;
    virtual int ReceiveResponse(HttpResponse& response) = 0;
  };

  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Replaces the client's credentials with the processed form of the record.
  int UseCredentials(const Credentials& record);
  // Scheme empty or "https": TLS; "http": plain; port from the URL, else 443 or 80.
  int SetServer(const Url& url);
  int Close();
  // A header sent with every request (replacing an earlier value of the name).
  int AddHeader(const char* name, const char* value);
  int SendRequest(const HttpRequest& request);
  int ReceiveResponse(HttpResponse& response);

  // The answer of the last operation.
  int status() const { return status_; }

 private:
  int Keep(int status) { return status_ = status; }

  ImplBase* impl_;
  int status_ = 0;
};

}  // namespace tarnsrv
