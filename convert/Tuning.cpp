#include "convert/Tuning.h"

#include <algorithm>
#include <cmath>

#include "driver/ChipTuning.h"

int16_t computePitchOffset(const MmlInstrument& instrument)
{
    using chiptuning::Family;
    Family family;
    int octaves = 0; // the triangle and the FME7 count half as fast as a pulse
    switch (instrument.type) {
    case kTypePulse:
    case kTypeVrc6Pulse:
    case kTypeMmc5: family = Family::Pulse; break;
    case kTypeTri:
    case kTypeFme7: family = Family::Pulse, octaves = 1; break;
    case kTypeVrc6Saw: family = Family::Saw; break;
    case kTypeN106: family = Family::N106; break;
    case kTypeVrc7:
    case kTypeVrc7Custom: family = Family::Vrc7; break;
    case kTypeFds: family = Family::Fds; break;
    default: return 0;
    }
    // The detune in 1/64 semitones, halves going up; held inside the 16-bit
    // range so that an absurd detune cannot wrap.
    const double detune = std::floor(64.0 * instrument.detune + 0.5);
    const double offset = chiptuning::tuningOf(family).offset + 768.0 * octaves + (std::isnan(detune) ? 0.0 : detune);
    return static_cast<int16_t>(std::clamp(offset, -32767.0, 32767.0));
}
