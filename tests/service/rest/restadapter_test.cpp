// The controller REST client and the adapter transport against the simulated
// controller: result codes, the single re-login and repeat, the retries with their
// waits, error-id capture, gzip uploads, the firmware gate, the lock across
// processes, sessions left behind, and what reaches the log.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <QDir>
#include <memory>
#include <string>
#include <vector>

#include "fakeclock.h"
#include "global.h"
#include "logcapture.h"
#include "mirarest.h"
#include "redfishlib.h"
#include "restadaptercase.h"
#include "resultcodes.h"
#include "risadapter.h"

namespace {

using quilltest::MiraRest;

constexpr char kRoot[] = "/redfish/v1/systems/1/tarnquill/";

std::string Gzip(const std::string& text) {
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, text.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

HSharedPtr Record(const QString& json) { return CHIntent::fromJson(json); }

class RestAdapter : public quilltest::RestAdapterCase {
 protected:
  // Requests of a method whose path holds the text.
  size_t count(const std::string& method, const std::string& pathPart) const {
    size_t n = 0;
    for (const auto& r : rest_->requests())
      if (r.method == method && r.path.find(pathPart) != std::string::npos) ++n;
    return n;
  }
};

TEST_F(RestAdapter, AnswersBecomeResultCodes) {
  struct Case {
    const char* name;
    const char* operation;
    const char* method;
    int status;  // injected, 0: none
    int times;
    const char* body;
    int result;
    size_t requests;  // of the operation's method at the path
    int retryLines;
    qint64 sleptMs;
  };
  const Case cases[] = {
      {"plain GET", "rawget", "GET", 0, 0, "", 0, 1, 0, 0},
      {"401 once then 200", "rawget", "GET", 401, 1, "", 0, 2, 0, 0},
      {"401 twice", "rawget", "GET", 401, 2, "", 21, 2, 0, 0},
      {"500 three times", "rawget", "GET", 500, 3, "", 17, 3, 3, 6000},
      {"500 once", "rawget", "GET", 500, 1, "", 0, 2, 1, 2000},
      {"204 on GET", "rawget", "GET", 204, 1, "", 19, 1, 0, 0},
      {"GET 200 with an array", "rawget", "GET", 200, -1, "[]", 22, 3, 3, 6000},
      {"RAWGET with an array", "RAWGET", "GET", 200, 1, "[]", 0, 1, 0, 0},
      {"412 on PATCH", "rawpatch", "PATCH", 412, -1, "", 16, 3, 3, 6000},
      {"415 on PUT", "rawput", "PUT", 415, -1, "", 96, 3, 3, 6000},
      {"404 on DELETE", "rawdelete", "DELETE", 404, -1, "", 71, 3, 3, 6000},
      {"418 on POST", "rawpost", "POST", 418, -1, "", 31, 3, 3, 6000},
      // The library refuses a write without a body: it never reaches the controller.
      {"PATCH without a body", "rawpatch", "PATCH", 0, 0, "nobody", 31, 0, 3, 6000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rest_->clear();
    rest_->clearRequests();
    if (c.status) rest_->queueFault(c.method, "*/tarnquill", c.status, c.times, c.body);
    auto a = adapter();
    const qint64 sleptBefore = clock_->sleptInLongWaits();
    const int retriesBefore = log_->count("REST call failed, wait 2 seconds before retrying");
    QByteArray output;
    const HSharedPtr body =
        std::string(c.body) == "nobody" ? HSharedPtr() : Record(QStringLiteral("{\"Mode\":\"OnDemand\"}"));
    EXPECT_EQ(a->performRestOperation(c.operation, kRoot, output, body), c.result);
    EXPECT_EQ(count(c.method, "tarnquill"), c.requests);
    EXPECT_EQ(log_->count("REST call failed, wait 2 seconds before retrying") - retriesBefore, c.retryLines);
    EXPECT_EQ(clock_->sleptInLongWaits() - sleptBefore, c.sleptMs);
  }
  for (int n : {1, 2, 3}) EXPECT_TRUE(log_->contains(QStringLiteral("before retrying %1 time").arg(n)));
}

TEST_F(RestAdapter, ASuccessfulGetHandsBackTheDocument) {
  auto a = adapter();
  QByteArray output;
  ASSERT_EQ(a->performRestOperation("rawget", kRoot, output, HSharedPtr()), 0);
  const HSharedPtr doc = CHIntent::fromJson(QString::fromUtf8(output));
  ASSERT_TRUE(doc);
  bool ok = false;
  EXPECT_EQ(doc->getString("OperationRequestor", ok), QStringLiteral("OS Administrator"));
}

// A request whose answer never arrives must not be judged by the answer before it.
TEST_F(RestAdapter, ATransportFailureAfterASuccessIsAFailure) {
  auto a = adapter();
  QByteArray output;
  ASSERT_EQ(a->performRestOperation("rawget", kRoot, output, HSharedPtr()), 0);
  ASSERT_FALSE(output.isEmpty());
  rest_->addKnob("http.lost=1");
  output.clear();
  EXPECT_EQ(a->performRestOperation("rawget", kRoot, output, HSharedPtr()), ResultCode::kOtherHttpStatus);
  EXPECT_FALSE(output.contains("OperationRequestor"));
}

TEST_F(RestAdapter, HeadersOfReadsAndWrites) {
  auto a = adapter();
  QByteArray output;
  ASSERT_EQ(a->performRestOperation("rawget", kRoot, output, HSharedPtr()), 0);
  ASSERT_EQ(a->performRestOperation("rawpatch", kRoot, output, Record("{\"Mode\":\"AutoStage\"}")), 0);
  const auto requests = rest_->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("OData-Version"), "4.0");
  EXPECT_EQ(requests[0].header("X-ZOLT-RIS-PROVIDER-ID"), "");
  EXPECT_EQ(requests[1].header("X-ZOLT-RIS-PROVIDER-ID"), "QUILL-PROVIDER");
  EXPECT_EQ(requests[1].header("OData-Version"), "4.0");
  EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[1].body["Mode"].asString(), "AutoStage");
  EXPECT_EQ(rest_->read("/redfish/v1/Systems/1/tarnquill")["Mode"].asString(), "AutoStage");
}

TEST_F(RestAdapter, GzipUploads) {
  struct Case {
    const char* name;
    int status;  // injected, 0: none
    int result;
  };
  const Case cases[] = {{"stored", 0, 0}, {"204", 204, 19}, {"400", 400, 1}};
  const std::string data =
      Gzip("{\"@odata.type\":\"#MessageRegistry.v1_0_0.MessageRegistry\",\"Id\":\"quillreg\"}");
  const char* path = "/redfish/v1/registrystore/registries/en/quillreg.v2_5_6.quillreg/";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rest_->clear();
    rest_->clearRequests();
    if (c.status) rest_->queueFault("PUT", "*quillreg*", c.status, -1);
    auto a = adapter();
    EXPECT_EQ(a->putGzipFile("rawput", path, data.data(), static_cast<int>(data.size())), c.result);
    const auto requests = rest_->requests();
    ASSERT_EQ(requests.size(), 1u);  // one attempt, no re-login
    EXPECT_EQ(requests[0].header("Content-Encoding"), "gzip");
    EXPECT_EQ(requests[0].header("X-ZOLT-RIS-PROVIDER-ID"), "QUILL-PROVIDER");
    EXPECT_EQ(requests[0].body["Id"].asString(), "quillreg");
  }
  EXPECT_EQ(rest_->read("/redfish/v1/registrystore/registries/en/quillreg.v2_5_6.quillreg")["Id"].asString(),
            "quillreg");
}

