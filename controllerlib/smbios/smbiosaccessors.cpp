// Named reads of the SMBIOS structures.
#include "smbios/smbiosaccessors.h"

#include <cstring>

#include "support/littleendian.h"

namespace tarnsrv {

namespace {

// The string whose number sits at offset of the first structure of type.
const char* StringAt(SmbiosTable& table, unsigned type, unsigned offset) {
  // Find loads the table on first use, so these reads need no setup call.
  SmbiosStructure s = table.Find(type, 0);
  // Byte 1 is the length of the formatted area. Past it lie the strings, so an offset beyond that
  // length would take text for a field. A type 1 structure of length 25, for example, has no byte
  // 25 and hence no SKU number.
  if (!s || s[1] <= offset) return "";
  // The byte is a string number, not a position. The result points into the table or at an empty
  // literal, so callers must not free it or use it after the table is destroyed.
  return table.GetString(s, s[offset]);
}

// The same read for a structure the caller has already found, such as one of several type 216
// records.
const char* StringOf(SmbiosTable& table, SmbiosStructure s, unsigned offset) {
  if (!s || s[1] <= offset) return "";
  return table.GetString(s, s[offset]);
}

uint8_t ByteAt(SmbiosTable& table, unsigned type, unsigned offset) {
  SmbiosStructure s = table.Find(type, 0);
  // A stored 0 and a missing byte look the same to the caller.
  return (s && s[1] > offset) ? s[offset] : 0;
}

uint16_t Le16(const uint8_t* p) { return GetLe16(p); }
// The type 216 records keep their numbers high byte first: bytes 12 34 (hex) give 0x1234 here and
// 0x3412 through Le16.
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

constexpr unsigned kTpmType = 224;
constexpr unsigned kTpmByte = 4;

}  // namespace

bool IsTpmPresent() { return IsTpmPresent(SmbiosTable::Global()); }
// The byte is read only when the structure holds it.
bool IsTpmPresent(SmbiosTable& table) { return (ByteAt(table, kTpmType, kTpmByte) & 0x01) != 0; }
bool IsTpmEnabledOrPresent(SmbiosTable& table) { return (ByteAt(table, kTpmType, kTpmByte) & 0x03) != 0; }

const char* BiosVendor(SmbiosTable& t) { return StringAt(t, 0, 4); }
const char* BiosVersion(SmbiosTable& t) { return StringAt(t, 0, 5); }
const char* BiosReleaseDate(SmbiosTable& t) { return StringAt(t, 0, 8); }
uint8_t BiosMajorRelease(SmbiosTable& t) { return ByteAt(t, 0, 20); }
uint8_t BiosMinorRelease(SmbiosTable& t) { return ByteAt(t, 0, 21); }
uint8_t EmbeddedControllerMajorRelease(SmbiosTable& t) { return ByteAt(t, 0, 22); }
uint8_t EmbeddedControllerMinorRelease(SmbiosTable& t) { return ByteAt(t, 0, 23); }

const char* SystemManufacturer(SmbiosTable& t) { return StringAt(t, 1, 4); }
const char* SystemProductName(SmbiosTable& t) { return StringAt(t, 1, 5); }
const char* SystemVersion(SmbiosTable& t) { return StringAt(t, 1, 6); }
const char* SystemSerialNumber(SmbiosTable& t) { return StringAt(t, 1, 7); }
const char* SystemSkuNumber(SmbiosTable& t) { return StringAt(t, 1, 25); }
const char* SystemFamily(SmbiosTable& t) { return StringAt(t, 1, 26); }
void SystemUuid(SmbiosTable& t, uint8_t uuid[16]) {
  SmbiosStructure s = t.Find(1, 0);
  // The UUID takes bytes 8 to 23, hence the length of 24. The bytes are copied in stored order
  // with no swapping.
  if (s && s[1] >= 24)
    std::memcpy(uuid, s + 8, 16);
  else
    std::memset(uuid, 0, 16);
}

const char* BaseboardManufacturer(SmbiosTable& t) { return StringAt(t, 2, 4); }
const char* BaseboardProduct(SmbiosTable& t) { return StringAt(t, 2, 5); }
const char* BaseboardVersion(SmbiosTable& t) { return StringAt(t, 2, 6); }
const char* BaseboardSerialNumber(SmbiosTable& t) { return StringAt(t, 2, 7); }

const char* ChassisManufacturer(SmbiosTable& t) { return StringAt(t, 3, 4); }
const char* ChassisSerialNumber(SmbiosTable& t) { return StringAt(t, 3, 7); }
const char* ChassisAssetTag(SmbiosTable& t) { return StringAt(t, 3, 8); }

SmbiosStructure Oem193Record(SmbiosTable& t) { return t.Find(193, 0); }
const char* Oem193String7(SmbiosTable& t) { return StringAt(t, 193, 7); }
const char* Oem193String8(SmbiosTable& t) { return StringAt(t, 193, 8); }

const char* Oem195String(SmbiosTable& t) { return StringAt(t, 195, 4); }
uint16_t Oem195Value(SmbiosTable& t) {
  SmbiosStructure s = t.Find(195, 0);
  // The guard names the last byte read: the value covers bytes 5 and 6.
  return (s && s[1] > 6) ? Le16(s + 5) : 0;
}
CharString Oem195ValueText(SmbiosTable& t) {
  const uint16_t v = Oem195Value(t);
  // 0x1A gives "!001A".
  return v ? CharString(CharString::Printf{}, "!%04X", v) : CharString();
}

const char* Oem216Kind8String(SmbiosTable& t, unsigned index) {
  // A type 216 record wins over the type 193 fields even when it is too short, in which case the
  // answer is empty and the fallback is not tried.
  if (SmbiosStructure r = t.FindOemRecord(8, index)) return StringOf(t, r, 6);
  SmbiosStructure s = t.Find(193, 0);
  // The six string numbers sit in bytes 22 to 27, so index 2 reads byte 24; the length test covers
  // the last of them for every index.
  if (index <= 5 && s && s[1] > 27) return t.GetString(s, s[22 + index]);
  return "";
}
uint16_t Oem216Kind8Number(SmbiosTable& t, unsigned index) {
  // The two sources differ in byte order: big-endian in the type 216 record, little-endian in type
  // 193.
  if (SmbiosStructure r = t.FindOemRecord(8, index)) return r[1] > 11 ? Be16(r + 10) : 0;
  SmbiosStructure s = t.Find(193, 0);
  // Index 1 reads bytes 12 and 13 and so needs a length of at least 14.
  if (s && s[1] > 11 + 2 * index) return Le16(s + 10 + 2 * index);
  return 0;
}
const char* Oem216Kind4String(SmbiosTable& t) {
  // The type 193 field is consulted only when no kind 4 record exists.
  if (SmbiosStructure r = t.FindOemRecord(4, 0)) return StringOf(t, r, 7);
  return StringAt(t, 193, 9);
}
CharString Oem216Kind3String(SmbiosTable& t) {
  if (SmbiosStructure r = t.FindOemRecord(3, 0)) return CharString(StringOf(t, r, 7));
  return CharString(StringAt(t, 193, 6));
}
CharString Oem216Kind1Version(SmbiosTable& t) {
  if (SmbiosStructure r = t.FindOemRecord(1, 0)) {
    const char* v = StringOf(t, r, 7);
    // "vX.YZ ..." gives the four characters after the 'v'.
    if (std::strlen(v) >= 6 && v[0] == 'v' && v[2] == '.' && v[5] == ' ') {
      CharString text;
      text.Assign(v + 1, 4);
      return text;
    }
  }
  SmbiosStructure bios = t.Find(0, 0);
  // A text of another form falls through to the BIOS release bytes. Major 0 and 255 are refused,
  // and 2 with minor 7 gives "2.07".
  if (bios && bios[1] > 21 && bios[20] >= 1 && bios[20] <= 254)
    return CharString(CharString::Printf{}, "%d.%02d", bios[20], bios[21]);
  return CharString();
}
CharString Oem216Kind9Text(SmbiosTable& t) {
  SmbiosStructure r = t.FindOemRecord(9, 0);
  // Four 16-bit words fill bytes 9 to 16, hence the length of 17. This kind has no type 193
  // fallback.
  if (!r || r[1] < 17) return CharString();
  return CharString(CharString::Printf{}, "%04x.%04x.%04x.%04x", Be16(r + 9), Be16(r + 11), Be16(r + 13),
                    Be16(r + 15));
}

uint8_t TpmByte(SmbiosTable& t) { return ByteAt(t, kTpmType, kTpmByte); }
// Bits from 8 up are false without shifting, since a shift by the width of int or more is
// undefined.
bool TpmBit(SmbiosTable& t, unsigned bit) { return bit < 8 && (TpmByte(t) >> bit) & 1; }
// Byte 6 holding 0x23 gives 3; a structure too short for it gives 0.
uint8_t TpmLowNibble(SmbiosTable& t) { return ByteAt(t, kTpmType, 6) & 0x0f; }
bool TpmLowNibbleIsThree(SmbiosTable& t) { return TpmLowNibble(t) == 3; }

}  // namespace tarnsrv
