#include "convert/Tuning.h"

#include <algorithm>
#include <cmath>

namespace {

// 768 x log2(2^(sign x d / 12) x base / divisor), rounded with halves going
// up; held inside the 16-bit range so that an absurd detune cannot wrap.
double tuning(double detune, double sign, double base, double divisor)
{
    const double ratio = std::pow(2.0, sign * detune / 12.0) * base / divisor;
    const double value = std::floor(768.0 * (std::log(ratio) / std::log(2.0)) + 0.5);
    return std::isnan(value) ? 0.0 : std::clamp(value, -32767.0, 32767.0);
}

constexpr double kPeriodDivisor = 32767.0 / 256.0;
constexpr double kFrequencyDivisor = 32767.0 / 2048.0;

} // namespace

int16_t computePitchOffset(const MmlInstrument& instrument)
{
    const double d = instrument.detune;
    double offset = 0.0;
    switch (instrument.type) {
    case kTypePulse:
    case kTypeVrc6Pulse:
    case kTypeMmc5: offset = -tuning(d, -1.0, 426.560591, kPeriodDivisor); break;
    case kTypeTri: offset = -tuning(d, -1.0, 213.749046, kPeriodDivisor); break;
    case kTypeVrc6Saw: offset = -tuning(d, -1.0, 487.640676, kPeriodDivisor); break;
    // The 5B tone counts TP periods (f = CPU / (32 TP), no +1 as on the 2A03
    // timers); half a step more makes the driver's rounded-down period land on
    // the nearest one.
    case kTypeFme7: offset = -tuning(d, -1.0, 214.2803553, kPeriodDivisor); break;
    case kTypeN106: offset = tuning(d, 1.0, 18393.463199, kPeriodDivisor); break;
    case kTypeVrc7:
    case kTypeVrc7Custom: offset = tuning(d, 1.0, 2752.084952, kFrequencyDivisor); break;
    case kTypeFds: offset = tuning(d, 1.0, 613.11544, kFrequencyDivisor); break;
    default: break;
    }
    return static_cast<int16_t>(offset);
}
