// A real HTTPS server for the network transport's tests: Debian's nginx, started on
// loopback in a directory of its own with certificates from a test CA made there, serving
// Redfish-shaped JSON, a chunked answer, a redirect and a connection that is not kept.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>

namespace quilltest {

class NginxServer {
 public:
  // Makes the directory, the test CA and certificates, the content and the
  // configuration, and starts nginx. Throws std::runtime_error when it cannot.
  NginxServer();
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  static bool Available();

  const std::string& dir() const { return dir_; }
  // The CA that issued the server certificates, and one that issued nothing here.
  const std::string& caFile() const { return caFile_; }
  const std::string& otherCaFile() const { return otherCaFile_; }
  // Certificates for the name "localhost" and the address 127.0.0.1 on the same port
  // (chosen by the server name sent).
  int port() const { return port_; }
  // Only the "localhost" certificate: reached by address, the name does not match.
  int namedOnlyPort() const { return namedOnlyPort_; }
  // Only the 127.0.0.1 certificate: reached as "localhost", the name does not match.
  int addressOnlyPort() const { return addressOnlyPort_; }
  std::string File(const std::string& name) const;
  // A client certificate from the test CA, with its key (PEM), for certificate login.
  std::string clientCertificate() const { return dir_ + "/pki/client.crt"; }
  std::string clientKey() const { return dir_ + "/pki/client.key"; }

 private:
  void MakeCertificates();
  void WriteContent();
  void WriteConfig();
  void Start();
  void WaitUntilListening();

  std::string dir_;
  std::string caFile_;
  std::string otherCaFile_;
  int port_ = 0;
  int namedOnlyPort_ = 0;
  int addressOnlyPort_ = 0;
  pid_t pid_ = -1;
};

// A suite served by one nginx for all its cases, with the platform trust store pointed at
// the test CA; every case is skipped when nginx is not installed.
class NginxSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;

  static NginxServer* server_;
};

}  // namespace quilltest
