// The fixture of tests that store controller credentials: the REST adapter's case plus
// the crypto host, OpenSSL and the product database in the test's host root, with every
// log level written so a secret logged at any level shows. For test binaries that also
// link quill_cryptotestsupport.
#pragma once

#include <sys/stat.h>

#include <string>

#include "cryptohost.h"
#include "dbconnectionpool.h"
#include "entityregistration.h"
#include "global.h"
#include "hintent.h"
#include "logger.h"
#include "restadaptercase.h"

namespace quilltest {

// The stored record as the database holds it, read without the adapter.
struct StoredRecord {
  bool found = false;
  QString passPhrase, userName, password, certificatePath, privateKeyPath, keyPassword;
};

inline StoredRecord ReadRecord() {
  StoredRecord r;
  bool ok = false;
  const HSharedPtr record = CHIntent::findOne("CQUILLMiraDetails", ok, "miraname", "localmira");
  if (!ok || !record) return r;
  r.found = true;
  r.passPhrase = record->getString("passphrase", ok);
  r.userName = record->getString("username", ok);
  r.password = record->getString("password", ok);
  r.certificatePath = record->getString("certificatepath", ok);
  r.privateKeyPath = record->getString("privatekeypath", ok);
  r.keyPassword = record->getString("privatekeypassword", ok);
  return r;
}

class CredentialStoreCase : public RestAdapterCase {
 protected:
  void SetUp() override {
    RestAdapterCase::SetUp();
    registerEntityClasses();
    g_pLogger->setDebug(true);
    ProvideCryptoHost(hostRoot());
    ASSERT_EQ(CGlobal::loadOpenSSL(), 0);
    CDBConnectionPool::instance().reset();
    ASSERT_EQ(CGlobal::startDatabase(), 0);
  }
  void TearDown() override {
    CDBConnectionPool::instance().reset();
    RestAdapterCase::TearDown();
  }

  // The password of the last login request.
  std::string lastLoginPassword() const {
    std::string password;
    for (const auto& r : rest_->requests())
      if (r.method == "POST" && r.path.find("Sessions") != std::string::npos && r.body.isObject())
        password = r.body["Password"].asString();
    return password;
  }
  // The file's permission bits; -1 when it is missing.
  static int Mode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
  }
};

}  // namespace quilltest
