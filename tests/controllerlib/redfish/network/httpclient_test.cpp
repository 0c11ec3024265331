// The HTTP client against a scripted plain-HTTP peer: what goes on the wire, how answers
// are read (lengths, chunks, malformed ones), and when the connection is kept or closed.
#include "redfish/httpclient.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "crypto/credentials.h"
#include "scriptedserver.h"
#include "support/status.h"

namespace {

using quilltest::ScriptedServer;
using tarnsrv::HttpClient;
using tarnsrv::HttpRequest;
using tarnsrv::HttpResponse;

const char kOkHeaders[] = "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\n";

void PointAt(HttpClient& client, const ScriptedServer& server) {
  tarnsrv::Url url;
  ASSERT_TRUE(url.Parse(("http://127.0.0.1:" + std::to_string(server.port())).c_str()));
  ASSERT_EQ(client.SetServer(url), 0);
}

HttpRequest Get(const char* path) {
  HttpRequest r;
  r.method = "get";
  r.path = path;
  return r;
}

int Exchange(HttpClient& client, const HttpRequest& request, HttpResponse& response) {
  const int sent = client.SendRequest(request);
  if (sent != 0) return sent;
  return client.ReceiveResponse(response);
}

TEST(HttpClient, AnswersAreRead) {
  struct Case {
    const char* name;
    std::string answer;
    int result;
    int statusCode;
    std::string body;
  };
  const Case cases[] = {
      {"content length", std::string(kOkHeaders) + "Content-Length: 5\r\n\r\nhello", 0, 200, "hello"},
      {"chunked 5 + 3 + 0",
       std::string(kOkHeaders) + "Transfer-Encoding: chunked\r\n\r\n5\r\nabcde\r\n3\r\nfgh\r\n0\r\n\r\n", 0,
       200, "abcdefgh"},
      {"chunk extension and trailer",
       std::string(kOkHeaders) + "Transfer-Encoding: chunked\r\n\r\nA;x=y\r\n0123456789\r\n0\r\nT: 1\r\n\r\n",
       0, 200, "0123456789"},
      {"no length, no chunks", std::string(kOkHeaders) + "\r\n", 0, 200, ""},
      {"HTTP/1.0 and a reason with blanks", "HTTP/1.0 404  Not  Found \r\nContent-Length: 2\r\n\r\nno", 0,
       404, "no"},
      {"204 ignores a length", "HTTP/1.1 204 No Content\r\nContent-Length: 9\r\n\r\n", 0, 204, ""},
      {"not HTTP", "HTTP/2 200 OK\r\n\r\n", tarnsrv::STATUS_INVALID_DATA_FORMAT, 0, ""},
      {"status 099", "HTTP/1.1 099 Low\r\n\r\n", tarnsrv::STATUS_INVALID_DATA_FORMAT, 0, ""},
      {"status 1000", "HTTP/1.1 1000 High\r\nContent-Length: 0\r\n\r\n", tarnsrv::STATUS_INVALID_DATA_FORMAT,
       0, ""},
      {"status 999", "HTTP/1.1 999 Odd\r\nContent-Length: 0\r\n\r\n", 0, 999, ""},
      {"header without colon", "HTTP/1.1 200 OK\r\nBroken header\r\n\r\n",
       tarnsrv::STATUS_INVALID_DATA_FORMAT, 200, ""},
      {"header with leading colon", "HTTP/1.1 200 OK\r\n: x\r\n\r\n", tarnsrv::STATUS_INVALID_DATA_FORMAT,
       200, ""},
      {"chunk not ended by an empty line",
       std::string(kOkHeaders) + "Transfer-Encoding: chunked\r\n\r\n5\r\nabcdeX\r\n0\r\n\r\n",
       tarnsrv::STATUS_INVALID_DATA_FORMAT, 200, "abcde"},
      {"bad chunk size", std::string(kOkHeaders) + "Transfer-Encoding: chunked\r\n\r\nzz\r\n",
       tarnsrv::STATUS_INVALID_DATA_FORMAT, 200, ""},
      {"bad content length", std::string(kOkHeaders) + "Content-Length: 12x\r\n\r\n",
       tarnsrv::STATUS_INVALID_DATA_FORMAT, 200, ""},
      {"body cut short", std::string(kOkHeaders) + "Content-Length: 10\r\n\r\nshort",
       tarnsrv::STATUS_END_OF_FILE, 200, "short"},
      {"chunk cut short", std::string(kOkHeaders) + "Transfer-Encoding: chunked\r\n\r\n8\r\nabc",
       tarnsrv::STATUS_END_OF_FILE, 200, "abc"},
      {"headers cut short", "HTTP/1.1 200 OK\r\nA: b\r\n", tarnsrv::STATUS_END_OF_FILE, 200, ""},
      {"nothing at all", "", tarnsrv::STATUS_END_OF_FILE, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server({{c.answer, true}});
    HttpClient client;
    PointAt(client, server);
    HttpResponse response;
    EXPECT_EQ(Exchange(client, Get("/redfish/v1"), response), c.result);
    EXPECT_EQ(response.statusCode, c.statusCode);
    EXPECT_EQ(response.body, c.body);
  }
}

TEST(HttpClient, RequestOnTheWire) {
  ScriptedServer server({{std::string(kOkHeaders) + "Content-Length: 0\r\n\r\n", true}});
  HttpClient client;
  PointAt(client, server);
  client.AddHeader("OData-Version", "4.0");
  client.AddHeader("Accept", "application/json");
  HttpRequest request;
  request.method = "patch";
  request.path = "/redfish/v1/Systems/1";
  request.body = "{\"a\":1}";
  request.headers.Add("Content-Type", "application/json");
  HttpResponse response;
  ASSERT_EQ(Exchange(client, request, response), 0);
  const std::string port = std::to_string(server.port());
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0],
            "PATCH /redfish/v1/Systems/1 HTTP/1.1\r\n"
            "Host: 127.0.0.1\r\n"
            "Accept: application/json\r\n"
            "Accept-Encoding: identity\r\n"
            "Connection: Keep-Alive\r\n"
            "User-Agent: libtarnsrv/1.6.0.0 (VMware)\r\n"
            "Content-Type: application/json\r\n"
            "Content-Length: 7\r\n"
            "OData-Version: 4.0\r\n"
            "\r\n"
            "{\"a\":1}");
}

