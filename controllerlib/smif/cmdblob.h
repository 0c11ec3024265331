// Controller command 284: BLOB store command (create, write, information, read, delete, finalize, Redfish
// request). Request 4016 bytes, reply buffer 4096 bytes, default time-out 30 s.
#pragma once

#include "smif/command.h"

namespace SMIF {
namespace CMD {

class BLOB : public FixedCommand<284, 4016, 4096, 30000, true, true> {
 public:
  using FixedCommand::FixedCommand;
};

}  // namespace CMD
}  // namespace SMIF
