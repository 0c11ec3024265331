// The host's SMBIOS structure table: copied from the image the host exposes as a file,
// indexed by structure type, and searched for structures and their strings.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/bytebuffer.h"
#include "support/fixedhostpath.h"

namespace tarnsrv {

// A structure is a pointer to its first byte: byte 0 type, byte 1 length of the
// formatted area, bytes 2-3 the handle (little-endian); the string set follows.
using SmbiosStructure = const uint8_t*;

class SmbiosTable {
 public:
  // The image: the 31-byte entry point, then the table.
  static const quill::FixedHostPath kImagePath;

  explicit SmbiosTable(bool loadNow = false);
  ~SmbiosTable();
  SmbiosTable(const SmbiosTable&) = delete;
  SmbiosTable& operator=(const SmbiosTable&) = delete;

  // True when structures were found (at once when already loaded).
  bool Load();
  bool EnsureLoaded();

  // The indexed first structure of the type; without an index the table's first.
  SmbiosStructure FirstOfType(unsigned type) const;
  // The structure after s; null at the table's end or for a null s.
  SmbiosStructure Next(SmbiosStructure s) const;
  // String number n (1-based) of s, or the empty text.
  const char* GetString(SmbiosStructure s, unsigned n) const;

  // The n-th (0-based) structure of the type.
  SmbiosStructure Find(unsigned type, unsigned n);
  unsigned Count(unsigned type);
  SmbiosStructure FindByHandle(uint16_t handle);
  // One SmbiosStructure per structure of the type, in table order.
  ByteBuffer ListByType(unsigned type);

  // OEM records: type-216 structures whose 16-bit value at offset 4 is the kind.
  SmbiosStructure FindOemRecord(uint16_t kind, unsigned n);
  unsigned CountOemRecords(uint16_t kind);
  ByteBuffer ListOemRecords(uint16_t kind);
  // OEM entries: the 16-byte entries after the 4-byte header of type-229 structures.
  // The first whose first 32-bit word is the value, or the value byte-reversed.
  const uint8_t* FindOemEntry(uint32_t value);
  ByteBuffer ListOemEntries();

  unsigned StructureCount() const { return m_count; }
  int TableLength() const { return m_length; }

  // The process-wide table, loaded at its first lookup.
  static SmbiosTable& Global();

 private:
  void ReadImage();
  void BuildIndex();
  // Whether a whole formatted area starts at p.
  bool Fits(const uint8_t* p) const;
  const uint8_t* End() const { return m_table + m_length; }

  uint8_t* m_table = nullptr;
  int32_t m_length = 0;
  uint32_t m_count = 0;
  SmbiosStructure* m_index = nullptr;  // 256 entries once indexed
};

// Reading physical memory is not possible on this platform: always false.
bool ReadPhysicalMemory(uint64_t address, void* buffer, size_t size);

}  // namespace tarnsrv
