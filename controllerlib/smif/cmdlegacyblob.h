// Controller command 264: key listing of a BLOB store namespace.
// Request 80 bytes, reply buffer 4096 bytes, default time-out 30 s.
#pragma once

#include "smif/command.h"

namespace SMIF {
namespace CMD {

class LegacyBLOB : public FixedCommand<264, 80, 4096, 30000, true, true> {
 public:
  using FixedCommand::FixedCommand;
};

}  // namespace CMD
}  // namespace SMIF
