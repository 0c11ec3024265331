// Controller command 2: controller status: firmware version, build date, generation, security state.
// Request 8 bytes, reply buffer 100 bytes, default time-out the channel's receive time-out.
#pragma once

#include "smif/command.h"

namespace SMIF {
namespace CMD {

class GetStatus : public FixedCommand<2, 8, 100, 0, true, true> {
 public:
  using FixedCommand::FixedCommand;
};

}  // namespace CMD
}  // namespace SMIF
