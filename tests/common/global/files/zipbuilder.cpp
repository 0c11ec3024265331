// Zip archives for the extraction tests.
#include "zipbuilder.h"

#include <zip.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quilltest {

namespace {

// Writes zip archives through minizip and then edits the finished bytes in place, so a test can
// get an archive whose contents and headers disagree. WriteZip comes first; DamageEntryData and
// InflateRecordedSize then load the whole file, change bytes without moving any, and write it
// back. Since the length stays the same, the offsets recorded in the archive still hold.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void spit(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

unsigned get32(const std::string& s, size_t at) {
  return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8 |
         static_cast<unsigned char>(s[at + 2]) << 16 |
         static_cast<unsigned>(static_cast<unsigned char>(s[at + 3])) << 24;
}

void put32(std::string& s, size_t at, unsigned v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

}  // namespace

void WriteZip(const std::string& path, const std::vector<ZipEntry>& entries) {
  zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zf) throw std::runtime_error("zipOpen64 " + path);
  for (const ZipEntry& e : entries) {
    zip_fileinfo info;
    std::memset(&info, 0, sizeof info);
    uLong madeBy = 0;
    if (e.symlink) {
      // The upper 16 bits hold the Unix mode: 0120777 is a symlink, 0100644 below a regular file.
      // Readers take them as a mode because madeBy names Unix (3) in its high byte, beside zip
      // version 2.0 (20).
      info.external_fa = 0120777UL << 16;
      madeBy = (3 << 8) | 20;
    } else {
      info.external_fa = 0100644UL << 16;
      madeBy = (3 << 8) | 20;
    }
    const int method = e.stored ? 0 : Z_DEFLATED;
    const int level = e.stored ? 0 : Z_DEFAULT_COMPRESSION;
    // Negative window bits make zlib emit raw deflate without its own header, as zip entries
    // require.
    if (zipOpenNewFileInZip4_64(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method, level, 0,
                                -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, madeBy, 0,
                                0) != ZIP_OK)
      throw std::runtime_error("zipOpenNewFileInZip " + e.name);
    if (!e.data.empty() &&
        zipWriteInFileInZip(zf, e.data.data(), static_cast<unsigned>(e.data.size())) != ZIP_OK)
      throw std::runtime_error("zipWriteInFileInZip " + e.name);
    zipCloseFileInZip(zf);
  }
  if (zipClose(zf, nullptr) != ZIP_OK) throw std::runtime_error("zipClose " + path);
}

void DamageEntryData(const std::string& path, const std::string& data) {
  std::string bytes = slurp(path);
  const size_t at = bytes.find(data);
  if (at == std::string::npos) throw std::runtime_error("entry data not found (store it uncompressed)");
  // XOR with a nonzero value is sure to change the byte; for ten bytes of data it is the sixth.
  bytes[at + data.size() / 2] ^= 0x5a;
  spit(path, bytes);
}

void InflateRecordedSize(const std::string& path, const std::string& name, unsigned bytes, bool packedToo) {
  std::string s = slurp(path);
  bool changed = false;
  // Local headers keep the compressed and uncompressed sizes at 18 and 22, central
  // headers at 20 and 24; the name follows at 30 and 46.
  const auto grow = [&](size_t packedAt, size_t sizeAt) {
    put32(s, sizeAt, get32(s, sizeAt) + bytes);
    if (packedToo) put32(s, packedAt, get32(s, packedAt) + bytes);
    changed = true;
  };
  for (size_t at = 0; (at = s.find("PK", at)) != std::string::npos; at += 2) {
    // Keeps the header reads and both name comparisons inside the string; a shorter tail cannot
    // hold a central header.
    if (at + 46 > s.size()) break;
    if (s[at + 2] == 3 && s[at + 3] == 4 && s.compare(at + 30, name.size(), name) == 0)
      grow(at + 18, at + 22);
    else if (s[at + 2] == 1 && s[at + 3] == 2 && s.compare(at + 46, name.size(), name) == 0)
      grow(at + 20, at + 24);
  }
  if (!changed) throw std::runtime_error("entry not found: " + name);
  spit(path, s);
}

}  // namespace quilltest
