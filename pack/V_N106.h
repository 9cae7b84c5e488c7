#pragma once
// Voice of an N106 wave channel: a 16-entry wave read from the 128-entry
// wave memory (4-bit values) at the offset the duty envelope gives.

#include <array>
#include <cstdint>

#include "pack/Voice.h"

namespace Packify {

class V_N106 : public Voice {
public:
    explicit V_N106(const std::array<uint8_t, 128>& waveMemory) : wave(waveMemory) {}

    // The wave starts at entry duty; without a duty envelope (or with an offset
    // outside the memory) it starts at entry 0. Reads past entry 127 wrap to 0.
    int16_t render() override;

    const std::array<uint8_t, 128>& wave;
};

} // namespace Packify
