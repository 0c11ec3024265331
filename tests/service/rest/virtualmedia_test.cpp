// The adapter's virtual media and controller queries against the simulated controller:
// the member walk and its cache per media type, insert and eject bodies as they reach
// the controller, the busy answer, date and time, certificate login, the connection
// test, and the precondition texts with the host's driver package and service faked.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fakehost.h"
#include "restadaptercase.h"
#include "resultcodes.h"

namespace {

using quilltest::MiraRest;

constexpr char kFloppy[] = "/redfish/v1/Managers/1/VirtualMedia/1";
constexpr char kDvd[] = "/redfish/v1/Managers/1/VirtualMedia/2";
constexpr char kPidFile[] = "/var/run/vmware/daemon-quill-quill.pid";
constexpr char kBusy[] = "Maximum number of connections are already established";

// Logins are REST sessions on the fixture's generation-4 controller.
class VirtualMedia : public quilltest::RestAdapterCase {
 protected:
  // Requests of a method whose path, without a trailing "/", ends with the text.
  std::vector<MiraRest::Request> requestsTo(const std::string& method, const std::string& pathEnd) const {
    std::vector<MiraRest::Request> found;
    for (const auto& r : rest_->requests()) {
      std::string p = r.path;
      while (p.size() > 1 && p.back() == '/') p.pop_back();
      if (r.method == method && p.size() >= pathEnd.size() &&
          p.compare(p.size() - pathEnd.size(), pathEnd.size(), pathEnd) == 0)
        found.push_back(r);
    }
    return found;
  }
  static std::string Compact(const Json::Value& value) {
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, value);
  }
};

TEST_F(VirtualMedia, TheWalkFindsTheMemberThatListsTheMediaType) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> seeds;  // path, document
    const char* faultPath;                                   // a GET answered 404, or ""
    const char* mediaType;
    int result;
    const char* path;  // handed out; "unchanged" when the out path must stay as it was
  };
  const std::string managers2 =
      R"({"Members":[{"@odata.id":"/redfish/v1/Managers/2"},{"@odata.id":"/redfish/v1/Managers/1"}]})";
  const Case cases[] = {
      {"DVD", {}, "", "DVD", 0, kDvd},
      {"Floppy", {}, "", "Floppy", 0, kFloppy},
      {"another media type of the same member", {}, "", "usbstick", 0, kFloppy},
      {"lower-case media types",
       {{kDvd, R"({"MediaTypes":["cd","dvd"],"Inserted":false})"}},
       "",
       "DVD",
       0,
       kDvd},
      {"a single media type as text", {{kDvd, R"({"MediaTypes":"DVD"})"}}, "", "DVD", 0, kDvd},
      {"no member lists it", {}, "", "Tape", 1, "unchanged"},
      {"a manager without virtual media is passed over",
       {{"/redfish/v1/Managers", managers2}, {"/redfish/v1/Managers/2", R"({"Id":"2"})"}},
       "",
       "DVD",
       0,
       kDvd},
      {"a manager whose GET fails is passed over",
       {{"/redfish/v1/Managers", managers2}},
       "*/Managers/2",
       "Floppy",
       0,
       kFloppy},
      {"a member without media types is passed over",
       {{kFloppy, R"({"Id":"1"})"}, {kDvd, R"({"MediaTypes":["Floppy"]})"}},
       "",
       "Floppy",
       0,
       kDvd},
      {"a single member object",
       {{"/redfish/v1/Managers/1/VirtualMedia",
         R"({"Members":{"@odata.id":"/redfish/v1/Managers/1/VirtualMedia/2"}})"}},
       "",
       "DVD",
       0,
       kDvd},
      {"the last GET failed", {}, "*/VirtualMedia/2", "DVD", ResultCode::kNotFound, "unchanged"},
      {"the managers collection fails", {}, "*/Managers", "DVD", ResultCode::kNotFound, "unchanged"},
      {"no members at all", {{"/redfish/v1/Managers", R"({"Name":"none"})"}}, "", "DVD", 1, "unchanged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> originals = {"/redfish/v1/Managers", "/redfish/v1/Managers/1/VirtualMedia",
                                                kFloppy, kDvd};
    std::vector<std::string> saved;
    for (const auto& p : originals) saved.push_back(state().readResource(p));
    for (const auto& s : c.seeds) rest_->seed(s.first, s.second);
    rest_->clear();
    if (*c.faultPath) rest_->queueFault("GET", c.faultPath, 404, -1);
    QString path = QStringLiteral("unchanged");
    EXPECT_EQ(adapter()->findVirtualMediaPath(path, c.mediaType), c.result);
    EXPECT_EQ(path.toStdString(), c.path);
    for (size_t i = 0; i < originals.size(); ++i) rest_->seed(originals[i], saved[i]);
  }
}

