/*
 * Signs and assembles in two passes over the same marker and image bytes. First it writes marker,
 * image and the signed file to a temporary message that openssl signs. Then it puts a padded text
 * header with the base64 signature before marker and image; the signed file itself is not part of
 * the result.
 */
#include "compsig.h"

#include <cstdio>

#include "mirastate.h"
#include "testpki.h"

namespace quilltest {

namespace {

const std::string kMarker("TARNIMAGE\0", 10);
const std::string kImage("tool kit hash list\n");
// The header is padded so that the marker starts at a fixed offset.
constexpr int kMarkerAt = 600;

}  // namespace

void WriteCompsig(const std::string& file, const std::string& compsigPath, const std::string& privateKeyPem) {
  const std::string message = compsigPath + ".message";
  const std::string signature = compsigPath + ".bin";
  WriteWholeFile(message, kMarker + kImage + ReadWholeFile(file));
  TestPki::Run("openssl dgst -sha512 -sign '" + privateKeyPem + "' -out '" + signature + "' '" + message +
               "'");
  std::string sig = TestPki::Run("openssl base64 -A -in '" + signature + "'");
  while (!sig.empty() && (sig.back() == '\n' || sig.back() == '\r')) sig.pop_back();
  std::string header = "Version: 1\nSignature: " + sig + "\nFingerprint Length: 64\nFiller: ";
  // With 200 bytes of header so far, 399 fillers and the newline below make exactly 600.
  header.append(kMarkerAt - header.size() - 1, 'f');
  header.append("\n");
  WriteWholeFile(compsigPath, header + kMarker + kImage);
  std::remove(message.c_str());
  std::remove(signature.c_str());
}

std::string TestToolKey(const std::string& name) {
  return std::string(QUILL_TEST_TRUST_DIR) + "/" + name + ".key";
}

}  // namespace quilltest
