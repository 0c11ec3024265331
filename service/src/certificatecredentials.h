// The certificate login of the controller library's client. Kept free of Qt headers:
// the credentials record's member name "slots" is a Qt keyword macro.
#pragma once

#include <cstdint>

namespace redfish {
class Client;
}

// keyPassword may be null. The record is wiped after the login.
int32_t LoginWithCertificate(redfish::Client& client, const char* certificateFile, const char* keyFile,
                             const char* keyPassword);