TEST_F(RestAdapter, ErrorIdsFromExtendedInfo) {
  struct Case {
    const char* name;
    const char* operation;
    const char* link;
    const char* method;
    const char* body;
    const char* idAfter;
    bool noDetails;
  };
  const char* extended =
      R"({"error":{"@Message.ExtendedInfo":[{"MessageId":"Base.1.8.PropertyValueNotInList"}]}})";
  const Case cases[] = {
      {"extended info", "rawpatch", kRoot, "PATCH", extended, "Base.1.8.PropertyValueNotInList", false},
      {"empty list", "rawpatch", kRoot, "PATCH", R"({"error":{"@Message.ExtendedInfo":[]}})", "Earlier",
       true},
      {"not JSON", "rawpatch", kRoot, "PATCH", "{oops", "Earlier", false},
      {"server settings read", "rawget", "/redfish/v1/systems/1/TarnServerSettings/x/", "GET", extended,
       "Earlier", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rest_->clear();
    rest_->queueFault(c.method, "*", 400, -1, c.body);
    lastMiraErrorMessageId = QStringLiteral("Earlier");
    const int noDetailsBefore = log_->count("No error details in response");
    auto a = adapter();
    QByteArray output;
    EXPECT_EQ(a->performRestOperation(c.operation, c.link, output, Record("{\"Mode\":\"x\"}")),
              ResultCode::kBadRequest);
    EXPECT_EQ(lastMiraErrorMessageId.toStdString(), c.idAfter);
    EXPECT_EQ(log_->count("No error details in response") - noDetailsBefore, c.noDetails ? 1 : 0);
  }
}

TEST_F(RestAdapter, FirmwareGate) {
  struct Case {
    const char* generation;
    const char* firmware;
    int result;
  };
  const Case cases[] = {{"4", "2.29", 24}, {"4", "2.30", 0}, {"5", "1.10", 0}, {"3", "2.40", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.generation) + " " + c.firmware);
    ASSERT_TRUE(sim().set("generation", c.generation));
    ASSERT_TRUE(sim().set("firmware", c.firmware));
    auto a = adapter();
    EXPECT_EQ(a->checkMiraVersion(), c.result);
  }
  int generation = 0;
  float version = 0;
  ASSERT_TRUE(sim().set("generation", "5"));
  ASSERT_TRUE(sim().set("firmware", "1.10"));
  ASSERT_EQ(adapter()->getMiraFirmwareVersion(generation, version), 0);
  EXPECT_EQ(generation, 5);
  EXPECT_FLOAT_EQ(version, 1.1f);
}

