// The expansion chips' set-up and sound sources, on the test bench.

#include "tests/driver/DriverBench.h"
#include "tests/driver/SongFixture.h"
#include "render/NesBench.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace drivertest;
using nesbench::NsfBench;

namespace {

using Writes = std::vector<std::pair<int, int>>;  // (address, value)

Writes writesIn(const NsfBench& bench, int frame)
{
    Writes w;
    for (const auto& r : bench.writesInFrame(frame))
        w.push_back({r.address, r.value});
    return w;
}

// One channel mapped to `code`, one instrument, a note in row 0.
Song chipSong(uint8_t code, uint8_t chips, Instrument ins, std::vector<std::pair<int, Cell>> cells = {})
{
    Song s;
    s.chips = chips;
    s.channelMap[0] = code;
    ins.modDelay = 0;
    s.instruments = {ins};
    if (cells.empty())
        cells = {{0, {.note = 60, .instrument = 0}}};
    s.patterns = {Pattern{16, cells}};
    return s;
}

Instrument withDuty(std::vector<uint8_t> duty, uint8_t volume = 64)
{
    Instrument ins;
    ins.volume = volume;
    ins.dutyEnvelope = std::move(duty);
    return ins;
}

constexpr uint8_t kVrc6 = 0x01, kVrc7 = 0x02, kFds = 0x04, kMmc5 = 0x08, kN106 = 0x10, kFme7 = 0x20;

}  // namespace

// Note 60 without pitch offset is P = 3840: X = 16383 / 2^7 = 127.99, the timer
// period 127 (period + 1 = 128), the FME7 period 128; frequency 16.
struct FirstFrameCase {
    const char* name;
    uint8_t code, chips;
    Instrument instrument;
    Writes writes;  // frame 0, in order
};

class DriverChipFirstFrame : public testing::TestWithParam<FirstFrameCase> {};