// A DVD lookup must not send a Floppy insert to the DVD member, nor the reverse; each
// type asks the controller once.
TEST_F(VirtualMedia, EachMediaTypeKeepsItsOwnMember) {
  auto a = adapter();
  QString path;
  ASSERT_EQ(a->findVirtualMediaPath(path, "DVD"), 0);
  EXPECT_EQ(path.toStdString(), kDvd);
  ASSERT_EQ(a->mountVirtualMedia("http://depot/floppy.img", "Floppy"), 0);
  ASSERT_EQ(a->mountVirtualMedia("http://depot/bundle.iso", "DVD"), 0);
  EXPECT_EQ(requestsTo("PATCH", kFloppy).size(), 1u);
  EXPECT_EQ(requestsTo("PATCH", kDvd).size(), 1u);
  EXPECT_EQ(rest_->read(kFloppy)["Image"].asString(), "http://depot/floppy.img");
  EXPECT_EQ(rest_->read(kDvd)["Image"].asString(), "http://depot/bundle.iso");
  EXPECT_EQ(requestsTo("GET", "/Managers").size(), 2u);  // one walk per media type

  // Later calls of either type go straight to the remembered member.
  rest_->clearRequests();
  EXPECT_TRUE(a->isVirtualMediaInserted("dvd"));
  EXPECT_TRUE(a->isVirtualMediaInserted("FLOPPY"));
  EXPECT_EQ(a->unmountVirtualMedia("Floppy"), 0);
  EXPECT_EQ(a->unmountVirtualMedia("DVD"), 0);
  std::vector<std::string> seen;
  for (const auto& r : rest_->requests()) seen.push_back(r.method + " " + r.path);
  const std::vector<std::string> expected = {"GET " + std::string(kDvd), "GET " + std::string(kFloppy),
                                             "PATCH " + std::string(kFloppy), "PATCH " + std::string(kDvd)};
  EXPECT_EQ(seen, expected);
  EXPECT_FALSE(a->isVirtualMediaInserted("Floppy"));
  EXPECT_FALSE(a->isVirtualMediaInserted("DVD"));
}

