#include "pack/V_VRC6.h"

namespace Packify {

namespace {

constexpr double kPulseLevel = 0.25;
constexpr double kSawSpan = 0.984375; // the ramp stops one step short of the top

} // namespace

int16_t V_VRC6Pulse::render()
{
    const double threshold = (duty + 1) / 16.0;
    const double level = phase < threshold ? -kPulseLevel : kPulseLevel;
    const int16_t value = toOutputValue(level * 32767.0 * volume * 0.0625);
    advancePhase();
    return value;
}

int16_t V_VRC6Saw::render()
{
    const double level = phase * kSawSpan - 0.5;
    const int16_t value = toOutputValue(level * 0.5 * 2.0 * 32767.0 * volume * 0.0625);
    advancePhase();
    return value;
}

} // namespace Packify
