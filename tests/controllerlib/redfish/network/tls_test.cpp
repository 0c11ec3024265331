// The HTTP client over TLS against a real nginx on loopback: Redfish JSON, a chunked
// answer, a redirect, keep-alive, Basic authorisation, a large body, and the peer checks
// that must refuse a wrong name or an unknown CA.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "crypto/credentials.h"
#include "nginxserver.h"
#include "redfish/httpclient.h"
#include "support/status.h"

namespace {

using quilltest::NginxServer;
using quilltest::NginxSuite;
using tarnsrv::HttpClient;
using tarnsrv::HttpRequest;
using tarnsrv::HttpResponse;

class TlsTransport : public NginxSuite {
 protected:
  static void PointAt(HttpClient& client, const std::string& host, int port) {
    tarnsrv::Url url;
    ASSERT_TRUE(url.Parse(("https://" + host + ":" + std::to_string(port)).c_str()));
    ASSERT_EQ(client.SetServer(url), 0);
  }

  static int Get(HttpClient& client, const char* path, HttpResponse& response) {
    HttpRequest request;
    request.method = "GET";
    request.path = path;
    const int sent = client.SendRequest(request);
    if (sent != 0) return sent;
    return client.ReceiveResponse(response);
  }
};

TEST_F(TlsTransport, RedfishJsonByNameAndByAddress) {
  for (const char* host : {"localhost", "127.0.0.1"}) {
    SCOPED_TRACE(host);
    HttpClient client;
    PointAt(client, host, server_->port());
    HttpResponse response;
    ASSERT_EQ(Get(client, "/redfish/v1/", response), 0);
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.reason, "OK");
    EXPECT_EQ(response.headers.Get("Content-Type"), "application/json");
    EXPECT_EQ(response.body, server_->File("serviceroot.json"));
    EXPECT_NE(response.body.find("\"RedfishVersion\": \"1.8.0\""), std::string::npos);
  }
}

TEST_F(TlsTransport, ChunkedAnswer) {
  HttpClient client;
  PointAt(client, "localhost", server_->port());
  HttpResponse response;
  ASSERT_EQ(Get(client, "/redfish/v1/Systems", response), 0);
  EXPECT_EQ(response.headers.Get("Transfer-Encoding"), "chunked");
  EXPECT_TRUE(response.headers.Get("Content-Length").empty());
  std::string expected = server_->File("systems.json");
  expected.replace(expected.find("@@TITLE@@"), 9, "Quill");
  EXPECT_EQ(response.body, expected);
}

TEST_F(TlsTransport, RedirectIsHandedBack) {
  HttpClient client;
  PointAt(client, "localhost", server_->port());
  HttpResponse response;
  ASSERT_EQ(Get(client, "/redfish/v1/Moved", response), 0);
  EXPECT_EQ(response.statusCode, 308);
  EXPECT_EQ(response.headers.Get("Location"),
            "https://localhost:" + std::to_string(server_->port()) + "/redfish/v1/");
}

TEST_F(TlsTransport, KeepAliveReusesTheConnection) {
  HttpClient client;
  PointAt(client, "localhost", server_->port());
  HttpResponse first, second, once, after;
  ASSERT_EQ(Get(client, "/redfish/v1/", first), 0);
  ASSERT_EQ(Get(client, "/redfish/v1/Systems", second), 0);
  EXPECT_EQ(first.headers.Get("X-Connection"), second.headers.Get("X-Connection"));
  // An answer that does not keep the connection makes the next request connect anew.
  ASSERT_EQ(Get(client, "/redfish/v1/Once", once), 0);
  EXPECT_EQ(once.headers.Get("X-Connection"), second.headers.Get("X-Connection"));
  EXPECT_EQ(once.headers.Get("Connection"), "close");
  ASSERT_EQ(Get(client, "/redfish/v1/", after), 0);
  EXPECT_NE(after.headers.Get("X-Connection"), once.headers.Get("X-Connection"));
}

TEST_F(TlsTransport, BasicAuthorisationFromTheUrl) {
  HttpClient client;
  tarnsrv::Url url;
  ASSERT_TRUE(url.Parse(("https://root:s3cret@localhost:" + std::to_string(server_->port())).c_str()));
  ASSERT_EQ(client.SetServer(url), 0);
  HttpResponse response;
  ASSERT_EQ(Get(client, "/redfish/v1/", response), 0);
  EXPECT_EQ(response.headers.Get("X-Authorization"), "Basic cm9vdDpzM2NyZXQ=");
}

TEST_F(TlsTransport, LargeBodyArrivesWhole) {
  HttpClient client;
  PointAt(client, "localhost", server_->port());
  HttpResponse response;
  ASSERT_EQ(Get(client, "/redfish/v1/Large", response), 0);
  EXPECT_GT(response.body.size(), 500000u);
  EXPECT_EQ(response.body, server_->File("large.json"));
}

TEST_F(TlsTransport, PeerThatDoesNotVerifyIsRefused) {
  struct Case {
    const char* name;
    const char* host;
    int port;
    bool otherCa;
  };
  const Case cases[] = {
      {"name not in the certificate", "localhost", server_->addressOnlyPort(), false},
      {"address not in the certificate", "127.0.0.1", server_->namedOnlyPort(), false},
      {"unknown CA", "localhost", server_->port(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.otherCa) ::setenv("SSL_CERT_FILE", server_->otherCaFile().c_str(), 1);
    HttpClient client;
    PointAt(client, c.host, c.port);
    HttpResponse response;
    EXPECT_EQ(Get(client, "/redfish/v1/", response), tarnsrv::STATUS_CANNOT_CONNECT);
    EXPECT_EQ(response.statusCode, 0);
    ::setenv("SSL_CERT_FILE", server_->caFile().c_str(), 1);
  }
}

TEST_F(TlsTransport, PlainHttpToATlsPortFailsCleanly) {
  HttpClient client;
  tarnsrv::Url url;
  ASSERT_TRUE(url.Parse(("http://localhost:" + std::to_string(server_->port())).c_str()));
  ASSERT_EQ(client.SetServer(url), 0);
  HttpResponse response;
  HttpRequest request;
  request.method = "GET";
  request.path = "/redfish/v1/";
  ASSERT_EQ(client.SendRequest(request), 0);
  // nginx answers a plain request on its TLS port with a 400 page and closes.
  EXPECT_EQ(client.ReceiveResponse(response), 0);
  EXPECT_EQ(response.statusCode, 400);
}

}  // namespace
