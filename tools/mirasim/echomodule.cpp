// A test command of the simulator, not of the controller: command 0x0F00 answers with
// the request's own bytes, so tests and benchmarks can exchange packets of any size.
#include "connection.h"
#include "module.h"
#include "simulator.h"

namespace mirasim {

class EchoModule : public Module {
 public:
  static constexpr uint16_t kCommandEcho = 0x0F00;

  std::string name() const override { return "echo"; }
  void attach(Simulator& simulator) override {
    simulator.handle(kCommandEcho, [](Connection&, const Packet& request) { return std::optional<Packet>(request); });
  }
};

MIRASIM_MODULE(EchoModule);

}  // namespace mirasim