TEST(HttpClient, AuthorisationFromCredentials) {
  struct Case {
    const char* name;
    tarnsrv::CredentialType type;
    const char* header;
  };
  const Case cases[] = {
      {"basic", tarnsrv::CREDENTIALS_USER_PLAIN, "Authorization: Basic YWRtaW46cCB3OnN9\r\n"},
      {"token", tarnsrv::CREDENTIALS_SESSION_TOKEN, "X-Auth-Token: 0123abcd\r\n"},
      {"none", tarnsrv::CREDENTIALS_NONE, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server({{std::string(kOkHeaders) + "Content-Length: 0\r\n\r\n", true}});
    HttpClient client;
    PointAt(client, server);
    tarnsrv::Credentials record;
    std::memset(&record, 0, sizeof record);
    record.type = c.type;
    if (c.type == tarnsrv::CREDENTIALS_USER_PLAIN) {
      record.slots.userName = "admin";
      record.slots.password = "p w:s}";
    } else if (c.type == tarnsrv::CREDENTIALS_SESSION_TOKEN) {
      std::strcpy(record.token, "0123abcd");
      record.tokenLength = 8;
    }
    ASSERT_EQ(client.UseCredentials(record), 0);
    HttpResponse response;
    ASSERT_EQ(Exchange(client, Get("/"), response), 0);
    const std::string sent = server.requests().at(0);
    if (c.header != nullptr) {
      EXPECT_NE(sent.find(c.header), std::string::npos) << sent;
    } else {
      EXPECT_EQ(sent.find("Authorization"), std::string::npos);
      EXPECT_EQ(sent.find("X-Auth-Token"), std::string::npos);
    }
  }
}

TEST(HttpClient, KeepAliveOnlyWhenAskedFor) {
  struct Case {
    const char* name;
    const char* connection;
    int connections;
  };
  const Case cases[] = {
      {"keep-alive in any case", "Connection: KEEP-ALIVE\r\n", 1},
      {"no Connection header", "", 2},
      {"close", "Connection: close\r\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer =
        std::string("HTTP/1.1 200 OK\r\n") + c.connection + "Content-Length: 2\r\n\r\nok";
    // The peer keeps its end open; only the client decides whether to reconnect.
    ScriptedServer server({{answer, false}, {answer, false}});
    HttpClient client;
    PointAt(client, server);
    for (int i = 0; i < 2; ++i) {
      HttpResponse response;
      ASSERT_EQ(Exchange(client, Get("/"), response), 0);
      EXPECT_EQ(response.body, "ok");
    }
    EXPECT_EQ(server.connections(), c.connections);
  }
}

TEST(HttpClient, FailedExchangeReconnectsNextTime) {
  ScriptedServer server(
      {{"garbage\r\n\r\n", false}, {std::string(kOkHeaders) + "Content-Length: 2\r\n\r\nok", false}});
  HttpClient client;
  PointAt(client, server);
  HttpResponse response;
  EXPECT_EQ(Exchange(client, Get("/"), response), tarnsrv::STATUS_INVALID_DATA_FORMAT);
  EXPECT_EQ(Exchange(client, Get("/"), response), 0);
  EXPECT_EQ(response.body, "ok");
  EXPECT_EQ(server.connections(), 2);
}

TEST(HttpClient, CallsOutOfOrder) {
  HttpClient client;
  HttpResponse response;
  EXPECT_EQ(client.ReceiveResponse(response), tarnsrv::STATUS_INVALID_OPERATION);
  EXPECT_EQ(client.SendRequest(Get("/")), tarnsrv::STATUS_NOT_CONNECTED);

  ScriptedServer server({{std::string(kOkHeaders) + "Content-Length: 0\r\n\r\n", false}});
  PointAt(client, server);
  ASSERT_EQ(client.SendRequest(Get("/")), 0);
  EXPECT_EQ(client.SendRequest(Get("/")), tarnsrv::STATUS_INVALID_OPERATION);
  EXPECT_EQ(client.ReceiveResponse(response), 0);
  EXPECT_EQ(client.ReceiveResponse(response), tarnsrv::STATUS_INVALID_OPERATION);
  EXPECT_EQ(client.status(), tarnsrv::STATUS_INVALID_OPERATION);
}

TEST(HttpClient, ServerChoice) {
  struct Case {
    const char* url;
    int result;
  };
  const Case cases[] = {{"https://h", 0},
                        {"HTTPS://h:8443", 0},
                        {"http://h", 0},
                        {"h:80", 0},
                        {"ftp://h", tarnsrv::STATUS_INVALID_DATA_FORMAT},
                        {"https:///x", tarnsrv::STATUS_INVALID_SERVER_NAME}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    tarnsrv::Url url;
    ASSERT_TRUE(url.Parse(c.url));
    HttpClient client;
    EXPECT_EQ(client.SetServer(url), c.result);
  }
}

TEST(HttpClient, LineBreaksCannotAddHeaders) {
  ScriptedServer server({{std::string(kOkHeaders) + "Content-Length: 0\r\n\r\n", true}});
  HttpClient client;
  PointAt(client, server);
  HttpRequest request = Get("/");
  request.headers.Add("X-Name", "a\r\nInjected: 1");
  EXPECT_EQ(client.SendRequest(request), tarnsrv::STATUS_INVALID_PARAMETER);
  EXPECT_EQ(client.SendRequest(Get("/a b")), tarnsrv::STATUS_INVALID_PARAMETER);
  EXPECT_EQ(client.SendRequest(Get("/x\r\nInjected: 1")), tarnsrv::STATUS_INVALID_PARAMETER);
}

}  // namespace