TEST_F(RestAdapter, BlobStoreOperations) {
  const std::string file = hostRoot().path("/opt/quill/tmp/chunk.bin");
  quilltest::WriteWholeFile(file, "chunk bytes");
  const QString f = QString::fromStdString(file);
  auto a = adapter();
  struct Case {
    const char* name;
    QString arguments;
    int result;
    const char* logged;  // a line the failure logs, or ""
  };
  const Case cases[] = {
      {"write", "--write --key FWU_CHUNK0 --namespace tmp -f " + f, 0, ""},
      {"list", "--list --namespace tmp", 0, ""},
      {"read", "--read --key FWU_CHUNK0 --namespace tmp -f " + f + ".back", 0, ""},
      {"read without a file", "--read --key FWU_CHUNK0 --namespace tmp", 1,
       "Cannot read from the blob, one of the argument value is empty"},
      {"delete without a name space", "--delete --key FWU_CHUNK0", 1, ""},
      {"delete", "--delete --key FWU_CHUNK0 --namespace tmp", 0, "Name FWU_CHUNK0 deleted from tmp"},
      {"unknown", "--rename --key x", 1,
       "--rename --key x is not a valid Blob operation, could not perform."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QByteArray output;
    EXPECT_EQ(a->performRestOperation("tarngooey", c.arguments, output, HSharedPtr()), c.result);
    if (*c.logged) {
      EXPECT_TRUE(log_->contains(c.logged));
    }
    const std::string name = c.name;
    if (name == "write") {
      EXPECT_EQ(state().readBlob("tmp", "FWU_CHUNK0"), "chunk bytes");
    } else if (name == "list") {
      EXPECT_TRUE(output.contains("FWU_CHUNK0\n")) << output.toStdString();
    } else if (name == "read") {
      EXPECT_EQ(quilltest::ReadWholeFile(file + ".back"), "chunk bytes");
    }
  }
  EXPECT_FALSE(state().blobExists("tmp", "FWU_CHUNK0"));
  EXPECT_TRUE(rest_->requests().empty());  // the BLOB store is not a REST resource
}

TEST_F(RestAdapter, ComponentDownload) {
  state().writeRepositoryPattern("esx-driver.zip", 5000);
  const std::string target = hostRoot().path("/opt/quill/tmp/esx-driver.zip");
  auto a = adapter();
  EXPECT_EQ(a->downloadComponent("esx-driver.zip", QString::fromStdString(target)), 0);
  EXPECT_EQ(quilltest::ReadWholeFile(target),
            quilltest::ReadWholeFile(state().repositoryPath("esx-driver.zip")));
  EXPECT_EQ(a->downloadComponent("missing.zip", QString::fromStdString(target + ".2")), 1);
  EXPECT_EQ(log_->count("Error while downloading component missing.zip from repository"),
            3);  // three attempts
}

TEST_F(RestAdapter, CredentialsHandedOverLogInAtOnce) {
  rest_->addKnob("redfish.auth=required");
  auto a = adapter();
  a->setMiraCredentials("admin", "admin");
  EXPECT_EQ(rest_->sessionCount(), 1u);  // before any call
  a->setMiraCertificate("/nonexistent/cert.pem", "/nonexistent/key.pem", "");
  QByteArray output;
  EXPECT_EQ(a->performRestOperation("rawget", kRoot, output, HSharedPtr()), 0);
  EXPECT_EQ(count("POST", "Sessions"), 1u);  // the certificate reached the same client
  QString user, password;
  a->getMiraCredentials(user, password);
  EXPECT_EQ(user, "admin");
  EXPECT_EQ(password, "admin");
}

TEST_F(RestAdapter, SecurityStates) {
  struct Case {
    const char* value;
    int result;
    const char* state;
  };
  const Case cases[] = {
      {"3", 0, "Production"}, {"4", 0, "High Security"}, {"5", 0, "FIPS"}, {"6", 0, "CNSA"}, {"9", 1, ""}};
  ASSERT_TRUE(sim().set("generation", "5"));  // below 5 every controller reads as Production
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ASSERT_TRUE(sim().set("securitystate", c.value));
    QString state;
    EXPECT_EQ(adapter()->getMiraSecurityState(state), c.result);
    EXPECT_EQ(state.toStdString(), c.state);
  }
  EXPECT_TRUE(log_->contains("Security State in Mira is unknown"));
}

