#include "pack/V_FME7.h"

namespace Packify {

int16_t V_FME7::render()
{
    constexpr double kLevel = 0.25;
    const double level = phase < 0.5 ? -kLevel : kLevel;
    const int16_t value = toOutputValue(volume * 0.0625 * (level * 32767.0));
    advancePhase();
    return value;
}

} // namespace Packify
