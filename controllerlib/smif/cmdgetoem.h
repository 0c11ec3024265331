// Controller command 297: file transfer from the controller's component repository.
// Request 152 bytes, reply buffer 2088 bytes, default time-out the channel's receive time-out.
#pragma once

#include "smif/command.h"

namespace SMIF {
namespace CMD {

class GetOEM : public FixedCommand<297, 152, 2088, 0, true, false> {
 public:
  using FixedCommand::FixedCommand;
};

}  // namespace CMD
}  // namespace SMIF