TEST_F(RestAdapter, WithoutTheTempDirectoryNothingReachesTheController) {
  QDir(QString::fromStdString(hostRoot().path("/opt/quill/tmp"))).removeRecursively();
  auto a = adapter();
  QByteArray output;
  EXPECT_EQ(a->performRestOperation("rawget", kRoot, output, HSharedPtr()), 1);
  EXPECT_EQ(a->checkMiraVersion(), 1);
  EXPECT_TRUE(rest_->requests().empty());
}

TEST_F(RestAdapter, SessionsEndWithTheAdapter) {
  rest_->addKnob("redfish.auth=required");
  {
    auto a = adapter();
    a->setMiraCredentials("admin", "admin");
    QByteArray output;
    EXPECT_EQ(a->performRestOperation("rawget", kRoot, output, HSharedPtr()), 0);
    EXPECT_EQ(rest_->sessionCount(), 1u);
  }
  EXPECT_EQ(rest_->sessionCount(), 0u);
  // With a cap of one, run after run still logs in.
  rest_->setSessionCap(1);
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    auto a = adapter();
    a->setMiraCredentials("admin", "admin");
    QByteArray output;
    EXPECT_EQ(a->performRestOperation("rawget", kRoot, output, HSharedPtr()), 0);
  }
  EXPECT_EQ(rest_->sessionCount(), 0u);
}

TEST_F(RestAdapter, A401DropsTheSessionAndLogsInOnceMore) {
  rest_->addKnob("redfish.auth=required");
  rest_->queueFault("GET", "*/tarnquill", 401, 1);
  auto a = adapter();
  a->setMiraCredentials("admin", "admin");
  QByteArray output;
  EXPECT_EQ(a->performRestOperation("rawget", kRoot, output, HSharedPtr()), 0);
  EXPECT_EQ(count("POST", "Sessions"), 2u);
  EXPECT_EQ(count("DELETE", "Sessions"), 1u);  // the first session was ended before the new login
  EXPECT_EQ(rest_->sessionCount(), 1u);
}

