// The simulated controller's stores behind the channel: the BLOB store (command 284,
// sub-commands 1 to 6), its key listing (264), HTTP over the BLOB store (284,
// sub-command 7) with the Redfish service, and the component repository (297). Their
// state lives under the simulator's state directory, where tests seed and read it.
#include <sys/stat.h>

#include <cstdlib>
#include <memory>

#include "blobstore.h"
#include "connection.h"
#include "httpoverblob.h"
#include "knobfile.h"
#include "redfishservice.h"
#include "repository.h"
#include "securitymodule.h"
#include "simulator.h"

namespace mirasim {

namespace {

constexpr uint16_t kCommandBlob = 284;
constexpr uint16_t kCommandList = 264;
constexpr uint16_t kCommandGetOem = 297;
constexpr uint8_t kSubRedfish = 7;

class ControllerStores : public Module {
 public:
  std::string name() const override { return "stores"; }

  // "stores.start=fresh|registered": the resources the Redfish service starts with.
  // "stores.clock=FACTOR": the controller's clock runs on from its DateTime, FACTOR times
  // as fast as real time (a test clock's scale); without it the clock stands still.
  bool setting(const std::string& key, const std::string& value) override {
    if (key == "clock") {
      char* end = nullptr;
      const double factor = std::strtod(value.c_str(), &end);
      if (value.empty() || *end != '\0' || !(factor > 0)) return false;
      clockFactor_ = factor;
      return true;
    }
    if (key != "start" || (value != "fresh" && value != "registered")) return false;
    start_ = value;
    return true;
  }

  void attach(Simulator& simulator) override {
    const std::string dir = simulator.stateDir();
    ::mkdir(dir.c_str(), 0755);
    knobs_ = std::make_unique<KnobFile>(dir + "/knobs.conf");
    // The core's poll tells the knob file when its directory changed, so serving a request
    // costs no look-up of its own.
    const int watch = knobs_->pollWatchElsewhere();
    if (watch >= 0) simulator.watch(watch, [this] { knobs_->watchReadable(); });
    // The module traces follow the simulator's own "trace" setting.
    auto tracing = [&simulator] { return simulator.tracing(); };
    blobs_ = std::make_unique<BlobStore>(dir + "/blobs", dir + "/blobstore.trace", *knobs_, tracing);
    service_ = std::make_unique<RedfishService>(dir, *knobs_, start_);
    service_->store().setClockFactor(clockFactor_);
    http_ = std::make_unique<HttpOverBlob>(*blobs_, *service_, *knobs_);
    repository_ =
        std::make_unique<Repository>(dir + "/repository", dir + "/repository.trace", *knobs_, tracing);

    // Storing a written piece and reading ahead wait until the reply has gone out.
    auto later = [&simulator](std::function<void()> work) { simulator.afterReply(std::move(work)); };
    blobs_->setAfterReply(later);
    repository_->setAfterReply(later);
    simulator.onSettle([this] { blobs_->settle(); });

    simulator_ = &simulator;
    simulator.handle(
        kCommandBlob, [this](Connection& connection, const Packet& request) -> std::optional<Packet> {
          std::vector<uint8_t> reply;
          if (request.size() > 8 && request.data()[8] == kSubRedfish) {
            http_->handle(request.data(), request.size(), reply, inlineLimit(), channelToken(connection));
            // "http.lost=N": the request is carried out, then the connection dies before
            // the answer leaves (the host cannot tell whether it ran).
            if (knobs_->fire("http.lost")) {
              blobs_->trace("redfish lost");
              connection.close();
              return std::nullopt;
            }
          } else if (!blobs_->handleBlobCommand(request.data(), request.size(), reply))
            return Packet::ErrorReply(request, kErrorUnsupported);
          return Packet(std::move(reply));
        });
    simulator.handle(kCommandList, [this](Connection&, const Packet& request) -> std::optional<Packet> {
      std::vector<uint8_t> reply;
      blobs_->handleListCommand(request.data(), request.size(), reply);
      return Packet(std::move(reply));
    });
    simulator.handle(kCommandGetOem, [this](Connection&, const Packet& request) -> std::optional<Packet> {
      std::vector<uint8_t> reply;
      repository_->handle(request.data(), request.size(), reply);
      return Packet(std::move(reply));
    });
  }

 private:
  // A secured channel seals each reply with a 16-byte tag, so less fits inline.
  size_t inlineLimit() const {
    return simulator_->settings().getInt("generation", 5) >= 5 ? kInlineResponseMax - 16 : kInlineResponseMax;
  }
  // The session of the secured channel the request came on counts as a valid token.
  std::string channelToken(Connection& connection) const {
    auto* security = dynamic_cast<SecurityModule*>(simulator_->module("security"));
    return security ? security->sessionToken(connection) : std::string();
  }

  Simulator* simulator_ = nullptr;
  std::string start_ = "fresh";
  double clockFactor_ = 0;
  std::unique_ptr<KnobFile> knobs_;
  std::unique_ptr<BlobStore> blobs_;
  std::unique_ptr<RedfishService> service_;
  std::unique_ptr<HttpOverBlob> http_;
  std::unique_ptr<Repository> repository_;
};

MIRASIM_MODULE(ControllerStores);

}  // namespace

}  // namespace mirasim
