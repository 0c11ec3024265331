// The controller's virtual network interface as the SMBIOS management controller host
// interface record (type 42) describes it: its Redfish service address and port, and
// whether that address answers.
#pragma once

#include <cstdint>

#include "support/charstring.h"

namespace tarnsrv {
class SmbiosTable;
}

namespace Mira {  // NOLINT(readability-identifier-naming)

class VNIC {  // NOLINT(readability-identifier-naming)
 public:
  // True when a usable record is known or is found now.
  static bool Exists();
  // The service port when the interface exists, else 443.
  static int GetPort();
  // "a.b.c.d" for IPv4 (the IPv6 text, or "[0::0]" when it cannot be formatted);
  // empty without the interface.
  static tarnsrv::CharString GetAddress();
  static tarnsrv::CharString GetHostAddress();
  static tarnsrv::CharString GetHostName();
  // Runs the lookup and answers an empty text.
  static tarnsrv::CharString GetDescription();
  // Whether the service address accepts a TCP connection; tested once per process
  // unless forced.
  static bool ReadyToUse(bool force);
  // -33 without the interface, 0 when it is ready to use, -4 otherwise.
  static int Check();

  // Tests: the table to search (null: the process-wide one); forgets what was found.
  static void UseTable(tarnsrv::SmbiosTable* table);
};

}  // namespace Mira
