// The SMBIOS structure table reader.
#include "smbios/smbiostable.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "support/filehandle.h"
#include "support/hostroot.h"
#include "support/littleendian.h"
#include "support/memory.h"

namespace tarnsrv {

namespace {

// The table is read whole from an image file on first use, indexed by the first structure of each
// type, and then walked in place. Load fills it through ReadImage and BuildIndex, in that order;
// the searches call EnsureLoaded themselves, whereas FirstOfType, Next and GetString work only on
// what is already loaded. Structures are handed out as pointers into the table's own memory, so
// they end with the SmbiosTable object. Fits guards each step of the walk, so a damaged table ends
// it early. Loading takes no lock.
constexpr long kEntryPointSize = 31;
constexpr long kMaxImageSize = 65535;
// A structure's type is a single byte, so 256 slots cover each possible value and s[0] can index
// without a check.
constexpr unsigned kTypeCount = 256;
constexpr unsigned kHeaderSize = 4;
constexpr uint64_t kBiosAreaAddress = 0xF0000;
constexpr size_t kBiosAreaSize = 64 * 1024;

uint16_t Le16(const uint8_t* p) { return GetLe16(p); }
uint32_t Le32(const uint8_t* p) { return GetLe32(p); }
// 0x11223344 becomes 0x44332211.
uint32_t Reversed(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
}

// The buffer serves as a packed array of pointers, so the number of entries is length divided by
// the size of a pointer. The structures themselves are not copied.
void AppendPointer(ByteBuffer& list, const void* p) {
  list.Reserve(list.length + sizeof p);
  std::memcpy(list.data + list.length, &p, sizeof p);
  list.length += sizeof p;
}

}  // namespace

const quill::FixedHostPath SmbiosTable::kImagePath("/vmfs/devices/char/mem/smbios");

bool ReadPhysicalMemory(uint64_t, void*, size_t) { return false; }

SmbiosTable::SmbiosTable(bool loadNow) {
  if (loadNow) Load();
}

SmbiosTable::~SmbiosTable() {
  FreeMemory(m_table);
  FreeMemory(m_index);
}

SmbiosTable& SmbiosTable::Global() {
  // Built on the first call and left unloaded; the first search reads the image.
  static SmbiosTable table(false);
  return table;
}

bool SmbiosTable::Load() {
  // A loaded table is never read again, which keeps the pointers handed out valid. A failed load
  // leaves the count at 0, so the next call tries again.
  if (m_count != 0) return true;
  ReadImage();
  BuildIndex();
  return m_count != 0;
}

bool SmbiosTable::EnsureLoaded() { return m_count != 0 || Load(); }

void SmbiosTable::ReadImage() {
  FreeMemory(m_table);
  m_table = nullptr;
  m_length = 0;
  // 1. The image file: everything after the entry point is the table.
  const tarnsrv::FileHandle file = tarnsrv::OpenFile(kImagePath.path().c_str(), "rb");
  if (file) {
    struct stat st;
    if (::fstat(::fileno(file.get()), &st) != 0) return;
    const long size = static_cast<long>(st.st_size);
    // At least one byte must follow the entry point. An image that opens but fails a check ends
    // the load here, without trying the BIOS area.
    if (size <= kEntryPointSize || size > kMaxImageSize) return;
    const size_t tableSize = static_cast<size_t>(size - kEntryPointSize);
    uint8_t* table = static_cast<uint8_t*>(AllocateMemory(tableSize));
    // A short read discards the whole buffer, so a partly filled table is never indexed.
    if (std::fseek(file.get(), kEntryPointSize, SEEK_SET) != 0 ||
        std::fread(table, 1, tableSize, file.get()) != tableSize) {
      FreeMemory(table);
      return;
    }
    m_table = table;
    m_length = static_cast<int32_t>(tableSize);
    return;
  }
  // 2. The BIOS area's entry point, then the table it names. Physical memory cannot
  //    be read here, so this finds nothing; it stays for platforms that can.
  uint8_t* area = static_cast<uint8_t*>(AllocateMemory(kBiosAreaSize));
  if (ReadPhysicalMemory(kBiosAreaAddress, area, kBiosAreaSize)) {
    // The bound of 32 bytes keeps both anchors and the length and address fields, up to byte 27,
    // inside the area.
    for (size_t at = 0; at + 32 <= kBiosAreaSize; ++at) {
      const uint8_t* anchor = area + at;
      if (std::memcmp(anchor, "_SM_", 4) != 0 || std::memcmp(anchor + 16, "_DMI_", 5) != 0) continue;
      const uint16_t length = Le16(anchor + 22);
      const uint32_t address = Le32(anchor + 24);
      if (length == 0 || address == 0) break;
      uint8_t* table = static_cast<uint8_t*>(AllocateMemory(length));
      if (ReadPhysicalMemory(address, table, length)) {
        m_table = table;
        m_length = length;
      } else {
        FreeMemory(table);
      }
      break;
    }
  }
  FreeMemory(area);
}

bool SmbiosTable::Fits(const uint8_t* p) const {
  if (!m_table || p < m_table || p >= End()) return false;
  const size_t left = static_cast<size_t>(End() - p);
  // The order matters: p[1] may be read only once four bytes are known to remain. Only the
  // formatted area is covered, so the string scans check against End() themselves.
  return left >= kHeaderSize && p[1] >= kHeaderSize && p[1] <= left;
}

void SmbiosTable::BuildIndex() {
  m_count = 0;
  if (!m_table) return;
  if (!m_index)
    m_index = static_cast<SmbiosStructure*>(AllocateZeroedMemory(kTypeCount, sizeof(SmbiosStructure)));
  for (SmbiosStructure s = Fits(m_table) ? m_table : nullptr; s; s = Next(s)) {
    ++m_count;
    // Only the first structure of a type is indexed; later ones are reached by walking on with
    // Next.
    if (!m_index[s[0]]) m_index[s[0]] = s;
  }
}

SmbiosStructure SmbiosTable::FirstOfType(unsigned type) const {
  if (type >= kTypeCount || !m_table) return nullptr;
  if (m_index) return m_index[type];
  // Without an index the walk starts at the first structure whatever its type, which is one reason
  // the searches compare s[0] themselves.
  return Fits(m_table) ? m_table : nullptr;
}

SmbiosStructure SmbiosTable::Next(SmbiosStructure s) const {
  if (!s || !Fits(s)) return nullptr;
  // The string set ends with two zero bytes in a row; the scan stays inside the table.
  for (const uint8_t* p = s + s[1]; p + 1 < End(); ++p) {
    // A structure without strings also has the two zero bytes, directly after its formatted area:
    // with length 4 they are bytes 4 and 5, and the next structure starts at 6.
    if (p[0] == 0 && p[1] == 0) return Fits(p + 2) ? p + 2 : nullptr;
  }
  return nullptr;
}

const char* SmbiosTable::GetString(SmbiosStructure s, unsigned n) const {
  // String numbers start at 1, and 0 means that the field has no string.
  if (!s || n == 0 || !Fits(s)) return "";
  const uint8_t* p = s + s[1];
  for (unsigned i = 1;; ++i) {
    if (p >= End() || *p == 0) return "";  // the end of the string set
    const void* nul = std::memchr(p, 0, static_cast<size_t>(End() - p));
    // A string without its NUL inside the table is refused, so callers can rely on a terminated
    // text.
    if (!nul) return "";
    if (i == n) return reinterpret_cast<const char*>(p);
    p = static_cast<const uint8_t*>(nul) + 1;
  }
}

SmbiosStructure SmbiosTable::Find(unsigned type, unsigned n) {
  if (!EnsureLoaded()) return nullptr;
  // n counts from 0 among structures of this type. The walk passes over other types in between,
  // since the index knows only the first.
  for (SmbiosStructure s = FirstOfType(type); s; s = Next(s)) {
    if (s[0] != type) continue;
    if (n == 0) return s;
    --n;
  }
  return nullptr;
}

unsigned SmbiosTable::Count(unsigned type) {
  unsigned count = 0;
  if (!EnsureLoaded()) return 0;
  for (SmbiosStructure s = FirstOfType(type); s; s = Next(s))
    if (s[0] == type) ++count;
  return count;
}

SmbiosStructure SmbiosTable::FindByHandle(uint16_t handle) {
  if (!EnsureLoaded()) return nullptr;
  // The index is by type, so a handle needs a walk from the start of the table. Bytes 2 and 3 hold
  // it, low byte first.
  for (SmbiosStructure s = m_table; s; s = Next(s))
    if (Le16(s + 2) == handle) return s;
  return nullptr;
}

ByteBuffer SmbiosTable::ListByType(unsigned type) {
  ByteBuffer list;
  if (!EnsureLoaded()) return list;
  for (SmbiosStructure s = FirstOfType(type); s; s = Next(s))
    if (s[0] == type) AppendPointer(list, s);
  return list;
}

SmbiosStructure SmbiosTable::FindOemRecord(uint16_t kind, unsigned n) {
  if (!EnsureLoaded()) return nullptr;
  for (SmbiosStructure s = FirstOfType(216); s; s = Next(s)) {
    // The kind sits in bytes 4 and 5, so a structure shorter than 6 cannot carry one and is
    // skipped before the read.
    if (s[0] != 216 || s[1] < 6 || Le16(s + 4) != kind) continue;
    if (n == 0) return s;
    --n;
  }
  return nullptr;
}

unsigned SmbiosTable::CountOemRecords(uint16_t kind) {
  unsigned count = 0;
  while (FindOemRecord(kind, count)) ++count;
  // The first n without a match equals the count. Each probe walks again from the first type 216
  // structure.
  return count;
}

ByteBuffer SmbiosTable::ListOemRecords(uint16_t kind) {
  ByteBuffer list;
  for (unsigned i = 0; SmbiosStructure s = FindOemRecord(kind, i); ++i) AppendPointer(list, s);
  return list;
}

const uint8_t* SmbiosTable::FindOemEntry(uint32_t value) {
  if (!EnsureLoaded()) return nullptr;
  for (SmbiosStructure s = FirstOfType(229); s; s = Next(s)) {
    if (s[0] != 229) continue;
    // Entries of 16 bytes follow the header: length 36 gives 2, and a remainder under 16 bytes is
    // ignored. Fits guarantees a length of at least 4, so the subtraction cannot go negative.
    const unsigned entries = (s[1] - kHeaderSize) / 16;
    for (unsigned i = 0; i < entries; ++i) {
      const uint8_t* e = s + kHeaderSize + 16 * i;
      const uint32_t word = Le32(e);
      // The entry matches in either byte order, so callers need not know which one the table uses.
      if (word == value || word == Reversed(value)) return e;
    }
  }
  return nullptr;
}

ByteBuffer SmbiosTable::ListOemEntries() {
  ByteBuffer list;
  if (!EnsureLoaded()) return list;
  for (SmbiosStructure s = FirstOfType(229); s; s = Next(s)) {
    if (s[0] != 229) continue;
    const unsigned entries = (s[1] - kHeaderSize) / 16;
    // The pointers lead to the entries inside the structures, in table order, not to the
    // structures' headers.
    for (unsigned i = 0; i < entries; ++i) AppendPointer(list, s + kHeaderSize + 16 * i);
  }
  return list;
}

}  // namespace tarnsrv
