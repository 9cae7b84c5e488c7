#include "convert/AmigaSlides.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "convert/EffectMemory.h"
#include "convert/PatternCells.h"
#include "driver/DriverLayout.h"

namespace {

constexpr int kUnitsPerNote = 64;
constexpr int kUnitsPerOctave = 12 * kUnitsPerNote;
constexpr double kPeriodHz = 1712.0 * 8363.0; // a period times its frequency
constexpr int kMiddleC = 60;         // C-5 plays the C5 speed
constexpr int kLargestUnits = 255;   // a pitch unit command's parameter
constexpr int kDriverStep = patternrecord::kPitchStep;

// The period at `pitch` (units) for a sample of C5 speed `c5`, and back.
double periodOf(double pitch, double c5)
{
    return kPeriodHz / (c5 * std::exp2((pitch - kMiddleC * kUnitsPerNote) / kUnitsPerOctave));
}
double pitchOf(double period, double c5)
{
    return kMiddleC * kUnitsPerNote + kUnitsPerOctave * std::log2(kPeriodHz / (c5 * period));
}

double clampPitch(double p) { return std::clamp(p, 0.0, double(patternrecord::kHighestSlidePitch)); }

// The tracker's pitch after moving the period by `amount` (up: smaller).
double slid(double pitch, double c5, double amount)
{
    return clampPitch(pitchOf(std::max(1.0, periodOf(pitch, c5) - amount), c5));
}

// The whole rate, within [lowest, highest], whose driver's pitch `at(k, r)`
// follows `exact` (ticks 1..n) most closely: the least of the largest
// differences, among the rates about `guess`.
template <class At>
int fit(const std::vector<double>& exact, double guess, int lowest, int highest, At at)
{
    int best = std::clamp(int(std::lround(guess)), lowest, highest);
    double least = 1e18;
    for (int r = std::max(lowest, int(guess) - 3); r <= std::min(highest, int(guess) + 4); ++r) {
        double worst = 0;
        for (size_t k = 1; k <= exact.size(); ++k)
            worst = std::max(worst, std::abs(exact[k - 1] - at(int(k), r)));
        if (worst < least)
            least = worst, best = r;
    }
    return best;
}

// The size of the rate (units a tick) of the line from `from` closest to
// `exact` by least squares.
double leastSquares(int from, const std::vector<double>& exact)
{
    double moved = 0, weight = 0;
    for (size_t k = 1; k <= exact.size(); ++k) {
        moved += double(k) * std::abs(exact[k - 1] - from);
        weight += double(k * k);
    }
    return weight > 0 ? moved / weight : 0;
}

} // namespace

int AmigaSlides::rowTicks(const ItRow& row, std::array<AmigaPitch, kItChannels>& pitch) const
{
    int speed = pitch[0].speed ? pitch[0].speed : initialSpeed_;
    int extra = 0;
    for (const ItCell& c : row) {
        if (c.command == kItCommandA && c.parameter > 0)
            speed = c.parameter;
        if (c.sCommand() == kItFinePatternDelay)
            extra += c.parameter & 0x0F;
    }
    for (AmigaPitch& p : pitch)
        p.speed = static_cast<uint8_t>(speed);
    return speed + extra;
}

void AmigaSlides::lower(DriverCell& cell, int instrument, int ticks, AmigaPitch& p) const
{
    using namespace patternrecord;
    const bool portamento = std::any_of(cell.commands.begin(), cell.commands.end(), [](const DriverCommand& d) {
        return d.command == kItCommandG;
    });
    if (cell.note >= 0 && cell.note < kNoteFade) {
        p.target = cell.note * kUnitsPerNote;
        if (!portamento) {
            p.known = true;
            p.pitch = p.target;
            p.exact = p.target;
            p.c5Speed = std::max(1.0, c5Speed_(instrument, cell.note));
        }
    }
    if (!p.known)
        return;
    const int later = ticks - 1;
    for (DriverCommand& d : cell.commands) {
        const bool up = d.command == kItCommandF;
        const int sign = up ? 1 : -1;
        auto moved = [&](int units) { return int(clampPitch(p.pitch + sign * units)); };
        if ((d.command == kItCommandE || up) && d.parameter >= 0xE0) {
            // Fine (EFx: 4x) and extra fine (EEx: x), once on tick 0.
            const int x = d.parameter & 0x0F;
            p.exact = slid(p.exact, p.c5Speed, sign * (d.parameter >= 0xF0 ? kDriverStep * x : x));
            const int r = std::min(kLargestUnits, int(std::lround(std::abs(p.exact - p.pitch))));
            d = {uint8_t(up ? kFinePitchUp : kFinePitchDown), uint8_t(r)};
            p.pitch = moved(r);
        } else if (d.command == kItCommandE || up) {
            std::vector<double> exact;
            for (int k = 0; k < later; ++k)
                exact.push_back(p.exact = slid(p.exact, p.c5Speed, sign * kDriverStep * d.parameter));
            const double rate = leastSquares(p.pitch, exact);
            // In quarter units with the quarters the channel has left over,
            // or beyond them in the driver's E and F steps.
            const int quarters = p.quarters;
            auto inQuarters = [&](int k, int q) { return double(moved((quarters + k * q) / kQuartersPerUnit)); };
            auto inSteps = [&](int k, int s) { return double(moved(k * s * kDriverStep)); };
            if (rate * kQuartersPerUnit < kLargestUnits + 0.5) {
                const int q = fit(exact, rate * kQuartersPerUnit, 0, kLargestUnits, inQuarters);
                d = {uint8_t(up ? kPitchUp : kPitchDown), uint8_t(q)};
                p.pitch = int(inQuarters(later, q));
                p.quarters = (quarters + later * q) % kQuartersPerUnit;
            } else {
                d.parameter = uint8_t(fit(exact, rate / kDriverStep, 1, kItLargestSlide, inSteps));
                p.pitch = int(inSteps(later, d.parameter));
            }
        } else if (d.command == kItCommandG) {
            const int toward = p.target >= p.pitch ? 1 : -1;
            const int distance = std::abs(p.target - p.pitch);
            const double targetPeriod = periodOf(p.target, p.c5Speed);
            std::vector<double> exact;
            int arrives = 0; // the tick the tracker arrives on, 0: not in the row
            for (int k = 1; k <= later && !arrives; ++k) {
                const double period = periodOf(p.exact, p.c5Speed);
                const double step = kDriverStep * d.parameter;
                const double next = period > targetPeriod ? std::max(targetPeriod, period - step)
                                                          : std::min(targetPeriod, period + step);
                p.exact = next == targetPeriod ? p.target : pitchOf(next, p.c5Speed);
                exact.push_back(p.exact);
                arrives = next == targetPeriod ? k : 0;
            }
            // Arriving on the tracker's tick: (arrives - 1) * r < distance <= arrives * r.
            const int lowest = arrives ? (distance + arrives - 1) / arrives : 0;
            const int highest = arrives > 1 ? (distance - 1) / (arrives - 1) : 255 * kDriverStep;
            auto at = [&](int k, int r) {
                return double(long(k) * r >= distance ? p.target : p.pitch + toward * k * r);
            };
            int r = fit(exact, leastSquares(p.pitch, exact), lowest, std::max(lowest, highest), at);
            if (r <= kLargestUnits) {
                d = {uint8_t(kPortamentoUnits), uint8_t(r)};
            } else {
                d.parameter = uint8_t(std::min(255, (r + kDriverStep - 1) / kDriverStep));
                r = d.parameter * kDriverStep;
            }
            p.pitch = int(at(later, r));
        }
    }
}
