// Named reads of the SMBIOS structures (BIOS, system, baseboard, chassis and the
// maker's OEM types) and the TPM test, over the process-wide table unless given one.
// A string read answers the empty text and a number 0 when the structure is missing
// or too short.
#pragma once

#include <cstdint>

#include "smbios/smbiostable.h"
#include "support/charstring.h"

namespace tarnsrv {

// The TPM is enabled and present: bit 0 of byte 4 of the first type-224 structure.
bool IsTpmPresent();
bool IsTpmPresent(SmbiosTable& table);
// Bit 0 or bit 1 of that byte.
bool IsTpmEnabledOrPresent(SmbiosTable& table);

// Type 0: BIOS.
const char* BiosVendor(SmbiosTable& table);
const char* BiosVersion(SmbiosTable& table);
const char* BiosReleaseDate(SmbiosTable& table);
uint8_t BiosMajorRelease(SmbiosTable& table);
uint8_t BiosMinorRelease(SmbiosTable& table);
uint8_t EmbeddedControllerMajorRelease(SmbiosTable& table);
uint8_t EmbeddedControllerMinorRelease(SmbiosTable& table);

// Type 1: system.
const char* SystemManufacturer(SmbiosTable& table);
const char* SystemProductName(SmbiosTable& table);
const char* SystemVersion(SmbiosTable& table);
const char* SystemSerialNumber(SmbiosTable& table);
const char* SystemSkuNumber(SmbiosTable& table);
const char* SystemFamily(SmbiosTable& table);
// The 16 UUID bytes, or 16 zero bytes without the structure.
void SystemUuid(SmbiosTable& table, uint8_t uuid[16]);

// Type 2: baseboard.
const char* BaseboardManufacturer(SmbiosTable& table);
const char* BaseboardProduct(SmbiosTable& table);
const char* BaseboardVersion(SmbiosTable& table);
const char* BaseboardSerialNumber(SmbiosTable& table);

// Type 3: chassis.
const char* ChassisManufacturer(SmbiosTable& table);
const char* ChassisSerialNumber(SmbiosTable& table);
const char* ChassisAssetTag(SmbiosTable& table);

// Type 193.
SmbiosStructure Oem193Record(SmbiosTable& table);
const char* Oem193String7(SmbiosTable& table);
const char* Oem193String8(SmbiosTable& table);

// Type 195.
const char* Oem195String(SmbiosTable& table);
uint16_t Oem195Value(SmbiosTable& table);
// "!%04X" of the value; empty when it is 0.
CharString Oem195ValueText(SmbiosTable& table);

// Type 216 records by kind.
const char* Oem216Kind8String(SmbiosTable& table, unsigned index);
uint16_t Oem216Kind8Number(SmbiosTable& table, unsigned index);
const char* Oem216Kind4String(SmbiosTable& table);
CharString Oem216Kind3String(SmbiosTable& table);
CharString Oem216Kind1Version(SmbiosTable& table);
CharString Oem216Kind9Text(SmbiosTable& table);

// Type 224.
uint8_t TpmByte(SmbiosTable& table);
bool TpmBit(SmbiosTable& table, unsigned bit);
uint8_t TpmLowNibble(SmbiosTable& table);
bool TpmLowNibbleIsThree(SmbiosTable& table);

}  // namespace tarnsrv
