// Starts and stops the nginx used by the network transport's tests.
#include "nginxserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "testpki.h"

namespace quilltest {

namespace {

const char kNginx[] = "/usr/sbin/nginx";
const char kEcKey[] = "-algorithm EC -pkeyopt ec_paramgen_curve:P-256";

// A loopback port that was free a moment ago.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("no free loopback port");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

bool Accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

std::string Quote(const std::string& text) { return "'" + text + "'"; }

}  // namespace

bool NginxServer::Available() { return ::access(kNginx, X_OK) == 0; }

NginxServer::NginxServer() {
  char pattern[] = "/tmp/quill-nginx-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  port_ = FreePort();
  namedOnlyPort_ = FreePort();
  addressOnlyPort_ = FreePort();
  MakeCertificates();
  WriteContent();
  WriteConfig();
  Start();
}

NginxServer::~NginxServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  TestPki::Run("rm -rf " + Quote(dir_));
}

std::string NginxServer::File(const std::string& name) const {
  return TestPki::ReadFile(dir_ + "/www/" + name);
}

void NginxServer::MakeCertificates() {
  TestPki pki(dir_ + "/pki");
  caFile_ = pki.MakeCa("ca", KeyType::EcP256, "/CN=Quill Test CA").cert;
  otherCaFile_ = pki.MakeCa("otherca", KeyType::EcP256, "/CN=Quill Other CA").cert;
  const std::string p = pki.dir() + "/";
  const struct {
    const char* name;
    const char* subject;
    const char* altName;
    const char* usage;
    const char* keyOptions;
  } certificates[] = {
      {"named", "/CN=localhost", "subjectAltName=DNS:localhost\n", "serverAuth", kEcKey},
      {"address", "/CN=loopback", "subjectAltName=IP:127.0.0.1\n", "serverAuth", kEcKey},
      // The library logs in with RSA client keys.
      {"client", "/CN=quill-client", "", "clientAuth", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048"}};
  for (const auto& s : certificates) {
    const std::string base = p + s.name;
    TestPki::WriteFile(base + ".ext", std::string("basicConstraints=critical,CA:FALSE\n"
                                                  "keyUsage=critical,digitalSignature\n"
                                                  "extendedKeyUsage=") +
                                          s.usage + "\n" + s.altName);
    TestPki::Run("openssl genpkey " + std::string(s.keyOptions) + " -out " + Quote(base + ".key"));
    TestPki::Run("openssl req -new -key " + Quote(base + ".key") + " -subj " + Quote(s.subject) + " -out " +
                 Quote(base + ".csr"));
    TestPki::Run("openssl x509 -req -sha256 -days 30 -in " + Quote(base + ".csr") + " -CA " + Quote(caFile_) +
                 " -CAkey " + Quote(p + "ca.key.pem") + " -CAcreateserial -CAserial " + Quote(base + ".srl") +
                 " -extfile " + Quote(base + ".ext") + " -out " + Quote(base + ".crt"));
  }
}

void NginxServer::WriteContent() {
  TestPki::Run("mkdir -p " + Quote(dir_ + "/www") + " " + Quote(dir_ + "/tmp") + " " + Quote(dir_ + "/logs"));
  TestPki::WriteFile(
      dir_ + "/www/serviceroot.json",
      "{\"@odata.id\": \"/redfish/v1/\", \"@odata.type\": \"#ServiceRoot.v1_5_0.ServiceRoot\", "
      "\"Id\": \"RootService\", \"Name\": \"Root Service\", \"RedfishVersion\": \"1.8.0\", "
      "\"Systems\": {\"@odata.id\": \"/redfish/v1/Systems\"}}\n");
  TestPki::WriteFile(
      dir_ + "/www/systems.json",
      "{\"@odata.id\": \"/redfish/v1/Systems\", \"Members\": [{\"@odata.id\": "
      "\"/redfish/v1/Systems/1\"}], \"Members@odata.count\": 1, \"Name\": \"@@TITLE@@ Systems\"}\n");
  // Large enough that the body arrives in many reads and many TLS records.
  std::string large = "{\"Entries\": [";
  for (int i = 0; i < 40000; ++i)
    large += (i ? ", " : "") + std::string("{\"Id\": \"") + std::to_string(i) + "\"}";
  large += "]}\n";
  TestPki::WriteFile(dir_ + "/www/large.json", large);
}

void NginxServer::WriteConfig() {
  const std::string d = dir_;
  const std::string locations =
      "root " + d +
      "/www;\n"
      "add_header X-Connection $connection always;\n"
      "add_header X-Authorization $http_authorization always;\n"
      "location = /redfish/v1/ { try_files /serviceroot.json =404; }\n"
      "location = /redfish/v1/Systems { sub_filter '@@TITLE@@' 'Quill'; sub_filter_once off; "
      "sub_filter_types *;\n"
      "  try_files /systems.json =404; }\n"
      "location = /redfish/v1/Large { try_files /large.json =404; }\n"
      "location = /redfish/v1/Moved { return 308 https://$host:$server_port/redfish/v1/; }\n"
      "location = /redfish/v1/Once { keepalive_timeout 0; try_files /serviceroot.json =404; }\n"
      "location = /redfish/v1/SessionService/Sessions/ {\n"
      "  add_header X-Auth-Token \"tok-$connection\" always;\n"
      "  add_header Location \"/redfish/v1/SessionService/Sessions/Sess1\" always;\n"
      "  return 201 '{\"Id\": \"Sess1\"}'; }\n"
      "location = /redfish/v1/SessionService/Sessions/Sess1 { return 204; }\n"
      "location = /redfish/v1/Echo {\n"
      "  add_header X-Seen-Token \"$http_x_auth_token\" always;\n"
      "  add_header X-Seen-Authorization \"$http_authorization\" always;\n"
      "  add_header X-Seen-Method \"$request_method\" always;\n"
      "  return 200 '{}'; }\n"
      "location = /html/login_cert.html {\n"
      "  if ($ssl_client_verify != SUCCESS) { return 403; }\n"
      "  add_header X-Auth-Token \"certtok\" always;\n"
      "  add_header Location \"/redfish/v1/SessionService/Sessions/CERTSESS\" always;\n"
      "  return 200 '{}'; }\n";
  TestPki::WriteFile(d + "/locations.conf", locations);
  const std::string pki = d + "/pki/";
  auto server = [&](const std::string& listen, const std::string& name, const std::string& cert) {
    return "server {\n  listen " + listen + ";\n" + name + "  ssl_certificate " + pki + cert +
           ".crt;\n  ssl_certificate_key " + pki + cert + ".key;\n  ssl_client_certificate " + caFile_ +
           ";\n  ssl_verify_client optional;\n  include " + d + "/locations.conf;\n}\n";
  };
  const std::string main = "127.0.0.1:" + std::to_string(port_) + " ssl";
  const std::string config =
      "daemon off;\nmaster_process off;\npid " + d + "/nginx.pid;\nerror_log " + d + "/logs/error.log;\n" +
      "events { worker_connections 64; }\n"
      "http {\n"
      "access_log off;\n"
      "client_body_temp_path " +
      d + "/tmp/body;\nproxy_temp_path " + d + "/tmp/proxy;\n" + "fastcgi_temp_path " + d +
      "/tmp/fastcgi;\nuwsgi_temp_path " + d + "/tmp/uwsgi;\n" + "scgi_temp_path " + d + "/tmp/scgi;\n" +
      "types { application/json json; }\ndefault_type application/json;\n"
      "ssl_protocols TLSv1.2 TLSv1.3;\n" +
      server(main + " default_server", "", "address") + server(main, "  server_name localhost;\n", "named") +
      server("127.0.0.1:" + std::to_string(namedOnlyPort_) + " ssl", "", "named") +
      server("127.0.0.1:" + std::to_string(addressOnlyPort_) + " ssl", "", "address") + "}\n";
  TestPki::WriteFile(d + "/nginx.conf", config);
}

void NginxServer::Start() {
  const std::string config = dir_ + "/nginx.conf";
  const std::string errorLog = dir_ + "/logs/error.log";
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // A test that dies must not leave its server behind.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::execl(kNginx, kNginx, "-p", dir_.c_str(), "-e", errorLog.c_str(), "-c", config.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  WaitUntilListening();
}

void NginxServer::WaitUntilListening() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      std::string log;
      try {
        log = TestPki::ReadFile(dir_ + "/logs/error.log");
      } catch (const std::exception&) {
      }
      throw std::runtime_error("nginx did not start: " + log);
    }
    if (Accepts(port_) && Accepts(namedOnlyPort_) && Accepts(addressOnlyPort_)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  throw std::runtime_error("nginx did not listen within 10 s");
}

NginxServer* NginxSuite::server_ = nullptr;

void NginxSuite::SetUpTestSuite() {
  if (NginxServer::Available()) server_ = new NginxServer();
}

void NginxSuite::TearDownTestSuite() {
  delete server_;
  server_ = nullptr;
}

void NginxSuite::SetUp() {
  if (server_ == nullptr) GTEST_SKIP() << "nginx is not installed";
  ::setenv("SSL_CERT_FILE", server_->caFile().c_str(), 1);
  ::setenv("SSL_CERT_DIR", (server_->dir() + "/no-such-dir").c_str(), 1);
}

}  // namespace quilltest
