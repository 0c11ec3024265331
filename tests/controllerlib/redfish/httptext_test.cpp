// The HTTP/1.1 texts of the host-channel transport: the request as sent and the
// response as parsed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "redfish/localtransport.h"
#include "redfish/request.h"
#include "redfish/response.h"

using redfish::LocalTransport;
using redfish::Request;
using redfish::Response;

namespace {

int Parse(const std::string& text, Response& response) {
  return LocalTransport::ParseHttpResponse(reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                                           response);
}

TEST(HttpText, RequestTextKeepsHeaderOrderAndUpperCasesTheMethod) {
  Request request;
  request.method = tarnsrv::CharString("delete");
  request.path = tarnsrv::CharString("/redfish/v1/Oem/Quill/1");
  request.headers.Add("X-Provider", "quill");
  request.headers.Add("X-Auth-Token", "tok");
  request.body.Assign("{}", 2);
  tarnsrv::CharString text = LocalTransport::BuildRequestText(request);
  EXPECT_EQ(std::string(text.data, text.length),
            "DELETE /redfish/v1/Oem/Quill/1 HTTP/1.1\r\nX-Provider: quill\r\nX-Auth-Token: tok\r\n\r\n{}");
}

TEST(HttpText, ResponsesParseOrFailAsTheyShould) {
  struct Case {
    const char* name;
    std::string text;
    int result;
    int status;
    std::string reason;
    std::string body;
  };
  const Case cases[] = {
      {"plain", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{\"a\":1}", 0, 200, "OK",
       "{\"a\":1}"},
      {"lf line ends", "HTTP/1.1 404 Not Found\nA: b\n\nbody", 0, 404, "Not Found", "body"},
      {"cr line ends", "HTTP/1.1 201 Created\rA: b\r\rx", 0, 201, "Created", "x"},
      {"no body", "HTTP/1.1 204 No Content\r\nA: b\r\n", 0, 204, "No Content", ""},
      {"body ignores content length", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nabc", 0, 200, "OK", "abc"},
      {"http 1.0", "HTTP/1.0 200 OK\r\nA: b\r\n\r\n", -3, 0, "", ""},
      {"status 099", "HTTP/1.1 099 Low\r\nA: b\r\n\r\n", -3, 0, "", ""},
      {"status not a number", "HTTP/1.1 abc x\r\nA: b\r\n\r\n", -3, 0, "", ""},
      {"no headers", "HTTP/1.1 200 OK\r\n\r\nbody", -3, 200, "OK", ""},
      {"header without colon", "HTTP/1.1 200 OK\r\nA: b\r\nbroken\r\n\r\n", -3, 200, "OK", ""},
      {"truncated", "HTTP/1.1 2", -3, 0, "", ""},
      {"empty", "", -3, 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Response response;
    EXPECT_EQ(Parse(c.text, response), c.result);
    EXPECT_EQ(response.result, c.result);
    EXPECT_EQ(response.statusCode, c.status);
    EXPECT_EQ(std::string(response.reason.c_str()), c.reason);
    EXPECT_EQ(std::string(response.body.data, response.body.length), c.body);
  }
}

TEST(HttpText, RepeatedHeadersAndTrailingBlanksAreKept) {
  Response response;
  ASSERT_EQ(Parse("HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nX:  padded  \r\nSet-Cookie: b=2\r\n\r\n", response),
            0);
  std::vector<std::string> lines;
  for (auto* r = response.headers.Begin(); r != response.headers.End(); ++r)
    lines.push_back(std::string(r->name.c_str()) + "=" + r->value.c_str());
  EXPECT_EQ(lines, (std::vector<std::string>{"Set-Cookie=a=1", "X=padded  ", "Set-Cookie=b=2"}));
}

TEST(HttpText, ReusedResponseForgetsTheLastAnswer) {
  Response response;
  ASSERT_EQ(Parse("HTTP/1.1 200 OK\r\nA: b\r\n\r\nfirst", response), 0);
  ASSERT_EQ(Parse("HTTP/1.0 200 OK\r\n", response), -3);
  EXPECT_EQ(response.headers.Count(), 0u);
  EXPECT_EQ(response.body.length, 0u);
  EXPECT_EQ(response.statusCode, 0);
}

}  // namespace
