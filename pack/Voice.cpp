#include "pack/Voice.h"

#include <algorithm>
#include <cmath>

namespace Packify {

void Voice::reset()
{
    duty = 0;
    phase = 0.0;
    baseStep = 0.0;
    pitchOffset = 0.0;
    step = 0.0;
    pitchChanged = true;
    dutyChanged = true;
    ended = false;
    ready = true;
}

void Voice::setRate(double newRate) { rate = newRate; }

void Voice::setNote(double newNote)
{
    note = newNote;
    baseStep = std::pow(2.0, (note - 60.0) / 12.0) * 261.625 / rate;
    step = baseStep;
    pitchOffset = 0.0;
}

double Voice::stepAt(double offset) const
{
    const double held = std::isfinite(offset) ? std::clamp(offset, -kMaxPitchOffset, kMaxPitchOffset) : 0.0;
    return baseStep * std::pow(2.0, held / 12.0);
}

void Voice::setPitchOffset(double offset)
{
    pitchOffset = offset;
    step = stepAt(offset);
}

void Voice::markLoop() { loopPhase = phase; }

bool Voice::atLoop() const { return std::fabs(phase - loopPhase) < 0.001; }

void Voice::advancePhase()
{
    phase += step;
    phase -= std::floor(phase);
}

int16_t toOutputValue(double x)
{
    const double v = std::floor(x + 0.5);
    if (v >= 32767.0)
        return 32767;
    if (v <= -32768.0)
        return -32768;
    return static_cast<int16_t>(v);
}

} // namespace Packify
