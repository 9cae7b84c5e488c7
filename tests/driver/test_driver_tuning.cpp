// Every note of every voice on the test bench: the register value the driver
// writes is the one whose frequency is nearest the note's equal-tempered
// frequency (note 69 = 440 Hz), by each chip's own frequency formula, and a
// note beyond a voice's range plays the value at the end of the range.

#include "convert/Tuning.h"
#include "tests/driver/DriverBench.h"
#include "tests/driver/SongFixture.h"
#include "tools/nesbench/NesBench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <functional>
#include <string>
#include <vector>

using namespace drivertest;
using nesbench::NsfBench;

namespace {

constexpr double kCpu = 1789772.7272727; // NTSC: 21.477272 MHz / 12
constexpr double kVrc7Crystal = 3579545.0;
constexpr int kNotes = 120;

double noteHz(int note) { return 261.6255653 * std::pow(2.0, (note - 60) / 12.0); }

struct Voice {
    const char* name;
    uint8_t type, code, chips;
    int lowest, highest;                    // register values the voice can play
    std::function<double(int)> hz;          // frequency of a register value
    std::function<int(const NsfBench&)> read; // the register value after a frame
};

uint8_t at(const NsfBench& b, int address) { return b.lastValue(static_cast<uint16_t>(address)).value_or(0); }

int period11(const NsfBench& b, int low) { return at(b, low) | (at(b, low + 1) & 7) << 8; }
int period12(const NsfBench& b, int low) { return at(b, low) | (at(b, low + 1) & 15) << 8; }

const std::vector<Voice>& voices()
{
    static const std::vector<Voice> v = {
        {"2A03 pulse", kTypePulse, 0, 0, 8, 2047, [](int r) { return kCpu / (16.0 * (r + 1)); },
         [](const NsfBench& b) { return period11(b, 0x4002); }},
        {"triangle", kTypeTri, 2, 0, 0, 2047, [](int r) { return kCpu / (32.0 * (r + 1)); },
         [](const NsfBench& b) { return period11(b, 0x400A); }},
        {"VRC6 pulse", kTypeVrc6Pulse, 5, kChipVrc6, 0, 4095, [](int r) { return kCpu / (16.0 * (r + 1)); },
         [](const NsfBench& b) { return period12(b, 0x9001); }},
        {"VRC6 saw", kTypeVrc6Saw, 7, kChipVrc6, 0, 4095, [](int r) { return kCpu / (14.0 * (r + 1)); },
         [](const NsfBench& b) { return period12(b, 0xB001); }},
        {"MMC5 pulse", kTypeMmc5, 22, kChipMmc5, 0, 2047, [](int r) { return kCpu / (16.0 * (r + 1)); },
         [](const NsfBench& b) { return period11(b, 0x5002); }},
        {"FME7", kTypeFme7, 24, kChipFme7, 1, 4095, [](int r) { return kCpu / (32.0 * r); },
         [](const NsfBench& b) { return b.ports.fme7[0] | (b.ports.fme7[1] & 15) << 8; }},
        // 8 channels, 16-sample waves: each channel steps every 15 x 8 cycles.
        {"N106", kTypeN106, 8, kChipN106, 1, (1 << 18) - 1,
         [](int f) { return kCpu * f / (15.0 * 8.0 * 65536.0 * 16.0); },
         [](const NsfBench& b) { return b.ports.n106[0x40] | b.ports.n106[0x42] << 8 | (b.ports.n106[0x44] & 3) << 16; }},
        {"FDS", kTypeFds, 27, kChipFds, 1, 4095, [](int f) { return kCpu * f / 4194304.0; },
         [](const NsfBench& b) { return period12(b, 0x4082); }},
        // F-number << block: f = clock / 72 x F-number x 2^block / 2^19.
        {"VRC7", kTypeVrc7, 16, kChipVrc7, 1, 511 << 7, [](int f) { return kVrc7Crystal / 72.0 * f / 524288.0; },
         [](const NsfBench& b) { return (b.ports.vrc7[0x10] | (b.ports.vrc7[0x20] & 1) << 8) << (b.ports.vrc7[0x20] >> 1 & 7); }},
    };
    return v;
}

double cents(double hz, double target) { return 1200.0 * std::log2(hz / target); }

// The value of [lowest, highest] nearest in cents to the note (VRC7: of the
// values an F-number and block can hold).
int nearest(const Voice& v, int note)
{
    const double target = noteHz(note);
    const auto better = [&](int a, int b) { return std::abs(cents(v.hz(a), target)) < std::abs(cents(v.hz(b), target)); };
    int best = v.lowest;
    if (v.type == kTypeVrc7) {
        for (int block = 0; block < 8; ++block)
            for (int f = 1; f < 512; ++f)
                if (better(f << block, best))
                    best = f << block;
        return best;
    }
    // Frequencies are monotonic in the value: the last value on the low side
    // of the note, then its neighbours.
    const bool rising = v.hz(v.highest) > v.hz(v.lowest);
    int lo = v.lowest, hi = v.highest;
    while (lo < hi) {
        const int mid = lo + (hi - lo + 1) / 2;
        if ((v.hz(mid) < target) == rising)
            lo = mid;
        else
            hi = mid - 1;
    }
    best = lo;
    for (int r = std::max(v.lowest, lo - 1); r <= std::min(v.highest, lo + 1); ++r)
        if (better(r, best))
            best = r;
    return best;
}

// One note a frame: notes 0..119 in rows 0..119, one tick a row.
std::vector<int> playNotes(const Voice& v)
{
    Song s;
    s.chips = v.chips;
    s.channelMap[0] = v.code;
    MmlInstrument definition;
    definition.type = v.type;
    Instrument ins;
    ins.type = v.type;
    ins.pitchOffset = computePitchOffset(definition);
    s.instruments = {ins};
    Pattern p{kNotes, {}};
    for (int n = 0; n < kNotes; ++n)
        p.cells.push_back({n, {.note = n, .instrument = 0}});
    s.patterns = {p};
    std::string error;
    std::optional<nesbench::NsfFile> nsf = nesbench::parseNsf(buildNsf({s}), error);
    EXPECT_TRUE(nsf) << error;
    NsfBench bench(nsf ? *nsf : nesbench::NsfFile{});
    EXPECT_TRUE(bench.init(0)) << bench.error;
    std::vector<int> values;
    for (int n = 0; n < kNotes; ++n) {
        EXPECT_TRUE(bench.play(1)) << bench.error;
        values.push_back(v.read(bench));
    }
    return values;
}

}  // namespace