TEST_P(DriverChipFirstFrame, Writes)
{
    const FirstFrameCase& c = GetParam();
    NsfBench bench = playSong(chipSong(c.code, c.chips, c.instrument), 1);
    EXPECT_EQ(writesIn(bench, 0), c.writes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DriverChipFirstFrame,
    testing::Values(
        // Without a duty envelope D = 128 sets the VRC6 pulse's constant mode.
        FirstFrameCase{"Vrc6Pulse1", 5, kVrc6, withDuty({}),
                       {{0x9002, 0x00}, {0x9000, 0x8F}, {0x9001, 0x7F}, {0x9002, 0x80}}},
        FirstFrameCase{"Vrc6Pulse2Duty", 6, kVrc6, withDuty({0x70, 255, 1}),
                       {{0xA002, 0x00}, {0xA000, 0x7F}, {0xA001, 0x7F}, {0xA002, 0x80}}},
        FirstFrameCase{"Vrc6Saw", 7, kVrc6, withDuty({}, 32),
                       {{0xB002, 0x00}, {0xB000, 22}, {0xB001, 0x7F}, {0xB002, 0x80}}},
        FirstFrameCase{"Mmc5Pulse2", 23, kMmc5, withDuty({}),
                       {{0x5004, 0x00}, {0x5007, 0xF8}, {0x5006, 0x7F}, {0x5004, 0xBF}}},
        FirstFrameCase{"Fme7C", 26, kFme7, withDuty({}, 40),
                       {{0xC000, 10}, {0xE000, 0}, {0xC000, 4}, {0xE000, 0x80}, {0xC000, 5}, {0xE000, 0},
                        {0xC000, 10}, {0xE000, 14}}}, // V 10: 3.5 dB below full, register 14
        FirstFrameCase{"N106Channel2", 10, kN106, withDuty({}),
                       {{0xF800, 0x57}, {0x4800, 0x70}, {0xF800, 0xD0}, {0x4800, 0x80}, {0x4800, 0x80},
                        {0x4800, 0}, {0x4800, 0}, {0x4800, 0xF0}, {0x4800, 0xF0}, {0x4800, 0}, {0x4800, 0x7F}}},
        FirstFrameCase{"N106WaveAddress", 8, kN106, withDuty({32, 255, 1}),
                       {{0xF800, 0x47}, {0x4800, 0x70}, {0xF800, 0xC0}, {0x4800, 0x80}, {0x4800, 0x80},
                        {0x4800, 0}, {0x4800, 0}, {0x4800, 0xF0}, {0x4800, 0xF0}, {0x4800, 32}, {0x4800, 0x7F}}},
        FirstFrameCase{"Vrc7", 17, kVrc7, withDuty({0x30, 255, 1}),
                       {{0x9010, 0x21}, {0x9030, 0}, {0x9010, 0x31}, {0x9030, 0x32}, {0x9010, 0x21},
                        {0x9030, 0x10}, {0x9010, 0x11}, {0x9030, 16}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DriverChips, Vrc7WritesLeaveTheChipItsTime)
{
    // A real VRC7 loses writes that come sooner than 6 cycles after the
    // address or 42 cycles after the data of the previous register. A custom
    // patch, its retrigger and two channels give many writes in a row.
    Instrument custom = withDuty({});
    custom.type = 8;
    Song s = chipSong(16, kVrc7, custom,
                      {{0, {.channel = 0, .note = 60, .instrument = 0}}, {0, {.channel = 1, .note = 64, .instrument = 0}},
                       {1, {.channel = 0, .note = 62}}});
    s.channelCount = 2;
    s.channelMap[1] = 17;
    NsfBench bench = playSong(s, 2);
    const nesbench::RegisterWrite* previous = nullptr;
    int checked = 0;
    for (const auto& w : bench.soundWrites) {
        if (w.address != 0x9010 && w.address != 0x9030)
            continue;
        if (previous && previous->frame == w.frame) {
            const bool select = w.address == 0x9010;
            EXPECT_NE(select, previous->address == 0x9010) << "select and data alternate";
            EXPECT_GE(w.cycle - previous->cycle, select ? 42u : 6u) << std::hex << w.address << " in frame " << w.frame;
            ++checked;
        }
        previous = &w;
    }
    EXPECT_GT(checked, 20);
}

TEST(DriverChips, InitSetsUpTheChipsInUse)
{
    Song s = chipSong(0, kVrc7 | kMmc5 | kN106 | kFme7, withDuty({}));
    for (int i = 0; i < 64; ++i)
        s.n106Wave[size_t(i)] = uint8_t(i * 3);
    NsfBench bench = playSong(s, 0);
    EXPECT_EQ(bench.lastValue(0x5015, nesbench::kInitFrame), 0x03);
    for (int r = 0; r < 14; ++r)
        EXPECT_EQ(bench.ports.fme7[size_t(r)], r == 7 ? 0x38 : 0) << r;
    EXPECT_EQ(bench.lastValue(0xE000, nesbench::kInitFrame), 0x38);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(bench.ports.n106[size_t(i)], uint8_t(i * 3)) << i;
    EXPECT_EQ(bench.ports.n106[0x7F], 0x70);
    std::vector<int> vrc7Registers;
    for (const auto& w : bench.writesTo(0x9010, nesbench::kInitFrame))
        vrc7Registers.push_back(w.value);
    EXPECT_EQ(vrc7Registers, (std::vector<int>{0x25, 0x24, 0x23, 0x22, 0x21, 0x20}));

    // A 2A03-only song touches no expansion register.
    NsfBench plain = playSong(chipSong(0, 0, withDuty({})), 1);
    for (const auto& w : plain.soundWrites)
        EXPECT_LT(w.address, 0x4018) << std::hex << w.address;
}

TEST(DriverChips, Vrc7CustomPatchKeyAndSilence)
{
    Instrument custom = withDuty({0x00, 255, 1});
    custom.type = 8;
    for (int i = 0; i < 8; ++i)
        custom.typeBlock[size_t(i)] = uint8_t(0x10 + i);
    custom.pitchOffset = 5708;
    custom.volumeEnvelope = {0, 255, 1};  // level 15 held: the note off releases the key
    Song s = chipSong(16, kVrc7, custom, {{0, {.note = 60, .instrument = 0}}, {1, {.note = 255}}, {2, {.volume = 0}}});
    NsfBench bench = playSong(s, 3);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(bench.ports.vrc7[size_t(i)], 0x10 + i);
    // Middle C: F-number 345 in block 3 (261.72 Hz; 344 would be 260.96).
    Writes frame0 = writesIn(bench, 0);
    ASSERT_GE(frame0.size(), 6u);
    EXPECT_EQ(Writes(frame0.end() - 6, frame0.end()),
              (Writes{{0x9010, 0x30}, {0x9030, 0x02}, {0x9010, 0x20}, {0x9030, 0x17}, {0x9010, 0x10}, {0x9030, 0x59}}));
    EXPECT_EQ(bench.lastValue(0x9030, 1), 0x59);
    EXPECT_EQ(writesIn(bench, 1)[3], (std::pair<int, int>{0x9030, 0x07}));  // released: key off
    EXPECT_EQ(writesIn(bench, 2), (Writes{{0x9010, 0x10}, {0x9030, 0x00}, {0x9010, 0x20}, {0x9030, 0x10}}));
}

// Without a volume envelope a note off keys the note off at its pitch and
// volume, so that the patch's release plays; a note cut still silences it
// at once.
TEST(DriverChips, Vrc7NoteOffWithoutAVolumeEnvelopeReleasesThePatch)
{
    Instrument plain = withDuty({0x30, 255, 1});
    plain.type = 7;
    plain.pitchOffset = 5708;
    Song s = chipSong(16, kVrc7, plain, {{0, {.note = 60, .instrument = 0}}, {1, {.note = 255}}, {3, {.note = 254}}});
    NsfBench bench = playSong(s, 4);
    const Writes held{{0x9010, 0x30}, {0x9030, 0x32}, {0x9010, 0x20}, {0x9030, 0x17}, {0x9010, 0x10}, {0x9030, 0x59}};
    Writes frame0 = writesIn(bench, 0);
    ASSERT_GE(frame0.size(), held.size());
    EXPECT_EQ(Writes(frame0.end() - 6, frame0.end()), held);
    const Writes released{{0x9010, 0x20}, {0x9030, 0x07}, {0x9010, 0x10}, {0x9030, 0x59}};
    EXPECT_EQ(writesIn(bench, 1), released);
    EXPECT_TRUE(writesIn(bench, 2).empty());  // the same again: nothing to write
    EXPECT_EQ(writesIn(bench, 3), (Writes{{0x9010, 0x10}, {0x9030, 0x00}, {0x9010, 0x20}, {0x9030, 0x10}}));
}

TEST(DriverChips, Vrc7LoadsACustomPatchTheChipDoesNotHold)
{
    // Two channels on patch a, then one changes to b and back: the patch
    // registers are written for the first note of a, for b and for a again.
    Instrument a = withDuty({});
    a.type = 8;
    a.typeBlock = {0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28};
    Instrument b = a;
    b.typeBlock = {0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38};
    b.modDelay = 0;
    Song s = chipSong(16, kVrc7, a,
                      {{0, {.channel = 0, .note = 60, .instrument = 0}}, {0, {.channel = 1, .note = 64, .instrument = 0}},
                       {1, {.channel = 0, .note = 62, .instrument = 0}}, {2, {.channel = 1, .note = 62, .instrument = 1}},
                       {3, {.channel = 0, .note = 60, .instrument = 0}}});
    s.channelCount = 2;
    s.channelMap[1] = 17;
    s.instruments.push_back(b);
    NsfBench bench = playSong(s, 4);
    std::vector<std::pair<int, int>> loads;  // (frame, register 0 value)
    uint8_t select = 0xFF;
    for (const auto& w : bench.soundWrites) {
        if (w.address == 0x9010)
            select = w.value;
        else if (w.address == 0x9030 && select == 0)
            loads.push_back({w.frame, w.value});
    }
    EXPECT_EQ(loads, (std::vector<std::pair<int, int>>{{0, 0x21}, {2, 0x31}, {3, 0x21}}));
    EXPECT_EQ(bench.ports.vrc7[7], 0x28);
}

TEST(DriverChips, FdsLoadsTheWaveOnlyForANewInstrument)
{
    Instrument a;
    a.type = 11;
    a.volumeEnvelope = {0, 255, 1};  // the wave follows the envelope blocks
    for (int i = 0; i < 64; ++i)
        a.fdsWave.push_back(uint8_t(i));
    Instrument b = a;
    for (uint8_t& v : b.fdsWave)
        v = uint8_t(63 - v);
    Song s = chipSong(27, kFds, a,
                      {{0, {.note = 60, .instrument = 0}}, {1, {.note = 62, .instrument = 0}}, {2, {.note = 60, .instrument = 1}}});
    b.modDelay = 0;
    s.instruments.push_back(b);
    NsfBench bench = playSong(s, 3);
    const std::vector<int> waveFrames = [&] {
        std::vector<int> frames;
        for (const auto& w : bench.writesTo(0x4089))
            if (w.value == 0x80)
                frames.push_back(w.frame);
        return frames;
    }();
    EXPECT_EQ(waveFrames, (std::vector<int>{0, 2}));
    EXPECT_EQ(bench.lastValue(0x4040, 0), 0);
    EXPECT_EQ(bench.lastValue(0x407F, 0), 63);
    EXPECT_EQ(bench.lastValue(0x4040, 2), 63);
    Writes frame0 = writesIn(bench, 0);
    EXPECT_EQ(frame0.front(), (std::pair<int, int>{0x4080, 0x80}));
    EXPECT_EQ(Writes(frame0.end() - 3, frame0.end()), (Writes{{0x4082, 16}, {0x4083, 0x40}, {0x4080, 0x9E}}));
}

TEST(DriverChips, Mmc5HighByteOnlyWhenItChanges)
{
    // Notes 60 and 62 share the high byte: the MMC5 pulse (no sweep unit to
    // carry it) writes it for the first note only, the 2A03 pulse on every
    // note start.
    Song s = chipSong(22, kMmc5, withDuty({}), {{0, {.channel = 0, .note = 60, .instrument = 0}},
                                                 {0, {.channel = 1, .note = 60, .instrument = 0}},
                                                 {1, {.channel = 0, .note = 62}},
                                                 {1, {.channel = 1, .note = 62}}});
    s.channelCount = 2;
    s.channelMap[1] = 0;
    NsfBench bench = playSong(s, 2);
    EXPECT_EQ(bench.writesTo(0x5003).size(), 1u);
    EXPECT_EQ(bench.writesTo(0x4003).size(), 2u);
    EXPECT_EQ(bench.writesTo(0x5002, 1).size(), 1u);
}

TEST(DriverChips, Mmc5PulsesKeepTheirOwnHighBytes)
{
    // High bytes 0 (MMC5) and 1 (2A03); a fine slide keeps both.
    Song s = chipSong(22, kMmc5, withDuty({}), {{0, {.channel = 0, .note = 60, .instrument = 0}},
                                                 {0, {.channel = 1, .note = 36, .instrument = 0}},
                                                 {1, {.channel = 0, .command = patternrecord::kFinePitchUp, .parameter = 1}},
                                                 {1, {.channel = 1, .command = patternrecord::kFinePitchUp, .parameter = 1}}});
    s.channelCount = 2;
    s.channelMap[1] = 0;
    NsfBench bench = playSong(s, 2);
    EXPECT_EQ(bench.writesTo(0x5003, 1).size(), 0u);
    EXPECT_EQ(bench.writesTo(0x4003, 1).size(), 0u);
    EXPECT_EQ(bench.writesTo(0x5002, 1).size(), 1u);
}
