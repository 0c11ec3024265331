// Reads back what the product logged inside a test host root.
#pragma once

#include <string>

#include "testhostroot.h"

namespace quilltest {

// The concatenated text of every log file in the root's /opt/quill/tmp.
std::string ReadLogs(const TestHostRoot& root);

}  // namespace quilltest