TEST(DriverTuning, EveryNoteOfEveryVoiceTakesTheNearestRegisterValue)
{
    for (const Voice& v : voices()) {
        const std::vector<int> values = playNotes(v);
        int wrong = 0;
        for (int n = 0; n < kNotes; ++n) {
            const int expected = nearest(v, n);
            const double error = std::abs(cents(v.hz(values[n]), noteHz(n)));
            const double best = std::abs(cents(v.hz(expected), noteHz(n)));
            // The table holds one value per note for all octaves: where the
            // octaves would want different ones a low note, many values
            // from its neighbours, may take the next value, a fraction of a
            // cent further off. The N106 frequency has 18 bits, the table 15:
            // from 2^15 up not all its low bits are held.
            const int slack = v.type == kTypeN106 ? std::max(1, expected >> 14) : 1;
            if (values[n] != expected && (error > best + 0.5 || std::abs(values[n] - expected) > slack) &&
                wrong++ < 5)
                ADD_FAILURE() << v.name << " note " << n << ": " << values[n] << " (" << error
                              << " cents off), nearest " << expected << " (" << best << " cents off)";
            if (n > 0 && values[n] != values[n - 1] && (values[n] > values[n - 1]) != (v.hz(2) > v.hz(1)))
                ADD_FAILURE() << v.name << " note " << n << " wraps: " << values[n - 1] << " -> " << values[n];
        }
        EXPECT_EQ(wrong, 0) << v.name;
    }
}

// The DPCM rate index of a note is the rate nearest to it, a sample playing
// at 8372 Hz on note 60.
TEST(DriverTuning, DpcmTakesTheNearestRate)
{
    const int rates[16] = {428, 380, 340, 320, 286, 254, 226, 214, 190, 160, 142, 128, 106, 84, 72, 54};
    Voice dpcm{"DPCM", kTypeDpcm, 4, 0, 0, 15, {}, [](const NsfBench& b) { return at(b, 0x4010) & 15; }};
    const std::vector<int> values = playNotes(dpcm);
    for (int n = 0; n < kNotes; ++n) {
        int best = 0;
        for (int r = 0; r < 16; ++r)
            if (std::abs(12.0 * std::log2(kCpu / rates[r] / 8372.0) + 60 - n) <
                std::abs(12.0 * std::log2(kCpu / rates[best] / 8372.0) + 60 - n))
                best = r;
        EXPECT_EQ(values[n], best) << "note " << n;
    }
}
