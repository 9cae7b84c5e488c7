#include "pack/V_FDS.h"

#include <cmath>

namespace Packify {

int16_t V_FDS::render()
{
    const int index = static_cast<int>(std::floor(phase * 64.0)) & 63;
    const double level = wave[static_cast<size_t>(index)] * 0.015625 - 0.5;
    const int16_t value = toOutputValue(level * volume * 0.0625 * 32767.0 * 0.5 * 2.0);
    advancePhase();
    return value;
}

} // namespace Packify
