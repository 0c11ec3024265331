// The fixed texts of the channel key derivation, which host and controller must share.
// Constants only; the controller simulator keeps its own copy, so every negotiation
// checks the two against each other.
#pragma once

namespace tarnsrv {
namespace crypto {

// 8-byte label and 14-byte context (naming the controller product) of the derivation block.
constexpr unsigned char kChannelKdfLabel[8] = {'H', 'C', 'H', 'A', 'N', 'K', 'E', 'Y'};
constexpr unsigned char kChannelKdfContext[14] = {'M', 'i', 'r', 'a', 'C', 'o', 'n',
                                                  't', 'r', 'o', 'l', 'l', 'e', 'r'};
// The derivation's output length in bits, as written into the block.
constexpr unsigned kChannelKdfOutputBits = 512;

}  // namespace crypto
}  // namespace tarnsrv
