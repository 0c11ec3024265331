// Controller command 292: channel probe.
// Request 8 bytes, reply buffer 24 bytes, default time-out the channel's receive time-out.
#pragma once

#include "smif/command.h"

namespace SMIF {
namespace CMD {

class GetWicketInfo : public FixedCommand<292, 8, 24, 0, true, true> {
 public:
  using FixedCommand::FixedCommand;
};

}  // namespace CMD
}  // namespace SMIF
