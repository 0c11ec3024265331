// Old names of the simulator fixture, kept as thin adapters while suites move to
// SimulatorFixture and SimulatorSession (simulatorfixture.h, simulatorsession.h).
#pragma once

#include <string>
#include <vector>

#include "simulatorfixture.h"
#include "simulatorsession.h"

namespace quilltest {

// A SimulatorSession with a SMIF connection, started at construction.
class MiraSimHarness : public SimulatorSession {
 public:
  explicit MiraSimHarness(std::vector<std::string> settings = {}, bool openConnection = true)
      : SimulatorSession(Options(std::move(settings), openConnection)) {
    start();
  }

 private:
  static SimulatorOptions Options(std::vector<std::string> settings, bool openConnection) {
    SimulatorOptions o;
    o.settings = std::move(settings);
    o.initializeChannel = true;
    o.openConnection = openConnection;
    return o;
  }
};

// SimulatorFixture with a SMIF connection and the suite's extra settings.
class MiraSimCase : public SimulatorFixture {
 protected:
  virtual std::vector<std::string> simulatorSettings() const { return {}; }
  SimulatorOptions simulatorOptions() const override {
    SimulatorOptions o;
    o.settings = simulatorSettings();
    o.openConnection = true;
    return o;
  }
};

}  // namespace quilltest
