// Test commands of the simulator, not of the controller: command 0x0F00 answers with
// the request's own bytes, so tests and benchmarks can exchange packets of any size;
// command 0x0F01 answers with a zeroed reply of the size in the request's u16 at offset
// 8 (8 to 4,096), so a benchmark can exchange the packet sizes of a real command
// without the work behind it.
#include "connection.h"
#include "module.h"
#include "simulator.h"

namespace mirasim {

class EchoModule : public Module {
 public:
  static constexpr uint16_t kCommandEcho = 0x0F00;
  static constexpr uint16_t kCommandSized = 0x0F01;

  std::string name() const override { return "echo"; }
  void attach(Simulator& simulator) override {
    simulator.handle(kCommandEcho,
                     [](Connection&, const Packet& request) { return std::optional<Packet>(request); });
    simulator.handle(kCommandSized, [](Connection&, const Packet& request) {
      size_t size = request.u16(8);
      if (size < kHeaderSize) size = kHeaderSize;
      if (size > kMaxPacket) size = kMaxPacket;
      return std::optional<Packet>(Packet::ReplyTo(request, size));
    });
  }
};

MIRASIM_MODULE(EchoModule);

}  // namespace mirasim
