/*
 * Logs a client in with a certificate, through a zeroed record that only points at the caller's
 * strings and is cleared before the login's result is returned.
 */
#include "certificatecredentials.h"

#include <cstring>

#include "crypto/credentials.h"
#include "redfish/client.h"
#include "support/memory.h"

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
