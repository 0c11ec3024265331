// The simulated controller's resources at start: the controller's own (managers,
// virtual media, clock, task queue, providers with the console's entry) and, in the
// start state "registered", the product's provider entry and name spaces as a
// registered product leaves them. "fresh" leaves the product's paths missing (404).
#pragma once

#include <string>

#include "redfishstore.h"

namespace mirasim {

// Resources that already exist (seeded by a test before the start) are kept.
void SeedStartState(RedfishStore& store, const std::string& startState);

}  // namespace mirasim
