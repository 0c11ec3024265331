// The certificate login of the controller library's client and the credentials handed to
// the channel, each credentials record wiped once it was used.
#include "certificatecredentials.h"

#include <cstring>

#include "channel/hchansec.h"
#include "crypto/credentials.h"
#include "redfish/client.h"
#include "support/memory.h"

// Fills a credentials record, hands it to the client library or the channel, and wipes it before
// returning the call's result, also when that call failed. The record holds the caller's pointers,
// so the texts must stay valid during the call and are not wiped with it. As a login replaces the
// channel credentials of the whole process, ReinstallChannelCredentials() belongs after a login of
// another client.
int32_t LoginWithCertificate(redfish::Client& client, const char* certificateFile, const char* keyFile,
                             const char* keyPassword) {
  tarnsrv::Credentials record;
  std::memset(&record, 0, sizeof record);
  record.type = tarnsrv::CREDENTIALS_CERTIFICATE;
  record.slots.certificateFile = certificateFile;
  record.slots.keyFile = keyFile;
  record.slots.keyPassword = keyPassword;
  const int32_t result = client.Login(&record);
  tarnsrv::WipeMemory(&record, sizeof record);
  return result;
}

int32_t ReinstallChannelCredentials(const char* certificateFile, const char* keyFile, const char* keyPassword,
                                    const char* userName, const char* password) {
  auto given = [](const char* text) { return text != nullptr && *text != '\0'; };
  // A controller without channel security keeps no credentials.
  if (HchanGetSecurityMode() == 1) return 0;
  tarnsrv::Credentials record;
  // Zeroed first, so slots that the chosen type does not fill stay null.
  std::memset(&record, 0, sizeof record);
  if (given(certificateFile)) {
    record.type = tarnsrv::CREDENTIALS_CERTIFICATE;
    record.slots.certificateFile = certificateFile;
    record.slots.keyFile = keyFile;
    record.slots.keyPassword = given(keyPassword) ? keyPassword : nullptr;
  } else if (given(userName) && given(password)) {
    record.type = tarnsrv::CREDENTIALS_USER_PLAIN;
    record.slots.userName = userName;
    record.slots.password = password;
  } else {
    // A user name without a password also ends here, and the call below still replaces what was
    // installed.
    record.type = tarnsrv::CREDENTIALS_NONE;
  }
  const int32_t result = HchanUseCredentials(&record);
  tarnsrv::WipeMemory(&record, sizeof record);
  return result;
}
