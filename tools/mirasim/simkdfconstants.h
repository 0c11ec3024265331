// The fixed texts of the controller's channel key derivation, as the controller holds
// them: written out here, apart from the host's, so a slip on either side fails the
// negotiation instead of agreeing with itself.
#pragma once

#include <cstdint>

namespace mirasim {

// 8-byte label and 14-byte context (the controller product's name) of the derivation block.
constexpr uint8_t kKdfLabel[8] = {'H', 'C', 'H', 'A', 'N', 'K', 'E', 'Y'};
constexpr uint8_t kKdfContext[14] = {'M', 'i', 'r', 'a', 'C', 'o', 'n', 't', 'r', 'o', 'l', 'l', 'e', 'r'};
// The derivation's output length in bits, as written into the block.
constexpr unsigned kKdfOutputBits = 512;

}  // namespace mirasim