TEST_F(VirtualMedia, InsertAndEjectBodies) {
  struct Case {
    const char* mediaType;
    const char* member;
    const char* insertBody;
  };
  const Case cases[] = {
      {"Floppy", kFloppy, R"({"Image":"https://depot/config.img"})"},
      {"DVD", kDvd,
       R"({"Image":"https://depot/config.img","Oem":{"Tarnex":{"BootOnNextServerReset":false}}})"},
      {"dvd", kDvd,
       R"({"Image":"https://depot/config.img","Oem":{"Tarnex":{"BootOnNextServerReset":false}}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mediaType);
    rest_->clearRequests();
    auto a = adapter();
    EXPECT_FALSE(a->isVirtualMediaInserted(c.mediaType));
    EXPECT_TRUE(log_->contains("Mira Virtual media is mounted :NO"));
    ASSERT_EQ(a->mountVirtualMedia("https://depot/config.img", c.mediaType), 0);
    EXPECT_TRUE(a->isVirtualMediaInserted(c.mediaType));
    EXPECT_TRUE(log_->contains("Mira Virtual media is mounted :YES"));
    ASSERT_EQ(a->unmountVirtualMedia(c.mediaType), 0);
    EXPECT_FALSE(a->isVirtualMediaInserted(c.mediaType));
    const auto patches = requestsTo("PATCH", c.member);
    ASSERT_EQ(patches.size(), 2u);
    EXPECT_EQ(Compact(patches[0].body), c.insertBody);
    EXPECT_EQ(patches[0].header("X-ZOLT-RIS-PROVIDER-ID"), "QUILL-PROVIDER");
    EXPECT_EQ(Compact(patches[1].body), R"({"Image":null})");
    EXPECT_TRUE(log_->contains("ret:0"));
    EXPECT_TRUE(log_->contains(QStringLiteral("Virtual Media path:%1").arg(c.member)));
  }
}

TEST_F(VirtualMedia, InsertAnswers) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    int result;
  };
  const std::string busy = std::string(R"({"error":{"code":"Oem.Busy","message":")") + kBusy + R"("}})";
  std::string otherCase = busy;
  for (char& ch : otherCase)
    if (ch == 'M') ch = 'm';
  const std::string upper =
      R"({"error":{"message":"MAXIMUM NUMBER OF CONNECTIONS ARE ALREADY ESTABLISHED"}})";
  const Case cases[] = {
      {"busy", 400, busy, ResultCode::kVirtualMediaBusy},
      {"busy text in another case", 400, otherCase, ResultCode::kVirtualMediaBusy},
      {"busy text in capitals", 400, upper, ResultCode::kVirtualMediaBusy},
      {"another bad request", 400, R"({"error":{"message":"Image URL is not reachable"}})",
       ResultCode::kBadRequest},
      {"the busy text on a server error", 500, busy, ResultCode::kServerError},
      {"not found", 404, "", ResultCode::kNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = adapter();
    QString path;
    ASSERT_EQ(a->findVirtualMediaPath(path, "DVD"), 0);
    rest_->clear();
    rest_->queueFault("PATCH", "*/VirtualMedia/*", c.status, -1, c.body);
    // A failed insert logs its body: the image URL's credentials must not be in it.
    EXPECT_EQ(a->mountVirtualMedia("https://depot:s3cret@depot/bundle.iso", "DVD"), c.result);
  }
  EXPECT_TRUE(log_->contains("Content provided for the Transaction is"));
  EXPECT_FALSE(log_->contains("s3cret"));
  rest_->clear();
  rest_->queueFault("PATCH", "*/VirtualMedia/*", 500, -1);
  EXPECT_EQ(adapter()->unmountVirtualMedia("Floppy"), ResultCode::kServerError);
  EXPECT_TRUE(log_->contains("ret:17"));
}

// Each request of a DVD insert failing in turn: a failed lookup sends no PATCH and is not
// remembered, so the same adapter's next insert walks again and succeeds.
TEST_F(VirtualMedia, InsertWithEachRequestFailingInTurn) {
  std::vector<std::pair<std::string, std::string>> clean;  // method, path of a clean insert
  {
    auto a = adapter();
    rest_->clearRequests();
    ASSERT_EQ(a->mountVirtualMedia("http://depot/bundle.iso", "DVD"), 0);
    for (const auto& r : rest_->requests()) clean.emplace_back(r.method, r.path);
  }
  ASSERT_EQ(clean.size(), 6u);  // managers, manager, collection, two members, the PATCH
  // The Floppy member is passed over when its GET fails; any other failed GET ends the
  // insert as "no member"; the failed PATCH is tried three times and answered 17.
  const int expected[] = {1, 1, 1, 0, 1, ResultCode::kServerError};
  const size_t patchesSent[] = {0, 0, 0, 1, 0, 3};
  for (size_t n = 0; n < clean.size(); ++n) {
    SCOPED_TRACE(clean[n].first + " " + clean[n].second);
    auto a = adapter();
    rest_->clear();
    rest_->queueFault(clean[n].first, clean[n].second, 500, -1);
    rest_->clearRequests();
    EXPECT_EQ(a->mountVirtualMedia("http://depot/bundle.iso", "DVD"), expected[n]);
    EXPECT_EQ(requestsTo("PATCH", kDvd).size(), patchesSent[n]);
    rest_->clear();
    EXPECT_EQ(a->mountVirtualMedia("http://depot/bundle.iso", "DVD"), 0);
  }
}

TEST_F(VirtualMedia, WithoutAMemberNothingIsSent) {
  auto a = adapter();
  rest_->clearRequests();
  EXPECT_EQ(a->mountVirtualMedia("http://depot/tape.img", "Tape"), 1);
  EXPECT_EQ(a->unmountVirtualMedia("Tape"), 1);
  EXPECT_EQ(log_->count("Not able to retreive the virtual media path"), 2);
  EXPECT_FALSE(a->isVirtualMediaInserted("Tape"));
  EXPECT_TRUE(log_->contains("Unable to get Virtual Media path"));
  EXPECT_TRUE(requestsTo("PATCH", "").empty());

  // The member's own GET failing gives "not inserted", with its code and path.
  QString path;
  ASSERT_EQ(a->findVirtualMediaPath(path, "DVD"), 0);
  rest_->queueFault("GET", "*/VirtualMedia/2", 404, -1);
  EXPECT_FALSE(a->isVirtualMediaInserted("DVD"));
  EXPECT_TRUE(log_->contains(QStringLiteral("GET REST call error code = 71 for %1").arg(kDvd)));
}

TEST_F(VirtualMedia, ControllerDateAndTime) {
  struct Case {
    const char* name;
    const char* document;  // seeded, or "" to keep the start state
    int faultStatus;       // 0: none
    const char* expected;
    bool logged;
  };
  const Case cases[] = {
      {"start state", "", 0, "2026-01-05T10:00:00+00:00", false},
      {"another time", R"({"DateTime":"2027-03-01T23:59:59Z"})", 0, "2027-03-01T23:59:59Z", false},
      {"no DateTime", R"({"Name":"clock"})", 0, "", false},
      {"server error", "", 500, "", true},
      {"not found", "", 404, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (*c.document) rest_->seed("/redfish/v1/Managers/1/DateTime", c.document);
    rest_->clear();
    if (c.faultStatus) rest_->queueFault("GET", "*/DateTime", c.faultStatus, -1);
    const int before = log_->count("Unable to get Mira Time at this moment.");
    EXPECT_EQ(adapter()->readMiraDateTime().toStdString(), c.expected);
    EXPECT_EQ(log_->count("Unable to get Mira Time at this moment.") - before, c.logged ? 1 : 0);
  }
}

TEST_F(VirtualMedia, CertificateLoginState) {
  struct Case {
    const char* name;
    const char* document;  // seeded, or ""
    int faultStatus;
    const char* faultBody;
    int result;
    int login;  // -1: flags untouched
    int strict;
  };
  const Case cases[] = {
      {"both off", R"({"CertificateLoginEnabled":false,"StrictCACModeEnabled":false})", 0, "", 0, 0, 0},
      {"login on", R"({"CertificateLoginEnabled":true,"StrictCACModeEnabled":false})", 0, "", 0, 1, 0},
      {"both on", R"({"CertificateLoginEnabled":true,"StrictCACModeEnabled":true})", 0, "", 0, 1, 1},
      {"missing flags", R"({"Name":"CertificateAuthentication"})", 0, "", 0, 0, 0},
      {"server error", "", 500, "", ResultCode::kServerError, -1, -1},
      {"an empty object", "", 200, "{}", 1, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (*c.document)
      rest_->seed("/redfish/v1/Managers/1/SecurityService/CertificateAuthentication", c.document);
    rest_->clear();
    if (c.faultStatus)
      rest_->queueFault("GET", "*/CertificateAuthentication", c.faultStatus, -1, c.faultBody);
    bool login = true, strict = true;  // sentinels: untouched on failure
    EXPECT_EQ(adapter()->getCertificateAuthenticationState(login, strict), c.result);
    EXPECT_EQ(login, c.login < 0 ? true : c.login == 1);
    EXPECT_EQ(strict, c.strict < 0 ? true : c.strict == 1);
    if (c.result == 0) {
      EXPECT_TRUE(log_->contains(
          QStringLiteral("isCertificateLoginEnabled is - %1 and isStrictCACModeEnabled is - %2")
              .arg(c.login)
              .arg(c.strict)));
    }
  }
}

TEST_F(VirtualMedia, ConnectionTest) {
  struct Case {
    const char* name;
    int status;
    int count;
    bool answers;
  };
  const Case cases[] = {
      {"answers", 0, 0, true},      {"401 once, then a new login", 401, 1, true},
      {"401 twice", 401, 2, false}, {"server error", 500, -1, false},
      {"204", 204, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rest_->clear();
    rest_->clearRequests();
    if (c.status) rest_->queueFault("GET", "/redfish/v1/Managers", c.status, c.count);
    EXPECT_EQ(adapter()->testMiraConnection(), c.answers);
    EXPECT_FALSE(requestsTo("GET", "/redfish/v1/Managers").empty());
  }
}

// Credentials under test must log in themselves: a controller in production answers
// without a session, and a session of earlier credentials would answer too.
TEST_F(VirtualMedia, ConnectionTestWithCredentialsNeedsTheirOwnLogin) {
  struct Case {
    const char* name;
    bool authRequired;
    const char* earlierPassword;  // handed over first, or ""
    const char* password;
    bool answers;
  };
  const Case cases[] = {
      {"production, right password", false, "", "admin", true},
      {"production, wrong password", false, "", "wrong", false},
      {"session required, right password", true, "", "admin", true},
      {"session required, wrong password", true, "", "wrong", false},
      {"a session of earlier credentials", true, "admin", "wrong", false},
      {"earlier wrong credentials, now right", true, "wrong", "admin", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rest_->clear();
    if (c.authRequired) rest_->addKnob("redfish.auth=required");
    {
      auto a = adapter();
      if (*c.earlierPassword) a->setMiraCredentials("admin", c.earlierPassword);
      a->setMiraCredentials("admin", c.password);
      const size_t sessionsBefore = rest_->sessionCount();
      rest_->clearRequests();
      EXPECT_EQ(a->testMiraConnection(), c.answers);
      EXPECT_EQ(requestsTo("POST", "/Sessions").size(), 1u);
      EXPECT_EQ(requestsTo("GET", "/redfish/v1/Managers").size(), c.answers ? 1u : 0u);
      EXPECT_EQ(rest_->sessionCount(), sessionsBefore);  // the test's own session is closed again
    }
    EXPECT_EQ(rest_->sessionCount(), 0u);
  }
  EXPECT_FALSE(log_->contains("wrong"));
}

// The precondition texts with the host's driver package query and the service's pid
// file faked, and the controller's firmware and security state set in the simulator.
class PreconditionText : public VirtualMedia {
 protected:
  void SetUp() override {
    VirtualMedia::SetUp();
    host_.reset(new quilltest::FakeHost(hostRoot()));
  }
  void TearDown() override {
    host_.reset();
    VirtualMedia::TearDown();
  }
  std::unique_ptr<quilltest::FakeHost> host_;
};

TEST_F(PreconditionText, TheFirstConditionThatHoldsNamesTheCause) {
  const std::string oldFirmware =
      "Current Mira version is less than v2.30. Upgrade Mira firmware to v2.30 or higher";
  const std::string noDriver =
      "Mira Channel Interface Driver is not installed; Quill cannot function with out Mira Channel Interface "
      "Driver";
  const std::string noService =
      "Quill service is not running. Execute '/etc/init.d/quill restart' and retry the command.";
  const std::string higherSecurity =
      "Mira is in a higher security mode. Quill needs credentials to communicate with Mira. Use quill -set "
      "mirausername=<username> mirapassword=<password> to set the Mira credentials. If Mira is in CAC mode, "
      "then use "
      "quill -addcertificate <path_to_certificate_file> to set the certificate details";
  const std::string communication =
      "Communication to Mira failed. If Mira is configured in any of the higher security modes, then use "
      "quill -set "
      "mirausername=<username> mirapassword=<password> to set the Mira credentials. If Mira is in CAC mode, "
      "then use "
      "quill -addcertificate <path_to_certificate_file> to set the certificate details";
  struct Case {
    const char* name;
    const char* generation;
    const char* firmware;
    bool driverInstalled;
    bool serviceRunning;
    const char* securityState;
    const std::string& text;
  };
  const Case cases[] = {
      {"old firmware", "4", "2.29", false, false, "4", oldFirmware},
      {"firmware that cannot be read passes on", "3", "2.40", false, true, "3", noDriver},
      {"no driver package", "5", "1.10", false, true, "4", noDriver},
      {"no service", "4", "2.30", true, false, "4", noService},
      {"high security", "5", "1.10", true, true, "4", higherSecurity},
      {"FIPS", "5", "1.10", true, true, "5", higherSecurity},
      {"production", "5", "1.10", true, true, "3", communication},
      {"security state unknown", "5", "1.10", true, true, "9", communication},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(sim().set("generation", c.generation));
    ASSERT_TRUE(sim().set("firmware", c.firmware));
    ASSERT_TRUE(sim().set("securitystate", c.securityState));
    if (c.driverInstalled)
      host_->clearAnswer("esxcli", "software vib get");
    else
      host_->answer("esxcli", "software vib get", "", 1, "[NoMatchError]\n");
    if (c.serviceRunning)
      hostRoot().writeFile(kPidFile, "4242\n");
    else
      ::remove(hostRoot().path(kPidFile).c_str());
    auto a = adapter();
    try {
      a->preconditionErrorText();
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), c.text);
    }
  }
}

// The security state is asked for only when the firmware, the driver and the service
// are all in order.
TEST_F(PreconditionText, TheSecurityStateIsAskedLast) {
  const auto statusQueries = [this] {
    size_t n = 0;
    for (const auto& line : sim().traceLines("request"))
      if (line.find("command=0002") != std::string::npos) ++n;
    return n;
  };
  host_->answer("esxcli", "software vib get", "", 1, "[NoMatchError]\n");
  sim().clearTrace();
  EXPECT_THROW(adapter()->preconditionErrorText(), std::runtime_error);
  EXPECT_EQ(host_->callsOf("esxcli").size(), 1u);
  const size_t withoutDriver = statusQueries();
  host_->clearAnswer("esxcli", "software vib get");
  hostRoot().writeFile(kPidFile, "4242\n");
  sim().clearTrace();
  EXPECT_THROW(adapter()->preconditionErrorText(), std::runtime_error);
  // Each query opens its own channel and asks for the status the same way.
  ASSERT_GT(withoutDriver, 0u);
  EXPECT_EQ(statusQueries(), 2 * withoutDriver);
  EXPECT_TRUE(rest_->requests().empty());  // no REST request: the queries need no session
}

}  // namespace
