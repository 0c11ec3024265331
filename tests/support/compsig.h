// Signature files of the maker's form for test bundles: an RSA/SHA-512 signature, made
// with the openssl command line, over the marker, the image the signature file carries and
// the signed file.
#pragma once

#include <string>

namespace quilltest {

// Signs the file at `file` with the PEM private key at `privateKeyPem` into `compsigPath`.
// Throws std::runtime_error when openssl fails.
void WriteCompsig(const std::string& file, const std::string& compsigPath, const std::string& privateKeyPem);

// The private key of a carried tool-kit key of the test build ("NEWMIRA5" or "MIRA5").
std::string TestToolKey(const std::string& name);

}  // namespace quilltest
