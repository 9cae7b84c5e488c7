#include "pack/V_N106.h"

#include <cmath>

namespace Packify {

int16_t V_N106::render()
{
    constexpr int kMemorySize = 128;
    const int start = duty >= 0 && duty < kMemorySize ? duty : 0;
    const int index = (start + static_cast<int>(std::floor(phase * 16.0))) % kMemorySize;
    const double level = wave[static_cast<size_t>(index)] / 15.0 - 0.5;
    const int16_t value = toOutputValue(level * volume * 0.0625 * 32767.0 * 0.25 * 2.0);
    advancePhase();
    return value;
}

} // namespace Packify
