// A TCP or TLS client socket over OpenSSL's BIO functions (loaded at run time), for the
// network transport. The TLS peer is always verified: chain and host name or address.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/charstring.h"

namespace tarnsrv {

struct Credentials;

class NetSocket {
 public:
  class ImplBase {
   public:
    virtual ~ImplBase() = default;
    virtual bool IsConnected() const = 0;
    virtual int Close() = 0;
    virtual int Connect(const char* host, int32_t port, bool tls, const Credentials* credentials) = 0;
    virtual int Read(void* buffer, size_t size, size_t* count) = 0;
    virtual int ReadLine(char* buffer, size_t size, size_t* count) = 0;
    virtual int ReadLine(CharString& line) = 0;
    virtual int Write(const void* bytes, size_t count) = 0;
    virtual int WriteString(const char* text) = 0;
    virtual int Flush() = 0;
  };

  NetSocket();
  ~NetSocket();
  NetSocket(const NetSocket&) = delete;
  NetSocket& operator=(const NetSocket&) = delete;

  bool IsConnected() const;
  int Close();
  // TLS when tls is set or the port is 443. Credentials of processed type 8 present
  // their certificate and key to the server.
  int Connect(const char* host, int32_t port, bool tls, const Credentials* credentials);
  // Up to size bytes; *count 0 means the peer closed the connection.
  int Read(void* buffer, size_t size, size_t* count);
  // One line with its line end (or what remains before the end of the stream), NUL-ended.
  int ReadLine(char* buffer, size_t size, size_t* count);
  int ReadLine(CharString& line);
  int Write(const void* bytes, size_t count);
  int WriteString(const char* text);
  int Flush();

  int status() const { return status_; }

 private:
  int Keep(int status) { return status_ = status; }

  ImplBase* impl_;
  int status_ = 0;
};

}  // namespace tarnsrv
