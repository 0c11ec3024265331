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

// Installs the process's channel credentials again after a login of another client
// replaced them (every login installs its own for all channels of the process): the
// certificate when one is given, else the user name and password, else none. Null or
// empty texts count as not given.
int32_t ReinstallChannelCredentials(const char* certificateFile, const char* keyFile, const char* keyPassword,
                                    const char* userName, const char* password);
