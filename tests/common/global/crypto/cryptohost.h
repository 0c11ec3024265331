// What the product's cryptography takes from the host, made available inside a test
// host root: a libcrypto in the host's library directory (the random device is the
// system's own, so the root holds no dev/, as the demo's does not).
#pragma once

#include <string>
#include <vector>

#include "testhostroot.h"

namespace quilltest {

// The host's multiarch library directory, as the loader lists it.
std::string MultiarchLibDir();

// Links the host's libcrypto.so.3 into the root.
void ProvideCryptoHost(const TestHostRoot& root);

// Runs a program with arguments and the environment of this process; its exit code
// (-1 when it could not run) and its standard output.
int RunProgram(const std::string& program, const std::vector<std::string>& args,
               std::string* output = nullptr, const std::string& input = std::string());

}  // namespace quilltest
