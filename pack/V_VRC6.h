#pragma once
// Voices of the VRC6: its two pulse channels (eight duty settings) and its
// sawtooth channel.

#include <cstdint>

#include "pack/Voice.h"

namespace Packify {

// Pulse whose low part lasts (duty + 1) / 16 of the cycle. Without a duty
// envelope (duty 128) the threshold lies past the cycle and the output is a
// constant low level.
class V_VRC6Pulse : public Voice {
public:
    int16_t render() override;
};

// Continuous rising ramp; duty is not used.
class V_VRC6Saw : public Voice {
public:
    int16_t render() override;
};

} // namespace Packify
