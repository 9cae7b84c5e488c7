// The frame output on the test bench: what every sound source's registers
// hold frame by frame, replayed from the register log (the select/data ports
// of VRC7, FME7 and N106 included).

#include "tests/driver/DriverBench.h"
#include "tests/driver/SongFixture.h"
#include "render/NesBench.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <set>
#include <ostream>
#include <string>
#include <vector>

using namespace drivertest;
using nesbench::NsfBench;

namespace {

constexpr uint8_t kVrc6 = 0x01, kVrc7 = 0x02, kFds = 0x04, kMmc5 = 0x08, kN106 = 0x10, kFme7 = 0x20;
constexpr int kG = 7, kQ = 17;

// Register keys: memory-mapped registers by address, the registers behind
// the ports from these bases on.
constexpr int kVrc7Reg = 0x10000, kFme7Reg = 0x20000, kN106Reg = 0x30000;

using Registers = std::map<int, int>;

// Replays the register log: the registers as each play call left them, and
// the registers each call wrote, in order.
struct Replay {
    std::vector<Registers> after;
    std::vector<std::vector<int>> written;
};

Replay replay(const NsfBench& bench, int frames)
{
    Replay r;
    Registers regs;
    int vrc7Select = 0, fme7Select = 0, n106Address = 0;
    size_t next = 0;
    for (int frame = nesbench::kInitFrame; frame < frames; ++frame) {
        std::vector<int> written;
        for (; next < bench.soundWrites.size() && bench.soundWrites[next].frame == frame; ++next) {
            const auto& w = bench.soundWrites[next];
            int key = w.address;
            switch (w.address) {
            case 0x9010: vrc7Select = w.value & 63; continue;
            case 0xC000: fme7Select = w.value & 15; continue;
            case 0xF800: n106Address = w.value; continue;
            case 0x9030: key = kVrc7Reg + vrc7Select; break;
            case 0xE000: key = kFme7Reg + fme7Select; break;
            case 0x4800:
                key = kN106Reg + (n106Address & 0x7F);
                if (n106Address & 0x80)
                    n106Address = 0x80 | ((n106Address + 1) & 0x7F);
                break;
            }
            regs[key] = w.value;
            written.push_back(key);
        }
        if (frame >= 0) {
            r.after.push_back(regs);
            r.written.push_back(written);
        }
    }
    return r;
}

Instrument plain(uint8_t type = 0)
{
    Instrument ins;
    ins.type = type;
    ins.modDelay = 0;  // no instrument vibrato within a test
    return ins;
}

Song oneSource(uint8_t code, uint8_t chips, Instrument ins, std::vector<std::pair<int, Cell>> cells, uint8_t speed = 1)
{
    Song s;
    s.chips = chips;
    s.speed = speed;
    s.channelMap[0] = code;
    s.instruments = {ins};
    s.patterns = {Pattern{64, std::move(cells)}};
    return s;
}

// The FME7 period and the N106 frequency of a pitch on the smooth
// equal-tempered curve, at the driver's resolution of 1/32 semitone, within
// the registers' range.
double fme7Period(int pitch) { return std::min(4095.0, 4095.75 * std::exp2(-(pitch & ~1) / 768.0)); }
double n106Frequency(int pitch) { return std::min(262143.0, 8.0 * 16383.0 / 32768.0 * std::exp2((pitch & ~1) / 768.0)); }

// Within 6 cents (the table's entries that hold exact notes) or one step.
bool nearValue(int value, double ideal) { return std::abs(value - ideal) <= 1.0 + ideal * 0.0035; }

}  // namespace

// A retrigger without a pitch change (Q) restarts the source, and at the end
// of its frame every register holds what it held before.
struct RetriggerCase {
    const char* name;
    uint8_t code, chips, type;
    std::vector<uint8_t> duty;
};

void PrintTo(const RetriggerCase& c, std::ostream* os) { *os << c.name; }

class DriverOutputRetrigger : public testing::TestWithParam<RetriggerCase> {};

