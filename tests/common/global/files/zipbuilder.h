// Builds zip archives for tests, hostile ones included, and damages them on purpose.
#pragma once

#include <string>
#include <vector>

namespace quilltest {

struct ZipEntry {
  std::string name;
  std::string data;
  bool symlink = false;  // stored with Unix symlink mode; data is the link target
  bool stored = false;   // no compression
};

// Writes the archive; throws on failure.
void WriteZip(const std::string& path, const std::vector<ZipEntry>& entries);
// Flips one byte of an entry's stored data (find it by its bytes) so its CRC no longer holds.
void DamageEntryData(const std::string& path, const std::string& data);
// Makes the headers claim `bytes` more uncompressed bytes for the entry of that name
// (and as many more compressed bytes when packedToo: a stored entry that runs on).
void InflateRecordedSize(const std::string& path, const std::string& name, unsigned bytes,
                         bool packedToo = false);

}  // namespace quilltest
