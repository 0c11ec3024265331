// Reads back what the product logged inside a test host root. The logger wraps long
// messages, so texts are compared with their white space taken out.
#pragma once

#include <string>

#include "testhostroot.h"

namespace quilltest {

// The text without any white space.
std::string Squeeze(const std::string& text);

// Every log file in the root's /opt/quill/tmp, concatenated and squeezed.
std::string ReadLogs(const TestHostRoot& root);

// Whether the logs hold the text (white space ignored).
bool LogHas(const TestHostRoot& root, const std::string& text);

}  // namespace quilltest