TEST_P(DriverOutputRetrigger, LeavesTheSourceSounding)
{
    const RetriggerCase& c = GetParam();
    Instrument ins = plain(c.type);
    ins.dutyEnvelope = c.duty;
    if (c.type == 11)
        ins.fdsWave.assign(64, 40);
    if (c.type == 3)
        ins.typeBlock = {5, 0x92, 0x01, 0x00};
    // Q02 at speed 4: the retrigger comes on tick 2.
    const Cell note{.note = 60, .instrument = 0, .command = kQ, .parameter = 0x02};
    NsfBench bench = playSong(oneSource(c.code, c.chips, ins, {{0, note}}, 4), 3);
    const Replay r = replay(bench, 3);
    EXPECT_GT(r.written[2].size(), r.written[1].size()) << "no retrigger";
    EXPECT_EQ(r.after[2], r.after[1]);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, DriverOutputRetrigger,
    testing::Values(RetriggerCase{"Pulse", 0, 0, 0, {}}, RetriggerCase{"Triangle", 2, 0, 1, {}},
                    RetriggerCase{"Noise", 3, 0, 2, {}}, RetriggerCase{"Dpcm", 4, 0, 3, {}},
                    RetriggerCase{"Vrc6Pulse", 5, kVrc6, 4, {0x70, 255, 1}}, RetriggerCase{"Vrc6Saw", 7, kVrc6, 5, {}},
                    RetriggerCase{"N106", 9, kN106, 6, {}}, RetriggerCase{"Vrc7", 18, kVrc7, 7, {0x30, 255, 1}},
                    RetriggerCase{"Mmc5", 22, kMmc5, 9, {}}, RetriggerCase{"Fme7", 25, kFme7, 10, {}},
                    RetriggerCase{"Fds", 27, kFds, 11, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The N106 keeps its wave position in the phase registers: they are written
// on a retrigger only, the frequency, wave and volume registers every frame.
TEST(DriverOutputN106, PhaseRegistersOnlyOnARetrigger)
{
    for (const int n : {0, 7}) {
        const Song s =
            oneSource(uint8_t(8 + n), kN106, plain(6), {{0, {.note = 60, .instrument = 0}}, {2, {.note = 62}}});
        const Replay r = replay(playSong(s, 4), 4);
        const int base = kN106Reg + 0x40 + 8 * n;
        const std::vector<int> start{base + 7, base,     base + 1, base + 2, base + 3,
                                     base + 4, base + 5, base + 6, base + 7};
        const std::vector<int> steady{base, base + 2, base + 4, base + 6, base + 7};
        EXPECT_EQ(r.written, (std::vector<std::vector<int>>{start, steady, start, steady})) << n;
        EXPECT_EQ(r.after[3].at(base + 1), r.after[3].at(base));  // the phase as the note started it
    }
}

// Pitch to register values over the whole range, through the FME7 (the
// whole period) and the N106 (the whole 18-bit frequency): notes 0..119 with
// pitch offsets that give every even pitch from 0 to 12350 follow the
// equal-tempered curve, the N106 held at its highest frequency from pitch
// 12288 on instead of falling an octave.
TEST(DriverOutputPitch, PeriodAndFrequencyFollowTheTable)
{
    constexpr int kNotes = 120;
    for (const int first : {0, 4672})
        for (int offset = first; offset < first + 64; offset += 2) {
            Song s;
            s.chips = kFme7 | kN106;
            s.channelCount = 2;
            s.channelMap[0] = 24;
            s.channelMap[1] = 8;
            Instrument ins = plain();
            ins.pitchOffset = int16_t(offset);
            s.instruments = {ins};
            Pattern p{kNotes, {}};
            for (int note = 0; note < kNotes; ++note)
                for (int channel : {0, 1})
                    p.cells.push_back({note, {.channel = channel, .note = note, .instrument = 0}});
            s.patterns = {p};
            const Replay r = replay(playSong(s, kNotes), kNotes);
            for (int note = 0; note < kNotes; ++note) {
                const int pitch = note * 64 + offset;
                const Registers& regs = r.after[size_t(note)];
                EXPECT_PRED2(nearValue, regs.at(kFme7Reg) | regs.at(kFme7Reg + 1) << 8, fme7Period(pitch)) << pitch;
                const int f =
                    regs.at(kN106Reg + 0x40) | regs.at(kN106Reg + 0x42) << 8 | (regs.at(kN106Reg + 0x44) & 3) << 16;
                EXPECT_PRED2(nearValue, f, n106Frequency(pitch)) << pitch;
            }
        }
}

// An unknown instrument (a number past the song's instruments) plays
// silence and has no vibrato, its delay over at once as for a definition
// without one: an instrument with vibrato given after its note, without a
// note of its own, swings from its row on, not 256 frames after the note.
TEST(DriverOutputVibrato, InstrumentAfterAnUnknownOneSwingsAtOnce)
{
    Instrument wobble = plain();
    wobble.modDelay = 1, wobble.modSweep = 1, wobble.modDepth = 4, wobble.modRate = 8;
    Song s = oneSource(0, 0, wobble, {{0, {.note = 24, .instrument = 5}}, {12, {.instrument = 0}}});
    constexpr int kFrames = 24;
    const NsfBench bench = playSong(s, kFrames);
    std::set<int> periods;
    for (int f = 12; f < kFrames; ++f)
        periods.insert(timerPeriod(bench, f));
    EXPECT_GE(periods.size(), 3u);
}

// The pitch registers hold the pitch's value whatever the volume does: a
// volume envelope stepping on every frame (the sources written on a volume
// change, the VRC7's silent frames among them) gives the same periods and
// frequencies on every sounding frame as a steady volume, through a slide
// up in silent frames, and a slide back to the note's pitch.
struct StillPitchCase {
    const char* name;
    uint8_t code, chips, type;
    int16_t offset;         // the type's pitch offset
    std::vector<int> keys;  // the pitch registers
    int mask;               // their pitch bits (the VRC7's key bit left out)
};

void PrintTo(const StillPitchCase& c, std::ostream* os) { *os << c.name; }

class DriverOutputStillPitch : public testing::TestWithParam<StillPitchCase> {};

TEST_P(DriverOutputStillPitch, KeepsItsValueWhileTheVolumeMoves)
{
    const StillPitchCase& c = GetParam();
    constexpr int kFrames = 24;
    constexpr int kCycle[6] = {15, 8, 0, 0, 4, 15};  // the envelope's levels, a node a frame
    Instrument steady = plain(c.type);
    steady.pitchOffset = c.offset;
    Instrument moving = steady;
    moving.volumeEnvelope = {0x00, 0xE0, 0xF0, 0xF0, 0xD0, 0x00, 255, 1};  // the levels' nodes
    // Speed 3: up 50 units on the ticks of row 2 (frames 7 and 8), down again on row 5's.
    const std::vector<std::pair<int, Cell>> cells{{0, {.note = 60, .instrument = 0}},
                                                  {2, {.command = 43, .parameter = 200}},
                                                  {5, {.command = 42, .parameter = 200}}};
    const Replay a = replay(playSong(oneSource(c.code, c.chips, steady, cells, 3), kFrames), kFrames);
    const Replay b = replay(playSong(oneSource(c.code, c.chips, moving, cells, 3), kFrames), kFrames);
    for (int f = 0; f < kFrames; ++f)
        for (const int key : c.keys)
            if (kCycle[f % 6] != 0) {
                EXPECT_EQ(b.after[size_t(f)].at(key) & c.mask, a.after[size_t(f)].at(key) & c.mask)
                    << "frame " << f << " register " << std::hex << key;
            }
    EXPECT_NE(a.after[9].at(c.keys[0]), a.after[0].at(c.keys[0])) << "no slide";
}

INSTANTIATE_TEST_SUITE_P(Sources, DriverOutputStillPitch,
                         testing::Values(StillPitchCase{"Vrc6", 5, kVrc6, 4, -1336, {0x9001, 0x9002}, 0xFF},
                                         StillPitchCase{"Vrc7", 17, kVrc7, 7, 5708, {kVrc7Reg + 0x11, kVrc7Reg + 0x21}, 0x0F},
                                         StillPitchCase{"N106", 9, kN106, 6, 5505,
                                                        {kN106Reg + 0x48, kN106Reg + 0x4A, kN106Reg + 0x4C}, 0xFF}),
                         [](const auto& info) { return std::string(info.param.name); });

// An instrument given without a note start (alone, or with a G note) keeps
// the vibrato running; when its depth is below the level reached, the level
// drops to it at once instead of climbing past 15 and wrapping.
TEST(DriverOutputVibrato, NewInstrumentWithLessDepthCutsTheLevel)
{
    Instrument wobble = plain();
    wobble.modDelay = 1, wobble.modSweep = 1, wobble.modDepth = 4, wobble.modRate = 8;
    struct Case {
        const char* name;
        Cell change;
        uint8_t depth;
    };
    for (const Case& c : {Case{"InstrumentAlone", {.instrument = 1}, 0},
                          Case{"PortamentoNote", {.note = 24, .instrument = 1, .command = kG, .parameter = 1}, 0},
                          Case{"LessDepth", {.instrument = 1}, 2}}) {
        Instrument less = wobble;
        less.modDepth = c.depth;
        Song s = oneSource(0, 0, wobble, {{0, {.note = 24, .instrument = 0}}, {12, c.change}});
        s.instruments.push_back(less);
        constexpr int kFrames = 60;
        const NsfBench bench = playSong(s, kFrames);
        // From the change on the pitch swings at most by W(15, depth).
        const int swing = int(std::lround(4.0 * c.depth * std::sin(15 * std::numbers::pi / 32)));
        std::vector<int> beyond;
        for (int f = 12; f < kFrames; ++f) {
            const int p = timerPeriod(bench, f);
            if (p > expectedPeriod(24 * 64 - swing) + 1 || p < expectedPeriod(24 * 64 + swing) - 1)
                beyond.push_back(f);
        }
        EXPECT_EQ(beyond, std::vector<int>{}) << c.name;
    }
}
