// Controller command 80: legacy flash query (the pass string).
// Request 12 bytes, reply buffer 189 bytes, default time-out the channel's receive time-out.
#pragma once

#include "smif/command.h"

namespace SMIF {
namespace CMD {

class LegacyFlash : public FixedCommand<80, 12, 189, 0, true, true> {
 public:
  using FixedCommand::FixedCommand;
};

}  // namespace CMD
}  // namespace SMIF