TEST_F(RestAdapter, NoSecretInTheLog) {
  rest_->addKnob("redfish.user=quilladmin:S3cret-Pass");
  rest_->queueFault("PATCH", "*", 400, -1);
  auto a = adapter();
  a->setMiraCredentials("quilladmin", "S3cret-Pass");
  QByteArray output;
  const HSharedPtr body = Record(
      R"({"Image":"https://mediauser:MediaPw9@files.example/b.iso","Password":"Other-Secret","UriBaseline":"http://u:UriPw7@h/x.iso"})");
  EXPECT_EQ(a->performRestOperation("rawpatch", "/redfish/v1/Managers/1/VirtualMedia/2/", output, body), 20);
  a.reset();
  std::string token;
  for (const auto& r : rest_->requests())
    if (!r.header("X-Auth-Token").empty()) token = r.header("X-Auth-Token");
  ASSERT_FALSE(token.empty());
  const QString text = log_->text();
  EXPECT_TRUE(text.contains("Content provided for the Transaction is"));
  for (const char* secret : {"S3cret-Pass", "MediaPw9", "Other-Secret", "UriPw7", "mediauser:"})
    EXPECT_FALSE(text.contains(secret)) << secret;
  EXPECT_FALSE(text.contains(QString::fromStdString(token)));
}

TEST(RedfishLibMasking, BodiesLoseTheirSecrets) {
  struct Case {
    const char* body;
    const char* masked;
  };
  const Case cases[] = {
      {R"({"Password":"p w"})", R"({"Password":"<********>"})"},
      {R"({"KeyPassword":"a\"b","Mode":"x"})", R"({"KeyPassword":"<********>","Mode":"x"})"},
      {R"({"Image":"https://u:p@h/x.iso"})", R"({"Image":"https://<********>@h/x.iso"})"},
      {R"({"Image":"https://h/x.iso"})", R"({"Image":"https://h/x.iso"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(CRedfishLib::maskedBody(c.body).toStdString(), c.masked);
  }
}

// Two processes that share the lock file: each operation's attempts stay together in
// the controller's request log.
TEST_F(RestAdapter, ProcessesNeverInterleaveTheirCalls) {
  rest_->queueFault("GET", "/redfish/v1/Systems/1/Left*", 500, -1);
  rest_->queueFault("GET", "/redfish/v1/Systems/1/Right*", 500, -1);
  ASSERT_TRUE(sim().set("latency", "30"));
  std::vector<pid_t> children;
  for (const char* side : {"Left", "Right"}) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      CRISAdapter a(QDir::currentPath(), false, true);
      for (int round = 0; round < 3; ++round) {
        QByteArray output;
        a.performRestOperation("rawget", QStringLiteral("/redfish/v1/Systems/1/%1%2/").arg(side).arg(round),
                               output, HSharedPtr());
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::vector<std::string> paths;
  for (const auto& r : rest_->requests())
    if (r.path.find("/Left") != std::string::npos || r.path.find("/Right") != std::string::npos)
      paths.push_back(r.path);
  ASSERT_EQ(paths.size(), 18u);
  for (size_t i = 0; i < paths.size(); i += 3) {
    SCOPED_TRACE(i);
    EXPECT_EQ(paths[i], paths[i + 1]);
    EXPECT_EQ(paths[i], paths[i + 2]);
  }
}

}  // namespace

namespace {

// The data files beside the program, as the installed tree has them ("../data" from the
// program's directory).
const QString kProgramDir = QStringLiteral(QUILL_SOURCE_DIR "/service");

TEST_F(RestAdapter, RegistriesAndSchemasUploadInOrder) {
  CRISAdapter a(kProgramDir, false, true);
  ASSERT_EQ(a.uploadRegistries(), 0);
  ASSERT_EQ(a.uploadSchemas(), 0);
  std::vector<std::string> paths;
  for (const auto& r : rest_->requests()) {
    EXPECT_EQ(r.method, "PUT");
    EXPECT_TRUE(r.status == 200 || r.status == 201) << r.path;
    EXPECT_TRUE(r.body.isObject()) << r.path;  // whole gzip data that inflates to JSON
    paths.push_back(r.path);
  }
  const std::vector<std::string> expected = {
      "/redfish/v1/registrystore/registries/en/quillreg.v2_5_6.quillreg/",
      "/redfish/v1/registrystore/registries/jp/quillreg.v2_5_6.quillreg/",
      "/redfish/v1/schemastore/jp/QUILL.v2_5_6.json/",
      "/redfish/v1/schemastore/en/QUILL.v2_5_6.json/",
      "/redfish/v1/schemastore/jp/QUILLSettings.v2_5_6.json/",
      "/redfish/v1/schemastore/en/QUILLSettings.v2_5_6.json/",
      "/redfish/v1/schemastore/jp/QUILLTaskSettings.v2_5_6.json/",
      "/redfish/v1/schemastore/en/QUILLTaskSettings.v2_5_6.json/",
      "/redfish/v1/schemastore/jp/QUILLSystemInventory.v2_5_6.json/",
      "/redfish/v1/schemastore/en/QUILLSystemInventory.v2_5_6.json/",
  };
  EXPECT_EQ(paths, expected);
}

TEST_F(RestAdapter, SchemaUploadStopsAtTheFirstFailure) {
  rest_->queueFault("PUT", "*/en/QUILLSettings.v2_5_6.json", 500, -1);
  CRISAdapter a(kProgramDir, false, true);
  EXPECT_EQ(a.uploadSchemas(), 1);          // a gzip PUT that fails is 1, whatever the status
  EXPECT_EQ(rest_->requests().size(), 4u);  // one attempt each, nothing after the failure
  EXPECT_TRUE(
      log_->contains("Failed to register schema for /redfish/v1/schemastore/en/QUILLSettings.v2_5_6.json/"));
  CRISAdapter missing(QStringLiteral("/nonexistent/bin"), false, true);
  EXPECT_NE(missing.uploadRegistries(), 0);
}

}  // namespace
