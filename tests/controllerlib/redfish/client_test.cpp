// The Redfish client over the host channel against the simulated controller: transport
// choice, login and logout, inline and out-of-line answers, large bodies, redirects
// and the mapping of statuses.
#include "redfish/client.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "redfish/localtransport.h"
#include "simulatorfixture.h"
#include "testpki.h"

namespace {

using quilltest::SimulatorFixture;
using quilltest::SimulatorOptions;
using redfish::Client;
using redfish::Response;

// Copies by length, so a body with a zero byte in it is compared whole.
std::string Body(const Response& r) { return std::string(r.body.data, r.body.length); }

// Asserts nothing itself: the callers compare members, and a member that is not there reads as an
// empty string or 0.
Json::Value ParseJson(const std::string& text) {
  Json::Value v;
  Json::CharReaderBuilder b;
  std::unique_ptr<Json::CharReader> reader(b.newCharReader());
  std::string errors;
  reader->parse(text.data(), text.data() + text.size(), &v, &errors);
  return v;
}

// A resource document of about `size` bytes.
std::string Resource(const std::string& path, size_t size) {
  std::string doc = "{\"@odata.id\":\"" + path + "\",\"Pad\":\"";
  // Two bytes are kept back for the closing quote and brace. For the path of 25 characters and
  // size 600 the frame so far is 48 bytes, so 550 are padded and the result is 600. When size is
  // below the frame, the test avoids an unsigned wrap and pads nothing.
  doc += std::string(size > doc.size() + 2 ? size - doc.size() - 2 : 0, 'r');
  return doc + "\"}";
}

// A controller of generation 4: a plain channel, sessions through the session service.
class RedfishClient : public SimulatorFixture {
 protected:
  SimulatorOptions simulatorOptions() const override { return SimulatorOptions::WithConnection(4); }
  // The base class comes first, because it brings up the simulated controller that the tests reach
  // through state().
  void SetUp() override {
    SimulatorFixture::SetUp();
    ASSERT_EQ(client_.SetServerName("local:"), 0);
  }
  Client client_;
};

TEST(RedfishServerName, ChoosesTheTransportByName) {
  struct Case {
    const char* name;
    int32_t result;
    bool local;
  };
  // Names match in any letter case but only as a whole: "local:x" is taken as an ordinary server
  // name and gets another transport. An empty name gives -2 and "vnic:" gives -6.
  const Case cases[] = {
      {"local:", 0, true},
      {"LOCAL:", 0, true},
      {"Hchan:", 0, true},
      {"local:x", 0, false},
      {"https://10.0.0.1", 0, false},
      {"", -2, false},
      {"vnic:", -6, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Client client;
    EXPECT_EQ(client.SetServerName(c.name), c.result);
    // A dynamic_cast of a null pointer gives null, so a name that was refused also counts as not
    // local.
    EXPECT_EQ(dynamic_cast<redfish::LocalTransport*>(client.transport) != nullptr, c.local);
  }
  Client client("local:");
  redfish::Transport* first = client.transport;
  // The constructor has already chosen a transport. A second name is refused with -4 and must
  // leave that object in place, since it may hold an open channel.
  EXPECT_EQ(client.SetServerName("https://10.0.0.1"), -4);
  EXPECT_EQ(client.transport, first);
  EXPECT_EQ(std::string(redfish::GetStatusString(-5)), "Driver is not installed.");
}

TEST_F(RedfishClient, GetsSmallAndLargeResources) {
  struct Case {
    const char* name;
    const char* path;
    size_t size;
    const char* way;  // how the answer travelled
  };
  const Case cases[] = {
      {"inline", "/redfish/v1/Systems/Small", 600, "inline"},
      {"out of line", "/redfish/v1/Systems/Large", 20000, "blob"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string doc = Resource(c.path, c.size);
    state().writeResource(c.path, doc);
    // The counts below are for one request, so the lines of earlier work are cleared once the
    // resource is in place.
    state().clearTraces();
    Response response;
    ASSERT_EQ(client_.Execute("GET", c.path, nullptr, nullptr, 0, response), 0);
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(Body(response), doc);
    auto lines = state().traceLines("blobstore.trace", "redfish ");
    ASSERT_EQ(lines.size(), 1u);
    // The spaces on both sides make the way match as a whole word.
    EXPECT_NE(lines[0].find(std::string(" ") + c.way + " "), std::string::npos) << lines[0];
    if (std::string(c.way) == "blob") {
      // sub-command 7, information, six reads, delete of the response BLOB: 9 round trips
      EXPECT_EQ(state().trace("blobstore.trace").size(), 9u);
      // The response BLOB belongs to the controller until it is deleted, so leaving out the delete
      // would use up its storage request by request.
      EXPECT_EQ(state().traceLines("blobstore.trace", "delete volatile").size(), 1u);
    }
  }
}

TEST_F(RedfishClient, PathsMatchIgnoringCase) {
  state().writeResource("/redfish/v1/Managers/Mira", "{\"Id\":\"Mira\"}");
  Response response;
  // The path differs from the stored one in letter case and also ends in a slash; both must be
  // ignored.
  ASSERT_EQ(client_.Execute("GET", "/REDFISH/v1/managers/MIRA/", nullptr, nullptr, 0, response), 0);
  EXPECT_EQ(ParseJson(Body(response))["Id"].asString(), "Mira");
}

TEST_F(RedfishClient, PatchesWithALargeBodyThroughARequestBlob) {
  state().writeResource("/redfish/v1/Oem/Quill/Settings", "{\"Keep\":1,\"Note\":\"old\"}");
  std::string note(5000, 'n');
  // 5011 bytes in all, too many to travel inline, so the body has to go through a BLOB.
  std::string body = "{\"Note\":\"" + note + "\"}";
  tarnsrv::HeaderList extra;
  extra.Add("X-Provider", "quill");
  state().clearTraces();
  Response response;
  ASSERT_EQ(
      client_.Execute("PATCH", "/redfish/v1/Oem/Quill/Settings", &extra, body.data(), body.size(), response),
      0);
  Json::Value stored = ParseJson(state().readResource("/redfish/v1/Oem/Quill/Settings"));
  // The patch names just Note, so Keep has to survive: the document is merged, not replaced.
  EXPECT_EQ(stored["Keep"].asInt(), 1);
  EXPECT_EQ(stored["Note"].asString(), note);
  // A single BLOB carries the request; the trace was cleared after the resource was written.
  EXPECT_EQ(state().traceLines("blobstore.trace", "create volatile").size(), 1u);
  std::string sent = state().requests().back();
  // The 48 characters end with the X of X-Provider, so the caller's header lines come straight
  // after the request line.
  EXPECT_EQ(sent.compare(0, 48, "PATCH /redfish/v1/Oem/Quill/Settings HTTP/1.1\r\nX"), 0)
      << sent.substr(0, 80);
  // The caller gave no content type, so the client adds one, and the length is that of the whole
  // body.
  EXPECT_NE(
      sent.find("Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"),
      std::string::npos);
}

TEST_F(RedfishClient, LoginCreatesASessionAndLogoutDeletesIt) {
  // Quotes and backslashes in a password must not break the login document.
  state().setKnobs("redfish.auth=required\nredfish.user=admin:pa\"ss\\word\n");
  Response response;
  // The client's result says that the HTTP status was not a success; the status itself, 401, stays
  // readable in the response.
  EXPECT_EQ(client_.Execute("GET", "/redfish/v1/SessionService/Sessions", nullptr, nullptr, 0, response),
            -12);
  EXPECT_EQ(response.statusCode, 401);

  ASSERT_EQ(client_.Login("admin", "pa\"ss\\word"), 0);
  ASSERT_FALSE(client_.token.empty());
  // The client keeps the session's path as its location, and Logout uses it to name the resource
  // to delete.
  std::string session = client_.location.c_str();
  EXPECT_EQ(session.compare(0, 36, "/redfish/v1/SessionService/Sessions/"), 0) << session;
  EXPECT_TRUE(state().resourceExists(session));
  // A client that holds a token refuses another login with -4, whatever the password.
  EXPECT_EQ(client_.Login("admin", "again"), -4);

  // The same request that got 401 above now succeeds, because the client adds the token by itself.
  ASSERT_EQ(client_.Execute("GET", "/redfish/v1/SessionService/Sessions", nullptr, nullptr, 0, response), 0);
  // Request 0 is the GET that was refused, so request 1 is the login.
  std::string login = state().requests()[1];
  EXPECT_NE(login.find("{\"UserName\":\"admin\",\"Password\":\"pa\\\"ss\\\\word\"}"), std::string::npos)
      << login;

  ASSERT_EQ(client_.Logout(), 0);
  EXPECT_TRUE(client_.token.empty());
  EXPECT_FALSE(state().resourceExists(session));
  // 7 is the length of "DELETE " with its blank, so this compares the method and the whole session
  // path.
  EXPECT_EQ(state().requests().back().compare(0, 7 + session.size(), "DELETE " + session), 0);
}

TEST_F(RedfishClient, FailedLoginLeavesNoToken) {
  state().setKnobs("redfish.user=admin:right\n");
  EXPECT_EQ(client_.Login("admin", "wrong"), -12);
  // An empty token is what marks the client as logged out, so a refused login must not leave
  // anything in it.
  EXPECT_TRUE(client_.token.empty());
}

TEST_F(RedfishClient, AbsoluteSessionLocationKeepsOnlyItsPath) {
  state().setKnobs("redfish.location=absolute\n");
  ASSERT_EQ(client_.Login("admin", "admin"), 0);
  // The controller answers with a full URL here. Scheme and host have to be cut off, because
  // Logout sends the location as a request path.
  EXPECT_EQ(std::string(client_.location.c_str()).compare(0, 12, "/redfish/v1/"), 0);
}

TEST_F(RedfishClient, FollowsOneAbsoluteRedirect) {
  state().writeResource("/redfish/v1/New", "{\"Id\":\"New\"}");
  struct Case {
    const char* name;
    const char* knobs;
    int32_t result;
    int status;
  };
  const Case cases[] = {
      {"absolute URL", "redfish.redirect=/redfish/v1/Old https://127.0.0.1/redfish/v1/New\n", 0, 200},
      {"bare path", "redfish.redirect=/redfish/v1/Old /redfish/v1/New\n", -12, 308},
      {"URL without path", "redfish.redirect=/redfish/v1/Old https://127.0.0.1\n", -12, 308},
      {"redirect loop",
       "redfish.redirect=/redfish/v1/Old https://h/redfish/v1/Loop\nredfish.redirect=/redfish/v1/Loop "
       "https://h/redfish/v1/Old\n",
       -12, 308},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state().setKnobs(c.knobs);
    // The list of requests grows from case to case, so the difference is what counts.
    size_t before = state().requests().size();
    Response response;
    EXPECT_EQ(client_.Execute("GET", "/redfish/v1/Old", nullptr, nullptr, 0, response), c.result);
    EXPECT_EQ(response.statusCode, c.status);
    // A redirect that is followed costs two requests. A bare path or a URL without a path is not
    // followed, so there is one. In the loop Old leads to Loop and the client stops there, also
    // after two, and hands back the second 308.
    EXPECT_EQ(state().requests().size() - before,
              c.result == 0 || std::string(c.name) == "redirect loop" ? 2u : 1u);
  }
}

TEST_F(RedfishClient, LostAnswerIsAskedAgainOnlyForReads) {
  state().writeResource("/redfish/v1/Systems/1", "{\"Id\":\"1\"}");
  state().writeResource("/redfish/v1/Oem/Quill/Items", "{\"Members\":[]}");
  struct Case {
    const char* name;
    const char* method;
    const char* path;
    bool succeeds;
    size_t received;  // times the controller saw the request
  };
  const Case cases[] = {
      {"a read is sent again after a channel reset", "GET", "/redfish/v1/Systems/1", true, 2},
      {"a post is not sent twice", "POST", "/redfish/v1/Oem/Quill/Items", false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state().setKnobs("http.lost=1,1\n");
    // Taken before the call, because the controller has already seen requests from the earlier
    // case.
    size_t before = state().requests().size();
    Response response;
    std::string body = "{\"Name\":\"x\"}";
    int32_t result = std::string(c.method) == "GET"
                         ? client_.Execute("GET", c.path, nullptr, nullptr, 0, response)
                         : client_.Execute(c.method, c.path, nullptr, body.data(), body.size(), response);
    EXPECT_EQ(result == 0, c.succeeds) << result;
    // The controller records a request even when its answer is lost. A read can be repeated
    // without effect, but a POST may already have created its item, so sending it again could
    // create two.
    EXPECT_EQ(state().requests().size() - before, c.received);
    // The next request finds a working channel again.
    state().setKnobs("");
    Response next;
    EXPECT_EQ(client_.Execute("GET", "/redfish/v1/Systems/1", nullptr, nullptr, 0, next), 0);
  }
}

TEST_F(RedfishClient, StatusesMapToResults) {
  struct Case {
    const char* knobs;
    int32_t result;
    int status;
  };
  // 200 to 299 give 0. 199 and the statuses from 300 up give -12 and keep their number. The last
  // two cases fail before an HTTP status is known, so it stays 0 and the result alone tells them
  // apart: -1 and -3.
  const Case cases[] = {
      {"http.status=200\n", 0, 200},        {"http.status=204\n", 0, 204},   {"http.status=299\n", 0, 299},
      {"http.status=199\n", -12, 199},      {"http.status=404\n", -12, 404}, {"http.status=503\n", -12, 503},
      {"blob.status.redfish=100\n", -1, 0}, {"http.raw=bad.txt\n", -3, 0},
  };
  // The raw answer is read from the state directory, so the file has to be there before the last
  // case names it.
  quilltest::WriteWholeFile(state().dir() + "/bad.txt", "HTTP/1.0 200 OK\r\nA: b\r\n\r\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.knobs);
    state().setKnobs(c.knobs);
    Response response;
    EXPECT_EQ(client_.Execute("GET", "/redfish/v1", nullptr, nullptr, 0, response), c.result);
    // The response carries the same result as the return value, so code that has just the response
    // can still tell.
    EXPECT_EQ(response.result, c.result);
    EXPECT_EQ(response.statusCode, c.status);
    // An HTTP error still hands its body to the caller, who may need the controller's message.
    if (c.status >= 300) {
      EXPECT_NE(Body(response).find("Injected status"), std::string::npos);
    }
  }
}

TEST_F(RedfishClient, BodiesWithBareLineFeedsAreSentWithCarriageReturns) {
  state().writeResource("/redfish/v1/Oem/Quill/Multi", "{}");
  struct Case {
    const char* name;
    std::string body;
    bool callerType;
    std::string sent;
  };
  // Line feeds are converted only if the body has no carriage return and the caller set no content
  // type. The second body mixes both endings and goes out as it is, with its bare line feed. The
  // first grows from 10 to 12 bytes.
  const Case cases[] = {
      {"bare line feeds", "{\n\"A\": 1\n}", false, "{\r\n\"A\": 1\r\n}"},
      {"already carriage returns", "{\r\n\"A\": 1\n}", false, "{\r\n\"A\": 1\n}"},
      {"caller's content type", "{\n\"A\": 1\n}", true, "{\n\"A\": 1\n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tarnsrv::HeaderList extra;
    if (c.callerType) extra.Add("Content-Type", "application/json");
    Response response;
    ASSERT_EQ(client_.Execute("PATCH", "/redfish/v1/Oem/Quill/Multi", &extra, c.body.data(), c.body.size(),
                              response),
              0);
    std::string sent = state().requests().back();
    // The body is the end of the request, so the comparison is made from the back.
    EXPECT_EQ(sent.substr(sent.size() - c.sent.size()), c.sent);
    // The length must be counted after the conversion: with 10 in place of 12 the controller would
    // cut off the last two bytes.
    EXPECT_NE(sent.find("Content-Length: " + std::to_string(c.sent.size()) + "\r\n"), std::string::npos);
  }
}

TEST_F(RedfishClient, HeaderLinesComeInTheirOrder) {
  ASSERT_EQ(client_.Login("admin", "admin"), 0);
  state().writeResource("/redfish/v1/Oem/Quill/Gone", "{}");
  tarnsrv::HeaderList extra;
  extra.Add("X-Provider", "quill");
  // The client sends a Connection line of its own as well. The caller's line does not replace it,
  // so both appear in the expected text.
  extra.Add("Connection", "close");
  Response response;
  ASSERT_EQ(client_.Execute("DELETE", "/redfish/v1/Oem/Quill/Gone", &extra, nullptr, 0, response), 0);
  std::string sent = state().requests().back();
  // The order is the caller's lines, the token, then the client's fixed lines. There is no body,
  // so no content type or length is sent.
  std::string expected =
      "DELETE /redfish/v1/Oem/Quill/Gone HTTP/1.1\r\nX-Provider: quill\r\nConnection: close\r\n"
      "X-Auth-Token: " +
      std::string(client_.token.c_str()) +
      "\r\nOData-Version: 4.0\r\nHost: 127.0.0.1\r\nAccept: */*\r\nAccept-Encoding: identity\r\n"
      "Connection: Keep-Alive\r\nUser-Agent: libtarnsrv/1.6.0.0 (VMware)\r\n\r\n";
  EXPECT_EQ(sent, expected);
}

TEST_F(RedfishClient, BadArgumentsSendNothing) {
  Response response;
  // Body and length must agree: text with length 0 and a null body with length 3 are both refused,
  // and so is an empty method.
  EXPECT_EQ(client_.Execute("PATCH", "/redfish/v1", nullptr, "x", 0, response), -2);
  EXPECT_EQ(client_.Execute("PATCH", "/redfish/v1", nullptr, nullptr, 3, response), -2);
  EXPECT_EQ(client_.Execute("", "/redfish/v1", nullptr, nullptr, 0, response), -2);
  // The arguments are checked before anything reaches the controller.
  EXPECT_TRUE(state().requests().empty());
}

TEST(RedfishNoDriver, RequestAnswersDriverMissing) {
  quilltest::TestHostRoot root;  // no simulator: no channel devices
  // Making the client succeeds without a driver, because the channel is not opened until the first
  // request. The lack of a driver then shows as -5, from Execute as well as from Login.
  Client client("local:");
  Response response;
  EXPECT_EQ(client.Execute("GET", "/redfish/v1", nullptr, nullptr, 0, response), -5);
  EXPECT_EQ(client.Login("admin", "admin"), -5);
}

}  // namespace

namespace {

// A controller of generation 5: the channel is secured and its session is the Redfish one.
class SecuredRedfishClient : public SimulatorFixture {
 protected:
  // One CA and controller certificate for the suite (making keys takes a while).
  static void SetUpTestSuite() {
    // mkdtemp writes the final name over the six X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char dir[] = "/tmp/quill-redfish-pki-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    // The three objects are kept through static pointers because the suite functions are static.
    // They are made once here and deleted in TearDownTestSuite.
    pkiDir_ = new std::string(dir);
    quilltest::TestPki pki(*pkiDir_);
    // The CA comes first, since it signs the controller's certificate below.
    ca_ = new quilltest::PkiFiles(pki.MakeCa("ca", quilltest::KeyType::Rsa2048, "/CN=Quill Redfish Test CA"));
    controller_ = new quilltest::PkiFiles(
        pki.MakeIssued("mira", quilltest::KeyType::Rsa2048, "/CN=mira-redfish", *ca_));
  }
  static void TearDownTestSuite() {
    // The directory is removed while its name still exists; the string is deleted after it.
    quilltest::RemoveTree(*pkiDir_);
    delete pkiDir_;
    delete ca_;
    delete controller_;
  }
  SimulatorOptions simulatorOptions() const override {
    SimulatorOptions o = SimulatorOptions::WithConnection(5);
    // The settings refer to the certificate and key by file path, so the files must stay on disk
    // until the last test of the suite is done.
    o.settings = {"security.cert=" + controller_->cert, "security.key=" + controller_->key,
                  "security.user=admin", "security.password=secret"};
    return o;
  }
  void SetUp() override {
    SimulatorFixture::SetUp();
    // The host trusts the controller through the CA file it looks for.
    hostRoot().writeFile("/etc/mira-ca.pem", quilltest::TestPki::ReadFile(ca_->cert));
  }

  static std::string* pkiDir_;
  static quilltest::PkiFiles* ca_;
  static quilltest::PkiFiles* controller_;
};

std::string* SecuredRedfishClient::pkiDir_ = nullptr;
quilltest::PkiFiles* SecuredRedfishClient::ca_ = nullptr;
quilltest::PkiFiles* SecuredRedfishClient::controller_ = nullptr;

TEST_F(SecuredRedfishClient, ChannelSessionIsTheRedfishSession) {
  // With authentication required, the GET below succeeds only if the controller accepts the
  // channel's token as a Redfish session.
  state().setKnobs("redfish.auth=required\n");
  {
    // The client lives in a block of its own, so its destructor has run before the requests are
    // searched. A DELETE sent on destruction would be found there too.
    Client client("local:");
    ASSERT_EQ(client.Login("admin", "secret"), 0);
    ASSERT_EQ(client.token.length, 32u);
    // The channel owns this session, so the client must not try to delete it when it is destroyed.
    EXPECT_FALSE(client.logoutOnDestroy);
    Response response;
    EXPECT_EQ(client.Execute("GET", "/redfish/v1/SessionService", nullptr, nullptr, 0, response), 0);
    std::string sent = state().requests().back();
    EXPECT_NE(sent.find("X-Auth-Token: " + std::string(client.token.data, client.token.length) + "\r\n"),
              std::string::npos);
    // No session resource was made, so there is none to delete.
    EXPECT_EQ(client.Logout(), -4);
    // Logout forgets the token even though it returns -4.
    EXPECT_TRUE(client.token.empty());
  }
  // Without a POST no session was created, and without a DELETE none was removed: the login
  // happened on the channel alone.
  for (const std::string& r : state().requests()) {
    EXPECT_NE(r.compare(0, 5, "POST "), 0) << r;
    EXPECT_NE(r.compare(0, 7, "DELETE "), 0) << r;
  }
}

// A channel token with a byte that cannot travel in a header line (outside 0x21-0x7E)
// is never sent as X-Auth-Token: the client makes a Redfish session of its own instead.
TEST_F(SecuredRedfishClient, ChannelTokenThatCannotBeAHeaderValueIsNotUsed) {
  struct Case {
    const char* name;
    // The byte values are decimal text. 0, 13 and 32 lie below the usable range and 127 is the
    // first value above it, so both ends are covered.
    const char* byte;
  } cases[] = {{"NUL", "0"}, {"CR", "13"}, {"blank", "32"}, {"DEL", "127"}};
  // The same name and password must work for both logins: the one on the channel and the one at
  // the session service that follows it.
  state().setKnobs("redfish.user=admin:secret\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the client logs in, because the channel token is made during that login.
    ASSERT_TRUE(sim().set("security.tokenbyte", c.byte));
    Client client("local:");
    ASSERT_EQ(client.Login("admin", "secret"), 0);
    // Unlike a channel session, this one is a resource on the controller, so the client has to
    // delete it when it goes away.
    EXPECT_TRUE(client.logoutOnDestroy);  // a session of the client's own
    const std::string token(client.token.data, client.token.length);
    for (char ch : token) EXPECT_TRUE(ch > 0x20 && ch < 0x7F) << static_cast<int>(ch);
    Response response;
    EXPECT_EQ(client.Execute("GET", "/redfish/v1/SessionService", nullptr, nullptr, 0, response), 0);
    const std::string sent = state().requests().back();
    // The line must hold the token of the new session, the one whose characters were just checked.
    EXPECT_NE(sent.find("X-Auth-Token: " + token + "\r\n"), std::string::npos);
  }
  bool posted = false;
  // Looks through the requests of all four cases for a POST, the sign that a session was created
  // over Redfish.
  for (const std::string& r : state().requests()) posted = posted || r.compare(0, 5, "POST ") == 0;
  EXPECT_TRUE(posted);
}

TEST_F(SecuredRedfishClient, TamperedAnswerIsAccessDeniedAndTheChannelGoesOn) {
  Client client("local:");
  ASSERT_EQ(client.Login("admin", "secret"), 0);
  // Set after the login, so the secured channel is already up and it is the reply to the GET that
  // gets a wrong tag.
  ASSERT_TRUE(sim().set("security.fliptag", "1"));
  Response response;
  // A reply whose tag does not match gives -8, a result of its own, so the caller can tell it from
  // an HTTP error.
  EXPECT_EQ(client.Execute("GET", "/redfish/v1", nullptr, nullptr, 0, response), -8);
  // A refused reply is not a broken channel: the next request needs no reset.
  EXPECT_EQ(client.Execute("GET", "/redfish/v1", nullptr, nullptr, 0, response), 0);
  EXPECT_EQ(response.statusCode, 200);
}

}  // namespace
