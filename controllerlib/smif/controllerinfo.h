// Small queries that ask the management controller about itself: generation, firmware
// version and build date, security state, and the legacy pass string. Each opens its
// own channel for the call when no connection is given.
#pragma once

#include <cstdint>

#include "smif/connection.h"
#include "support/charstring.h"

namespace Mira {

using tarnsrv::CharString;

// Version record filled by the second form of GetFirmwareVersion.
struct FirmwareVersion {
  int32_t generation;
  int32_t major;
  int32_t minor;
  int32_t year;
  int32_t month;
  int32_t day;
};

// 0 when the controller could not be asked; 3 for generations 1 to 4.
uint32_t GetSecurityState(SMIF::CONNECTION* connection = nullptr);
// "Mira %d version %d.%02d%s"; empty when the controller could not be asked.
CharString GetFirmwareVersionString(SMIF::CONNECTION* connection = nullptr);
bool GetFirmwareVersion(SMIF::CONNECTION* connection, int32_t* major, int32_t* minor, int32_t* generation,
                        int32_t* buildWord);
bool GetFirmwareVersion(SMIF::CONNECTION* connection, FirmwareVersion* version);
// Generation in bits 24-31, major 16-23, minor 8-15; 0 on failure.
uint32_t GetFirmwareVersionWord(SMIF::CONNECTION* connection = nullptr);
// The generation, asked once per process and then cached; 0 when it cannot be asked.
int32_t GetCachedGeneration(SMIF::CONNECTION* connection = nullptr);
CharString GetPassString(SMIF::CONNECTION* connection = nullptr);

}  // namespace Mira
