// The Redfish client over the network transport against nginx on loopback: plain GETs,
// a session by user name and password carried as X-Auth-Token, the redirect the client
// follows, certificate login through the TLS client certificate, and refused servers.
#include "redfish/networktransport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "crypto/credentials.h"
#include "nginxserver.h"
#include "redfish/client.h"
#include "redfish/vnic.h"
#include "smbios/smbiostable.h"
#include "support/status.h"
#include "testhostroot.h"

namespace {

using quilltest::NginxServer;
using quilltest::NginxSuite;

std::string Value(const redfish::Response& response, const char* name) {
  const tarnsrv::CharString value = response.headers.Get(name);
  return std::string(value.c_str(), value.length);
}

std::string Body(const redfish::Response& response) {
  return std::string(response.body.c_str(), response.body.length);
}

class NetworkTransport : public NginxSuite {
 protected:
  static std::string Url(const char* host, int port) {
    return "https://" + std::string(host) + ":" + std::to_string(port);
  }
};

TEST_F(NetworkTransport, GetsRedfishJson) {
  redfish::Client client(Url("localhost", server_->port()).c_str());
  ASSERT_EQ(client.status, 0);
  ASSERT_NE(dynamic_cast<redfish::NetworkTransport*>(client.transport), nullptr);
  redfish::Response response;
  EXPECT_EQ(client.Execute("GET", "/redfish/v1/", nullptr, nullptr, 0, response), 0);
  EXPECT_EQ(response.statusCode, 200);
  EXPECT_EQ(Body(response), server_->File("serviceroot.json"));
  EXPECT_TRUE(client.transport->CheckConnection());
}

TEST_F(NetworkTransport, SessionTokenTravelsAsHeader) {
  redfish::Client client(Url("localhost", server_->port()).c_str());
  ASSERT_EQ(client.Login("admin", "pass \"word\""), 0);
  EXPECT_EQ(std::string(client.token.c_str()).rfind("tok-", 0), 0u);
  EXPECT_STREQ(client.location.c_str(), "/redfish/v1/SessionService/Sessions/Sess1");
  redfish::Response response;
  ASSERT_EQ(client.Execute("GET", "/redfish/v1/Echo", nullptr, nullptr, 0, response), 0);
  EXPECT_EQ(Value(response, "X-Seen-Token"), client.token.c_str());
  EXPECT_EQ(Value(response, "X-Seen-Authorization"), "");
  EXPECT_EQ(client.Logout(), 0);
}

TEST_F(NetworkTransport, FollowsOneRedirect) {
  redfish::Client client(Url("localhost", server_->port()).c_str());
  redfish::Response response;
  EXPECT_EQ(client.Execute("GET", "/redfish/v1/Moved", nullptr, nullptr, 0, response), 0);
  EXPECT_EQ(response.statusCode, 200);
  EXPECT_EQ(Body(response), server_->File("serviceroot.json"));
}

TEST_F(NetworkTransport, CertificateLogin) {
  redfish::Client client(Url("localhost", server_->port()).c_str());
  const std::string cert = server_->clientCertificate();
  const std::string key = server_->clientKey();
  tarnsrv::Credentials record;
  std::memset(&record, 0, sizeof record);
  record.type = tarnsrv::CREDENTIALS_CERTIFICATE;
  record.slots.certificateFile = cert.c_str();
  record.slots.keyFile = key.c_str();
  ASSERT_EQ(client.Login(&record), 0);
  EXPECT_STREQ(client.token.c_str(), "certtok");
  // The session's last path component in lower case.
  EXPECT_STREQ(client.location.c_str(), "/redfish/v1/SessionService/Sessions/certsess");
  redfish::Response response;
  ASSERT_EQ(client.Execute("GET", "/redfish/v1/Echo", nullptr, nullptr, 0, response), 0);
  EXPECT_EQ(Value(response, "X-Seen-Token"), "certtok");
  client.logoutOnDestroy = false;
}

TEST_F(NetworkTransport, CredentialsNeverComeFromTheServerName) {
  redfish::Client client(("https://root:secret@localhost:" + std::to_string(server_->port())).c_str());
  redfish::Response response;
  ASSERT_EQ(client.Execute("GET", "/redfish/v1/Echo", nullptr, nullptr, 0, response), 0);
  EXPECT_EQ(Value(response, "X-Seen-Authorization"), "");
}

TEST_F(NetworkTransport, RefusedServers) {
  struct Case {
    const char* name;
    std::string server;
    int result;
  };
  const Case cases[] = {
      {"address not in the certificate", Url("127.0.0.1", server_->namedOnlyPort()),
       tarnsrv::STATUS_CANNOT_CONNECT},
      {"name not in the certificate", Url("localhost", server_->addressOnlyPort()),
       tarnsrv::STATUS_CANNOT_CONNECT},
      {"no host", "https:///redfish", tarnsrv::STATUS_NOT_CONNECTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    redfish::Client client(c.server.c_str());
    EXPECT_EQ(client.status, 0);  // the transport is kept even for an invalid server
    redfish::Response response;
    EXPECT_EQ(client.Execute("GET", "/redfish/v1/", nullptr, nullptr, 0, response), c.result);
    EXPECT_FALSE(client.transport->CheckConnection());
  }
}

TEST(NetworkTransportVnic, WithoutHostInterfaceRecord) {
  quilltest::TestHostRoot root;
  std::string image = "_SM_";
  image.resize(31, '\0');
  image += std::string("\x7f\x04\xff\xff\0\0", 6);
  root.writeFile(tarnsrv::SmbiosTable::kImagePath.fixed(), image);
  tarnsrv::SmbiosTable table(true);
  Mira::VNIC::UseTable(&table);
  redfish::Client client;
  EXPECT_EQ(client.SetServerName("vnic:"), tarnsrv::STATUS_INVALID_SERVER_NAME);
  EXPECT_EQ(client.transport, nullptr);
  Mira::VNIC::UseTable(nullptr);
}

}  // namespace
