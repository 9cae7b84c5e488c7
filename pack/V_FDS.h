#pragma once
// Voice of the FDS wave channel: one cycle of 64 six-bit wave entries.

#include <array>
#include <cstdint>

#include "pack/Voice.h"

namespace Packify {

class V_FDS : public Voice {
public:
    explicit V_FDS(const std::array<uint8_t, 64>& waveTable) : wave(waveTable) {}

    // duty is not used.
    int16_t render() override;

    const std::array<uint8_t, 64>& wave;
};

} // namespace Packify
