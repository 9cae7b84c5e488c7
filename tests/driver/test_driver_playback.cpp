// The driver plays hand-built songs on the test bench; the tests read the
// sound register writes frame by frame.

#include "tests/driver/DriverBench.h"
#include "tests/driver/SongFixture.h"
#include "render/NesBench.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using namespace drivertest;
using nesbench::NsfBench;

namespace {

// H, U, R and the in-wave codes take their parameter as the conversion
// writes it, IT's nibbles swapped: IT's H8F is 0xF8 (depth 15, speed 8).
constexpr int kA = 1, kB = 2, kC = 3, kE = 5, kF = 6, kG = 7, kH = 8, kI = 9, kJ = 10, kQ = 17, kR = 18, kU = 21, kVibratoWave = patternrecord::kVibratoWave,
              kTremoloWave = patternrecord::kTremoloWave, kVibratoInWave = patternrecord::kVibratoInWave,
              kTremoloInWave = patternrecord::kTremoloInWave,
              kT = 20;

// The last value written to `address` in each frame, -1 where none.
std::vector<int> perFrame(const NsfBench& bench, uint16_t address, int frames)
{
    std::vector<int> values(size_t(frames), -1);
    for (const auto& w : bench.writesTo(address))
        if (w.frame >= 0 && w.frame < frames)
            values[size_t(w.frame)] = w.value;
    return values;
}

// Every value written to `address` in one frame.
std::vector<int> writesIn(const NsfBench& bench, uint16_t address, int frame)
{
    std::vector<int> values;
    for (const auto& w : bench.writesTo(address, frame))
        values.push_back(w.value);
    return values;
}

// Frames in which `address` was written.
std::vector<int> framesWriting(const NsfBench& bench, uint16_t address)
{
    std::vector<int> frames;
    for (const auto& w : bench.writesTo(address))
        if (w.frame >= 0 && (frames.empty() || frames.back() != w.frame))
            frames.push_back(w.frame);
    return frames;
}

// Pulse 1 volume (low nibble of $4000) at the end of each frame.
std::vector<int> pulseVolumes(const NsfBench& bench, int frames)
{
    std::vector<int> v;
    for (int f = 0; f < frames; ++f) {
        const std::optional<uint8_t> held = bench.lastValue(0x4000, f);
        v.push_back(held ? *held & 15 : -1);
    }
    return v;
}

// Timer period held in a channel's low/high registers at the end of a frame.
int periodAt(const NsfBench& bench, int frame, uint16_t low = 0x4002) { return timerPeriod(bench, frame, low); }

std::vector<int> periods(const NsfBench& bench, int frames, uint16_t low = 0x4002)
{
    std::vector<int> p;
    for (int f = 0; f < frames; ++f)
        p.push_back(periodAt(bench, f, low));
    return p;
}

// A volume envelope node as the NSF writer writes it: volumes 0..15 as
// 15 - d with its four bits reversed, times 16; 16 (no change) as $F8.
uint8_t volumeNode(int d)
{
    static constexpr uint8_t kNodes[17] = {0xF0, 0x70, 0xB0, 0x30, 0xD0, 0x50, 0x90, 0x10, 0xE0,
                                           0x60, 0xA0, 0x20, 0xC0, 0x40, 0x80, 0x00, 0xF8};
    return kNodes[d];
}

Instrument plain(uint8_t volume = 64)
{
    Instrument ins;
    ins.volume = volume;
    ins.modDelay = 0;  // vibrato delay of 256 frames: no vibrato within a test
    return ins;
}

Song song(std::vector<Pattern> patterns, uint8_t speed = 1, int channels = 1)
{
    Song s;
    s.speed = speed;
    s.channelCount = uint8_t(channels);
    for (int c = 0; c < 16; ++c)
        s.channelMap[size_t(c)] = uint8_t(c < 5 ? c : 0);
    s.patterns = std::move(patterns);
    s.instruments = {plain()};
    return s;
}

Song oneChannel(std::vector<std::pair<int, Cell>> cells, int rows = 16, uint8_t speed = 1)
{
    return song({Pattern{rows, std::move(cells)}}, speed);
}

}  // namespace

// ---------------------------------------------------------------- sequencing

TEST(DriverSequencing, NoteOnPulse)
{
    Song s = oneChannel({{0, {.note = 60, .instrument = 0}}});
    s.instruments[0].modDelay = 1;
    NsfBench bench = playSong(s, 3);
    // A held note writes its period once; its volume and duty once more on
    // the frame after (compared from then on), then nothing, also once the
    // (depth 0) instrument vibrato is past its delay.
    EXPECT_EQ(perFrame(bench, 0x4002, 3), (std::vector<int>{0x7F, -1, -1}));
    EXPECT_EQ(perFrame(bench, 0x4003, 3), (std::vector<int>{0xF8, -1, -1}));
    EXPECT_EQ(perFrame(bench, 0x4000, 3), (std::vector<int>{0xBF, 0xBF, -1}));
    EXPECT_EQ(bench.lastValue(0x4015, nesbench::kInitFrame), 0x0F);
    EXPECT_EQ(bench.lastValue(0x4001, nesbench::kInitFrame), 0x08);
    EXPECT_EQ(bench.lastValue(0x4005, nesbench::kInitFrame), 0x08);
}

struct TimingCase {
    int tempo;
    int speed;
    // Frames in which rows 0, 1, ... start (up to frame 79): the first frame
    // at or after the row's time as the tracker plays it, a tick lasting
    // 2.5 / tempo seconds and a frame 1/60 s.
    std::vector<int> onsets;
};

class DriverTickTiming : public testing::TestWithParam<TimingCase> {};

TEST_P(DriverTickTiming, RowsStartWhenTheTickClockSaysSo)
{
    const TimingCase c = GetParam();
    Pattern p{16, {}};
    for (int r = 0; r < 16; ++r)
        p.cells.push_back({r, {.note = 60 + r % 2, .instrument = 0}});
    Song s = song({p}, uint8_t(c.speed));
    s.tempo = uint8_t(c.tempo);
    NsfBench bench = playSong(s, 80);
    // Every note start writes 0 to the control register first.
    std::vector<int> onsets;
    for (const auto& w : bench.writesTo(0x4000))
        if (w.value == 0 && onsets.size() < 16)
            onsets.push_back(w.frame);
    EXPECT_EQ(onsets, c.onsets);
}

INSTANTIATE_TEST_SUITE_P(
    Tempi, DriverTickTiming,
    testing::Values(TimingCase{150, 6, {0, 6, 12, 18, 24, 30, 36, 42, 48, 54, 60, 66, 72, 78}},
                    TimingCase{125, 6, {0, 8, 15, 22, 29, 36, 44, 51, 58, 65, 72}},
                    TimingCase{255, 3, {0, 2, 4, 6, 8, 9, 11, 13, 15, 16, 18, 20, 22, 23, 25, 27}},
                    // the lowest tempo (the converter writes no lower one)
                    TimingCase{32, 1, {0, 5, 10, 15, 19, 24, 29, 33, 38, 43, 47, 52, 57, 61, 66, 71}}));

TEST(DriverTickTiming, EveryTempoCostsItsTickStep)
{
    // The tick step the driver computes, read from its RAM after init, for
    // every tempo: round(614400 / tempo).
    uint16_t address = 0;
    std::ifstream labels(std::string(QUAVIN_BINARY_DIR) + "/driver/driver.lbl");
    for (std::string line; std::getline(labels, line);)
        if (line.ends_with(" .tickStep"))
            address = uint16_t(std::stoul(line.substr(3, 6), nullptr, 16));
    ASSERT_NE(address, 0) << "no tickStep in the driver's labels";
    std::vector<Song> songs;
    for (int tempo = 32; tempo <= 255; ++tempo) {
        Song s = song({Pattern{1, {}}}, 6);
        s.tempo = uint8_t(tempo);
        songs.push_back(s);
    }
    std::string error;
    std::optional<nesbench::NsfFile> nsf = nesbench::parseNsf(buildNsf(songs), error);
    ASSERT_TRUE(nsf) << error;
    NsfBench bench(*nsf);
    for (int tempo = 32; tempo <= 255; ++tempo) {
        ASSERT_TRUE(bench.init(tempo - 32)) << bench.error;
        EXPECT_EQ(bench.peek(address) | bench.peek(uint16_t(address + 1)) << 8, std::lround(614400.0 / tempo))
            << "tempo " << tempo;
    }
}

TEST(DriverTickTiming, TempoOneTwentyFiveGivesSevenOrEightFramesARow)
{
    Pattern p{16, {}};
    for (int r = 0; r < 16; ++r)
        p.cells.push_back({r, {.note = 60, .instrument = 0}});
    Song s = song({p}, 6);
    s.tempo = 125;
    NsfBench bench = playSong(s, 80);
    std::vector<int> onsets;
    for (const auto& w : bench.writesTo(0x4000))
        if (w.value == 0)
            onsets.push_back(w.frame);
    ASSERT_GE(onsets.size(), 10u);
    for (size_t i = 1; i < onsets.size(); ++i)
        EXPECT_TRUE(onsets[i] - onsets[i - 1] == 7 || onsets[i] - onsets[i - 1] == 8) << i;
    EXPECT_EQ(onsets[5] - onsets[0], 36);  // 5 rows = 30 ticks at 50 ticks a second
}

TEST(DriverSequencing, OrderListSkipsAndLoops)
{
    Song s = song({Pattern{1, {{0, {.note = 48, .instrument = 0}}}}, Pattern{1, {{0, {.note = 50}}}},
                   Pattern{1, {{0, {.note = 52}}}}});
    s.orders = {0, 1, 254, 2, 255};
    NsfBench bench = playSong(s, 7);
    const int a = 48 * 64, b = 50 * 64, c = 52 * 64;
    EXPECT_TRUE(nearPeriods(periods(bench, 7), {a, b, c, a, b, c, a}));
}

struct JumpCase {
    const char* name;
    Cell first, second;  // commands on channels 0 and 1 in row 0 of order 0
    int nextNote;        // the note of the order played next
};

class DriverJumps : public testing::TestWithParam<JumpCase> {};

TEST_P(DriverJumps, PlayTheRightOrderNext)
{
    const JumpCase c = GetParam();
    Cell first = c.first, second = c.second;
    first.channel = 0;
    second.channel = 1;
    first.note = 40;
    first.instrument = 0;
    Song s = song({Pattern{2, {{0, first}, {0, second}}}, Pattern{2, {{0, {.note = 41, .instrument = 0}}}},
                   Pattern{2, {{0, {.note = 42, .instrument = 0}}}}},
                  1, 2);
    s.orders = {0, 1, 2, 255};
    NsfBench bench = playSong(s, 2);
    EXPECT_PRED2(nearPeriod, periodAt(bench, 1), c.nextNote * 64);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DriverJumps,
    testing::Values(JumpCase{"BThenC", {.command = kB, .parameter = 2}, {.command = kC, .parameter = 5}, 41},
                    JumpCase{"CThenB", {.command = kC, .parameter = 0}, {.command = kB, .parameter = 2}, 42},
                    JumpCase{"BPastTheEnd", {.command = kB, .parameter = 9}, {}, 40},
                    JumpCase{"BToTheEndMarker", {.command = kB, .parameter = 3}, {}, 40}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DriverSequencing, OrderOfAMissingPatternPlaysSixtyFourEmptyRows)
{
    Song s = song({Pattern{1, {{0, {.note = 60, .instrument = 0}}}}});
    s.orders = {7, 0, 255};
    NsfBench bench = playSong(s, 131);
    EXPECT_EQ(framesWriting(bench, 0x4003), (std::vector<int>{64, 129}));
}

TEST(DriverSequencing, BlankPatternReadsTheDriversEmptyPattern)
{
    for (int channels : {4, 9}) {
        Pattern blank{64, {}};
        blank.blank = true;
        Song s = song({blank, Pattern{1, {{0, {.note = 60, .instrument = 0}}}}}, 1, channels);
        s.orders = {0, 1, 255};
        NsfBench bench = playSong(s, 66);
        EXPECT_EQ(framesWriting(bench, 0x4003), (std::vector<int>{64})) << channels;
    }
}

TEST(DriverSequencing, NothingToPlayReturnsPromptly)
{
    Song noPattern = song({Pattern{1, {{0, {.note = 60, .instrument = 0}}}}});
    noPattern.orders = {254, 254, 255};
    Song noChannel = song({Pattern{1, {{0, {.note = 60, .instrument = 0}}}}});
    noChannel.channelCount = 0;
    for (const Song& s : {noPattern, noChannel}) {
        NsfBench bench = playSong(s, 5);
        for (int f = 0; f < 5; ++f) {
            EXPECT_TRUE(bench.writesInFrame(f).empty());
            EXPECT_LT(bench.callCycles(f), 40u);
        }
    }
}

TEST(DriverSequencing, PatternsRunAcrossBankBoundaries)
{
    Pattern p{24, {}};
    for (int r = 0; r < 24; ++r) // (the command keeps the sine: it fills the row's bytes)
        p.cells.push_back({r, {.note = 30 + r, .instrument = 0, .volume = 64, .command = kVibratoWave, .parameter = 0}});
    Song s = song({p});
    buildNsf({s});
    // Put the 8-byte rows across the end of the bank.
    s.paddingBeforePatterns = 4096 - lastPatternPosition % 4096 - 1 - 8 * 5 - 3;
    buildNsf({s});
    ASSERT_LT(lastPatternPosition % 4096, 4096 - 40);
    ASSERT_GT(lastPatternPosition % 4096 + 1 + 8 * 24, 4096);
    NsfBench bench = playSong(s, 24);
    for (int r = 0; r < 24; ++r)
        EXPECT_PRED2(nearPeriod, periodAt(bench, r), (30 + r) * 64) << r;
}

TEST(DriverSequencing, PatternHeadInTheLastByteOfABank)
{
    Song s = song({Pattern{2, {{0, {.note = 50, .instrument = 0}}, {1, {.note = 55}}}}});
    buildNsf({s});
    s.paddingBeforePatterns = 4095 - lastPatternPosition % 4096;
    buildNsf({s});
    ASSERT_EQ(lastPatternPosition % 4096, 4095);
    NsfBench bench = playSong(s, 2);
    EXPECT_TRUE(nearPeriods(periods(bench, 2), {50 * 64, 55 * 64}));
}

TEST(DriverSequencing, SecondRowMaskForEightChannelsOrMore)
{
    Song s = song({Pattern{4, {{0, {.channel = 0, .note = 60, .instrument = 0}},
                               {1, {.channel = 9, .note = 62, .instrument = 0}}}}},
                  1, 10);
    s.channelMap[9] = 1;  // pulse 2
    s.channelMap[0] = 0;
    for (int c = 1; c < 9; ++c)
        s.channelMap[size_t(c)] = 3;  // noise, never played
    NsfBench bench = playSong(s, 3);
    EXPECT_PRED2(nearPeriod, periodAt(bench, 0), 60 * 64);
    EXPECT_EQ(framesWriting(bench, 0x4007), (std::vector<int>{1}));
    EXPECT_PRED2(nearPeriod, periodAt(bench, 2, 0x4006), 62 * 64);
    EXPECT_TRUE(bench.writesTo(0x400C).empty());
}

TEST(DriverSequencing, InitSelectsTheSong)
{
    Song first = song({Pattern{4, {{0, {.note = 40, .instrument = 0}}}}});
    Song second = song({Pattern{4, {{0, {.note = 70, .instrument = 0}}}}});
    second.channelMap[0] = 1;
    NsfBench bench = playSongs({first, second}, 2, 1);
    EXPECT_TRUE(bench.writesTo(0x4002).empty());
    EXPECT_PRED2(nearPeriod, periodAt(bench, 0, 0x4006), 70 * 64);
}

TEST(DriverSequencing, SpeedCommand)
{
    Pattern p{8, {{0, {.note = 60, .instrument = 0, .command = kA, .parameter = 3}}, {1, {.note = 61}},
                  {2, {.note = 62}}}};
    NsfBench bench = playSong(song({p}, 1), 8);
    std::vector<int> onsets;
    for (const auto& w : bench.writesTo(0x4000))
        if (w.value == 0)
            onsets.push_back(w.frame);
    EXPECT_EQ(onsets, (std::vector<int>{0, 3, 6}));
}

TEST(DriverSequencing, TempoCommand)
{
    // T sets the tempo ($20 and above) on tick 0; it raises ($1y, at most 255)
    // or lowers ($0y, at least 32) it on every later tick of its row, as IT
    // does, so at speed 1 a slide does nothing. T stands in row 0 only and
    // every row plays a new note: the note heard in frame 19 tells which row
    // has started last by then, the song time of frame 19 being 19/60 s and a
    // tick lasting 2.5 / tempo seconds.
    struct Case {
        int start, parameter, speed, row;
    };
    for (const Case c : {Case{150, 0x60, 1, 12},  // tempo 96 from tick 0: a row every 2.5 / 96 s
                         Case{100, 0x1A, 1, 12},  // speed 1 has no later tick to slide on
                         Case{100, 0x1A, 3, 4},   // 100, then 110 and 120 on ticks 1 and 2, 120 on
                         Case{40, 0x0F, 2, 2},    // 40, then 32 (not 25) from tick 1 on
                         Case{250, 0x1F, 2, 16},  // 250, then 255 (not 265) from tick 1 on
                         Case{60, 0x05, 4, 1}}) { // 60, 55, 50, 45 on the ticks of row 0, 45 on
        Pattern p{64, {{0, {.note = 20, .instrument = 0, .command = kT, .parameter = c.parameter}}}};
        for (int r = 1; r < 64; ++r)
            p.cells.push_back({r, {.note = 20 + r}});
        Song s = song({p}, uint8_t(c.speed));
        s.tempo = uint8_t(c.start);
        NsfBench bench = playSong(s, 20);
        EXPECT_PRED2(nearPeriod, periodAt(bench, 19), (20 + c.row) * 64) << c.start << " T" << c.parameter << " speed " << c.speed;
    }
}

// ---------------------------------------------------------------- volume

struct VolumeCase {
    const char* name;
    int startVolume;  // instrument default volume
    Cell cell;        // row 0, with the note
    std::vector<int> volumes;  // pulse volume nibble on ticks 0..3 (speed 4)
};

class DriverVolume : public testing::TestWithParam<VolumeCase> {};

TEST_P(DriverVolume, PerTick)
{
    const VolumeCase& c = GetParam();
    Cell cell = c.cell;
    cell.note = 60;
    cell.instrument = 0;
    Song s = song({Pattern{2, {{0, cell}}}}, 4);
    s.instruments[0].volume = uint8_t(c.startVolume);
    NsfBench bench = playSong(s, 4);
    EXPECT_EQ(pulseVolumes(bench, 4), c.volumes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DriverVolume,
    testing::Values(
        VolumeCase{"Set", 40, {.volume = 32}, {8, 8, 8, 8}},
        VolumeCase{"FineUpStopsAt64", 62, {.volume = 70}, {15, 15, 15, 15}},
        VolumeCase{"FineDown", 40, {.volume = 80}, {8, 8, 8, 8}},
        VolumeCase{"SlideUpLaterTicks", 40, {.volume = 90}, {10, 11, 12, 13}},
        VolumeCase{"SlideDownLaterTicks", 40, {.volume = 100}, {10, 8, 7, 6}},
        VolumeCase{"PitchRangeIgnored", 40, {.volume = 110}, {10, 10, 10, 10}},
        VolumeCase{"SmallVolumeIsAtLeastOne", 2, {}, {1, 1, 1, 1}},
        VolumeCase{"DownEveryTick", 60, {.command = patternrecord::kVolumeDownEveryTick, .parameter = 15}, {11, 7, 3, 0}},
        VolumeCase{"DownLaterTicks", 60, {.command = patternrecord::kVolumeDown, .parameter = 14}, {15, 11, 8, 4}},
        VolumeCase{"UpLaterTicks", 40, {.command = patternrecord::kVolumeUp, .parameter = 2}, {10, 10, 11, 11}},
        VolumeCase{"UpEveryTick", 10, {.command = patternrecord::kVolumeUpEveryTick, .parameter = 15}, {6, 10, 13, 15}},
        VolumeCase{"FineDownOnTick0", 40, {.command = patternrecord::kFineVolumeDown, .parameter = 2}, {9, 9, 9, 9}},
        VolumeCase{"FineUpOnTick0", 40, {.command = patternrecord::kFineVolumeUp, .parameter = 3}, {10, 10, 10, 10}},
        VolumeCase{"CutOnTick2", 60, {.command = patternrecord::kCutOnTick, .parameter = 2}, {15, 15, 0, 0}},
        VolumeCase{"CutOnTick1", 60, {.command = patternrecord::kCutOnTick, .parameter = 1}, {15, 0, 0, 0}},
        VolumeCase{"TremorOnTwoOffOne", 60, {.command = kI, .parameter = 0x10}, {15, 15, 0, 15}},
        // R8F on 40: the phases 0, 8, 16, 24 (read before they move on, as in
        // IT) swing the volume by 64 sin (phase pi / 32) * 15 / 32 rounded down
        // (from 16 on in steps of 2): 0, +20, +30, +20.
        VolumeCase{"TremoloKeepsVolume", 40, {.command = kR, .parameter = 0xF8}, {10, 15, 15, 15}},
        // K04 as the conversion writes it: the vibrato, then D04 on the same ticks.
        VolumeCase{"SecondCommandOnTheSameTicks", 40,
                   {.command = kH, .parameter = 0x84, .command2 = patternrecord::kVolumeDown, .parameter2 = 4}, {10, 9, 8, 7}}),
    [](const auto& info) { return std::string(info.param.name); });

struct TremoloCase {
    const char* name;
    std::vector<std::pair<int, Cell>> cells;  // rows of speed 4; the instrument's volume is 40
    std::vector<int> volumes;                  // pulse volume nibble, frame by frame
};

class DriverTremolo : public testing::TestWithParam<TremoloCase> {};

TEST_P(DriverTremolo, PerTick)
{
    const TremoloCase& c = GetParam();
    Song s = oneChannel(c.cells, 16, 4);
    s.instruments[0].volume = 40;
    NsfBench bench = playSong(s, int(c.volumes.size()));
    EXPECT_EQ(pulseVolumes(bench, int(c.volumes.size())), c.volumes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DriverTremolo,
    testing::Values(
        // S41: IT's ramp down at phases 0, 8, 16, 24: 64, 48, 32, 16, half the
        // vibrato's size on the volume: +30, +22, +14, +7.
        TremoloCase{"RampDown",
                    {{0, {.note = 60, .instrument = 0, .command = kTremoloWave, .parameter = 1 * 64}},
                     {1, {.command = kTremoloInWave, .parameter = 0xF8}}},
                    {10, 10, 10, 10, 15, 15, 13, 11}},
        // S42: the square lifts the volume by 30 for half the cycle, then leaves it.
        TremoloCase{"Square",
                    {{0, {.note = 60, .instrument = 0, .command = kTremoloWave, .parameter = 2 * 64}},
                     {1, {.command = kTremoloInWave, .parameter = 0xF8}},
                     {2, {.command = kTremoloInWave, .parameter = 0xF8}}},
                    {10, 10, 10, 10, 15, 15, 15, 15, 10, 10, 10, 10}},
        // A new note does not restart the tremolo (IT): phases 32, 40, 48, 56
        // go on below the volume: 0, -20, -30, -20.
        TremoloCase{"GoesOnOverANote",
                    {{0, {.note = 60, .instrument = 0, .command = kR, .parameter = 0xF8}},
                     {1, {.note = 62, .instrument = 0, .command = kR, .parameter = 0xF8}}},
                    {10, 15, 15, 15, 10, 5, 2, 5}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DriverVolume, VolumeStopsAtSixtyFour)
{
    // 62 + 9 stops at 64, so 5 down gives 59 (tick volume 14), not 66 - 5.
    Song s = oneChannel({{0, {.note = 60, .instrument = 0, .volume = 74}}, {1, {.volume = 80}}});
    s.instruments[0].volume = 62;
    NsfBench bench = playSong(s, 2);
    EXPECT_EQ(pulseVolumes(bench, 2), (std::vector<int>{15, 14}));
}

TEST(DriverVolume, NoteCutAndOff)
{
    // An instrument without a volume envelope falls silent on its note off's
    // frame; IT's note fade (120..253) is a note off too.
    for (int off : {255, 120, 253}) {
        // After a cut the conversion gives the next note its instrument.
        Song s = oneChannel({{0, {.note = 60, .instrument = 0}}, {1, {.note = 254}}, {2, {.note = 60, .instrument = 0}}, {3, {.note = off}},
                             {5, {.note = 62}}});
        NsfBench bench = playSong(s, 6);
        EXPECT_EQ(pulseVolumes(bench, 6), (std::vector<int>{15, 0, 15, 0, 0, 15})) << off;
        EXPECT_PRED2(nearPeriod, periodAt(bench, 4), 60 * 64) << off;  // no pitch of its own
    }
}

TEST(DriverVolume, QRetriggersWithTheVolumeOperation)
{
    struct Case {
        int parameter, volume, after;
    };
    for (const Case c : {Case{0x63, 60, 10}, Case{0x13, 60, 14}, Case{0x53, 20, 1}, Case{0x73, 60, 7},
                         Case{0xB3, 60, 15}, Case{0xE3, 40, 15}, Case{0xF3, 20, 10}, Case{0x83, 40, 10}}) {
        Song s = song({Pattern{2, {{0, {.note = 60, .instrument = 0, .command = kQ, .parameter = c.parameter}}}}}, 6);
        s.instruments[0].volume = uint8_t(c.volume);
        NsfBench bench = playSong(s, 6);
        // The retrigger comes on tick 3: control register 0, then the new volume.
        EXPECT_EQ(writesIn(bench, 0x4000, 3), (std::vector<int>{0x00, 0xB0 | c.after})) << std::hex << c.parameter;
        EXPECT_TRUE(writesIn(bench, 0x4000, 2).empty());  // nothing changed
        EXPECT_TRUE(bench.writesTo(0x4003, 3).empty());   // no new pitch
    }
}

TEST(DriverVolume, ChannelWithoutANoteWritesNothing)
{
    Song s = song({Pattern{4, {{0, {.channel = 0, .note = 60, .instrument = 0}},
                               {0, {.channel = 1, .instrument = 0, .volume = 30, .command = patternrecord::kVolumeDownEveryTick, .parameter = 15}},
                               {1, {.channel = 1, .command = kQ, .parameter = 0x01}}}}},
                  1, 2);
    NsfBench bench = playSong(s, 4);
    for (uint16_t r = 0x4004; r < 0x4008; ++r)
        for (const auto& w : bench.writesTo(r))
            EXPECT_EQ(w.frame, nesbench::kInitFrame) << std::hex << r;
}

TEST(DriverVolume, UnknownInstrumentIsSilentUntilAKnownOne)
{
    Song s = oneChannel({{0, {.note = 60, .instrument = 255, .volume = 64}}, {2, {.note = 60, .instrument = 3}},
                         {4, {.note = 60, .instrument = 0}}});
    NsfBench bench = playSong(s, 5);
    EXPECT_EQ(pulseVolumes(bench, 5), (std::vector<int>{0, 0, 0, 0, 15}));
}

// ---------------------------------------------------------------- pitch

TEST(DriverPitch, PeriodExamples)
{
    struct Case {
        int note, offset, low, high;
    };
    // Below the timer's 11 bits the lowest pitch; middle C is period 427
    // (261.35 Hz, 426 would be 261.96).
    for (const Case c : {Case{0, 0, 0xFF, 0xFF}, Case{12, 0, 0xFF, 0xFF}, Case{6, 0, 0xFF, 0xFF},
                         Case{0, -100, 0xFF, 0xFF}, Case{60, -1336, 0xAB, 0xF9}}) {
        Song s = oneChannel({{0, {.note = c.note, .instrument = 0}}});
        s.instruments[0].pitchOffset = int16_t(c.offset);
        NsfBench bench = playSong(s, 1);
        EXPECT_EQ(bench.lastValue(0x4002, 0), c.low) << c.note;
        EXPECT_EQ(bench.lastValue(0x4003, 0), c.high) << c.note;
    }
}

TEST(DriverPitch, HighByteOnANoteStartOrThroughTheSweepUnit)
{
    // Note 48 is period 255: sliding down 4 units a tick crosses to 256 in
    // frame 3; sliding down 892 units (EDF) reaches period 572, two high
    // bytes on. Note 47 (period 270) sliding up 60 units a tick crosses to
    // 242 in frame 5. A held note's high byte moves through the sweep unit:
    // the frame counter restarted (the sweep still off), shift 7 (negated
    // when subtracting), then for each step the low byte at
    // $FF (adding) or $00 (subtracting) and the frame counter write that
    // clocks it; the sweep off again, the low byte.
    struct Case {
        int note, command, parameter, frame, steps, period;
    };
    for (const Case& c : {Case{48, kE, 0x01, 3, 1, 256}, Case{48, kE, 0xDF, 3, 2, 572}, Case{47, kF, 0x0F, 5, -1, 242}}) {
        Song s = oneChannel({{0, {.note = c.note, .instrument = 0}}, {1, {.command = c.command, .parameter = uint8_t(c.parameter)}},
                             {2, {.command = c.command, .parameter = uint8_t(c.parameter)}}, {3, {.note = 48}}, {4, {.note = 48}}},
                            16, 2);
        NsfBench bench = playSong(s, 10);
        EXPECT_EQ(framesWriting(bench, 0x4003), (std::vector<int>{0, 6, 8})) << c.parameter;
        std::vector<std::pair<int, int>> writes;
        for (const auto& w : bench.writesInFrame(c.frame))
            if (w.address != 0x4000)
                writes.push_back({w.address, w.value});
        std::vector<std::pair<int, int>> expected{{0x4017, 0xC0}, {0x4001, c.steps > 0 ? 0x87 : 0x8F}};
        for (int n = 0; n < std::abs(c.steps); ++n)
            expected.insert(expected.end(), {{0x4002, c.steps > 0 ? 0xFF : 0x00}, {0x4017, 0xC0}});
        expected.insert(expected.end(), {{0x4001, 0x08}, {0x4002, c.period & 0xFF}});
        EXPECT_EQ(writes, expected) << c.parameter;
        EXPECT_EQ(timerPeriod(bench, c.frame), c.period) << c.parameter;
    }
}

// Held notes whose vibrato moves the high byte up and down on both pulses,
// as a player with the APU's frame counter plays them, at every phase the
// counter can have at the init call and at both play rates (16,667 us as the
// header says, 29830 cycles; the NTSC frame of 16,639 us, 29780 cycles): the
// counter's own clocks never fall inside the sweep steps, so every play call
// leaves the period of the driver's own clocks alone.
TEST(DriverPitch, HeldHighByteStepsAreNotRacedByTheFrameCounter)
{
    std::vector<std::pair<int, Cell>> cells{{0, {.channel = 0, .note = 36, .instrument = 0}},
                                            {0, {.channel = 1, .note = 29, .instrument = 0}}};
    for (int row = 1; row < 48; ++row) {
        cells.push_back({row, {.channel = 0, .command = kH, .parameter = 0xF8}});
        cells.push_back({row, {.channel = 1, .command = kH, .parameter = 0xF6}});
    }
    const int frames = 48;
    NsfBench bench = playSong(song({Pattern{64, cells}}, 1, 2), frames);
    for (const uint16_t low : {0x4002, 0x4006}) {
        std::vector<int> ideal;
        for (int frame = 0; frame < frames; ++frame)
            ideal.push_back(timerPeriod(bench, frame, low));
        ASSERT_GE(framesWriting(bench, low - 1).size(), 8u) << "the vibrato crosses a high byte";
        for (const double callCycles : {29830.1, 29780.0}) {
            int wrong = 0;
            std::string first;
            for (int64_t phase = 0; phase < 29830; ++phase) {
                const std::vector<int> heard = timerPeriodsWithFrameCounter(bench, frames, callCycles, phase, low);
                if (heard != ideal && wrong++ == 0)
                    first = "phase " + std::to_string(phase);
            }
            EXPECT_EQ(wrong, 0) << std::hex << low << std::dec << " at " << callCycles << " cycles a call, first at " << first;
        }
    }
}

struct PitchCase {
    const char* name;
    std::vector<std::pair<int, Cell>> cells;
    uint8_t speed;
    std::vector<int> pitches;  // in 1/64 semitones, frame by frame
};

class DriverPitchTicks : public testing::TestWithParam<PitchCase> {};

TEST_P(DriverPitchTicks, PerTick)
{
    const PitchCase& c = GetParam();
    NsfBench bench = playSong(oneChannel(c.cells, 16, c.speed), int(c.pitches.size()));
    EXPECT_TRUE(nearPeriods(periods(bench, int(c.pitches.size())), c.pitches));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DriverPitchTicks,
    testing::Values(
        PitchCase{"J37", {{0, {.note = 48, .instrument = 0, .command = kJ, .parameter = 0x37}}}, 6,
                  {3072, 3264, 3520, 3072, 3264, 3520}},
        // The row after an arpeggio has no block: the note is plain again.
        PitchCase{"ArpeggioEndsWithItsRow", {{0, {.note = 48, .instrument = 0, .command = kJ, .parameter = 0x37}}}, 3,
                  {3072, 3264, 3520, 3072, 3072}},
        PitchCase{"PortamentoStopsOnTheNote",
                  {{0, {.note = 48, .instrument = 0}}, {1, {.note = 50, .command = kG, .parameter = 10}}}, 4,
                  {3072, 3072, 3072, 3072, 3072, 3112, 3152, 3192}},
        PitchCase{"PortamentoDown",
                  {{0, {.note = 50, .instrument = 0}}, {1, {.note = 49, .command = kG, .parameter = 12}}}, 4,
                  {3200, 3200, 3200, 3200, 3200, 3152, 3136, 3136}},
        PitchCase{"SlideDownFine",
                  {{0, {.note = 48, .instrument = 0, .command = patternrecord::kFinePitchDown, .parameter = 8}}}, 3, {3064, 3064, 3064}},
        PitchCase{"SlideUpExtraFine",
                  {{0, {.note = 48, .instrument = 0, .command = patternrecord::kFinePitchUp, .parameter = 3}}}, 3, {3075, 3075, 3075}},
        PitchCase{"SlideUpStopsAt1A00",
                  {{0, {.note = 103, .instrument = 0, .command = 6, .parameter = 0x40}}}, 3, {6592, 6656, 6656}},
        PitchCase{"SlideDownStopsAt0",
                  {{0, {.note = 1, .instrument = 0, .command = kE, .parameter = 0x20}}}, 3, {64, 0, 0}},
        // IT's 64 sin (phase pi / 32) * 4y / 64 rounded down, from 16 on in
        // whole 1/16 semitones: 42 plays as 40.
        PitchCase{"Vibrato", {{0, {.note = 48, .instrument = 0, .command = kH, .parameter = 0xF8}}}, 4,
                  {3072 + 40, 3072 + 60, 3072 + 40, 3072}},
        // S31 (the conversion writes the wave * 64): IT's ramp down, 64 - 2 phase: 48, 32, 16, 0 at depth 15.
        PitchCase{"VibratoRampDown",
                  {{0, {.note = 48, .instrument = 0, .command = kVibratoWave, .parameter = 1 * 64}}, {1, {.command = kVibratoInWave, .parameter = 0xF8}}},
                  4, {3072, 3072, 3072, 3072, 3072 + 44, 3072 + 28, 3072 + 15, 3072}},
        // S32: IT's square, 64 in the first half of the cycle and 0 in the second.
        PitchCase{"VibratoSquare",
                  {{0, {.note = 48, .instrument = 0, .command = kVibratoWave, .parameter = 2 * 64}}, {1, {.command = kVibratoInWave, .parameter = 0xF8}}},
                  8, {3072, 3072, 3072, 3072, 3072, 3072, 3072, 3072,
                      3072 + 60, 3072 + 60, 3072 + 60, 3072, 3072, 3072, 3072, 3072 + 60}},
        // S33: the fixed random sequence's phases 8, 16, 24, 32: -8, -20, -30, -12.
        PitchCase{"VibratoRandom",
                  {{0, {.note = 48, .instrument = 0, .command = kVibratoWave, .parameter = 3 * 64}}, {1, {.command = kVibratoInWave, .parameter = 0xF8}}},
                  4, {3072, 3072, 3072, 3072, 3072 - 7, 3072 - 16, 3072 - 28, 3072 - 11}},
        // The wave goes on over a row without a note, and starts again on a note.
        PitchCase{"VibratoRestartsOnANote",
                  {{0, {.note = 48, .instrument = 0, .command = kH, .parameter = 0xF8}},
                   {1, {.command = kH, .parameter = 0xF8}},
                   {2, {.note = 48, .instrument = 0, .command = kH, .parameter = 0xF8}}},
                  2, {3072 + 40, 3072 + 60, 3072 + 40, 3072, 3072 + 40, 3072 + 60}},
        PitchCase{"FineVibratoRampDown",
                  {{0, {.note = 48, .instrument = 0, .command = kVibratoWave, .parameter = 1 * 64}}, {1, {.command = kU, .parameter = 0xF8}}},
                  4, {3072, 3072, 3072, 3072, 3072 + 11, 3072 + 7, 3072 + 3, 3072}},
        // A quarter of H's depth, rounded down: IT's 64 sin (phase pi / 32) * 15 / 64.
        PitchCase{"FineVibrato", {{0, {.note = 48, .instrument = 0, .command = kU, .parameter = 0xF8}}}, 4,
                  {3072 + 10, 3072 + 15, 3072 + 10, 3072}},
        PitchCase{"FineVibratoBelow", {{0, {.note = 48, .instrument = 0, .command = kU, .parameter = 0xC8}}}, 8,
                  {3072 + 8, 3072 + 12, 3072 + 8, 3072, 3072 - 8, 3072 - 12, 3072 - 8, 3072}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DriverPitch, NoteWithPortamentoKeepsEnvelopesAndVolumeUnlessAnInstrumentIsGiven)
{
    Instrument ins = plain(32);
    ins.volumeEnvelope = {volumeNode(15), volumeNode(8), 255, 2};
    for (bool withInstrument : {false, true}) {
        Cell slide{.note = 50, .command = kG, .parameter = 4};
        if (withInstrument)
            slide.instrument = 0;
        Song s = oneChannel({{0, {.note = 48, .instrument = 0, .volume = 48}}, {1, slide}}, 16, 3);
        s.instruments = {ins};
        NsfBench bench = playSong(s, 5);
        // V 12: node 15 gives 11, node 8 gives 6; the volume stays 48. With
        // the instrument it is the instrument's 32 (V 8): 7, then 4.
        const std::vector<int> slid = withInstrument ? std::vector<int>{7, 4} : std::vector<int>{6, 6};
        EXPECT_EQ(pulseVolumes(bench, 5), (std::vector<int>{11, 6, 6, slid[0], slid[1]})) << withInstrument;
        EXPECT_LE(writesIn(bench, 0x4000, 3).size(), 1u);  // no retrigger (0, then the volume)
    }
}

// As IT: an instrument sets the instrument's volume, a note without one
// keeps the channel's.
TEST(DriverPitch, InstrumentWithoutNoteRestartsEnvelopesAndVolume)
{
    Instrument ins = plain(64);
    ins.volumeEnvelope = {volumeNode(15), volumeNode(8), 255, 2};
    Song s = oneChannel({{0, {.note = 48, .instrument = 0, .volume = 40}}, {2, {.instrument = 0}},
                         {4, {.volume = 40}}, {5, {.note = 50}}});
    s.instruments = {ins};
    NsfBench bench = playSong(s, 7);
    EXPECT_EQ(pulseVolumes(bench, 7), (std::vector<int>{9, 5, 15, 8, 5, 9, 5}));
}

// ---------------------------------------------------------------- envelopes and vibrato

struct EnvelopeCase {
    const char* name;
    std::vector<int> nodes;  // volume envelope values 0..16 and control bytes (>= 254 with their target)
    int releaseFrame;        // frame of the note off, -1 for none
    std::vector<int> volumes;
};

class DriverVolumeEnvelope : public testing::TestWithParam<EnvelopeCase> {};

TEST_P(DriverVolumeEnvelope, Frames)
{
    const EnvelopeCase& c = GetParam();
    Instrument ins = plain();
    for (size_t i = 0; i < c.nodes.size(); ++i) {
        const bool control = i > 0 && c.nodes[i - 1] >= 254;
        ins.volumeEnvelope.push_back(c.nodes[i] >= 254 || control ? uint8_t(c.nodes[i]) : volumeNode(c.nodes[i]));
    }
    std::vector<std::pair<int, Cell>> cells{{0, {.note = 60, .instrument = 0}}};
    if (c.releaseFrame >= 0)
        cells.push_back({c.releaseFrame, {.note = 255}});
    Song s = oneChannel(cells, 32);
    s.instruments = {ins};
    EXPECT_EQ(pulseVolumes(playSong(s, int(c.volumes.size())), int(c.volumes.size())), c.volumes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DriverVolumeEnvelope,
    testing::Values(
        EnvelopeCase{"HoldsTheLastNode", {15, 12, 8, 255, 3}, -1, {15, 12, 8, 8, 8}},
        EnvelopeCase{"ReleasePointRepeatsTheTail", {15, 12, 8, 255, 2}, -1, {15, 12, 8, 12, 8, 12}},
        EnvelopeCase{"LoopUntilNoteOff", {15, 14, 13, 12, 11, 254, 4, 10, 255, 8}, 7,
                     {15, 14, 13, 12, 11, 12, 11, 10, 10, 10, 10}},
        EnvelopeCase{"NodeSixteenKeepsTheVolume", {16, 8, 255, 2}, -1, {15, 8, 8}},
        // Control pairs that lead nowhere cannot hang the driver: after two
        // pairs without a node the envelope leaves the frame's volume alone.
        EnvelopeCase{"ControlLoop", {255, 1}, -1, {15, 15, 15}},
        EnvelopeCase{"LoopOfControlPairs", {10, 254, 4, 255, 2}, -1, {10, 15, 15}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DriverEnvelopes, VolumeScaling)
{
    // Node d on tick volume V gives d when V is 15, else V * d / 16 rounded
    // down: node 8 on 15 gives 8, on 10 gives 5; but a quiet note under a
    // node above 0 stays at the lowest level: node 15 on 1 gives 1.
    for (int v = 1; v <= 15; ++v)
        for (int d = 0; d <= 15; ++d) {
            Instrument ins = plain(uint8_t(4 * v));
            ins.volumeEnvelope = {volumeNode(d), 255, 1};
            Song s = oneChannel({{0, {.note = 60, .instrument = 0}}});
            s.instruments = {ins};
            const int scaled = v == 15 ? d : v * d / 16;
            EXPECT_EQ(pulseVolumes(playSong(s, 1), 1)[0], d > 0 && scaled == 0 ? 1 : scaled) << v << " " << d;
        }
}

TEST(DriverEnvelopes, PitchAndDuty)
{
    // Pitch node 124 (-4 quarter semitones) lowers by one semitone, 140 raises
    // by three, 0 lowers by 32; duty nodes are written as they are.
    Instrument ins = plain();
    ins.pitchEnvelope = {128, 124, 140, 0, 255, 4};
    ins.dutyEnvelope = {0x30, 0x70, 0xF0, 255, 3};
    Song s = oneChannel({{0, {.note = 61, .instrument = 0}}});
    s.instruments = {ins};
    NsfBench bench = playSong(s, 4);
    EXPECT_TRUE(nearPeriods(periods(bench, 4), {61 * 64, 60 * 64, 64 * 64, 29 * 64}));
    EXPECT_EQ(perFrame(bench, 0x4000, 4), (std::vector<int>{0x3F, 0x7F, 0xFF, 0xFF}));
}

TEST(DriverEnvelopes, InstrumentVibratoExample)
{
    // modDelay 1, modSweep 1, modDepth 4, modRate 8 on a low note, where the
    // period shows small pitch changes.
    Instrument ins = plain();
    ins.modDelay = 1, ins.modSweep = 1, ins.modDepth = 4, ins.modRate = 8;
    Song s = oneChannel({{0, {.note = 24, .instrument = 0}}}, 64);
    s.instruments = {ins};
    NsfBench bench = playSong(s, 30);
    const std::vector<int> p = periods(bench, 30);
    const int base = p[0];
    EXPECT_PRED2(nearPeriod, base, 24 * 64);
    EXPECT_EQ(p[1], base);  // active, not yet moving
    EXPECT_NE(p[2], base);
    // Depth 4 from the fifth frame on: the wave repeats every 8 frames.
    for (int f = 5; f + 8 < 30; ++f)
        EXPECT_EQ(p[size_t(f)], p[size_t(f + 8)]) << f;
    // Frame 2: phase 8 at depth 1; frame 5: phase 32 at depth 4 (no offset).
    EXPECT_PRED2(nearPeriod, p[2], 24 * 64 + 3);
    EXPECT_EQ(p[5], base);
    EXPECT_PRED2(nearPeriod, p[6], 24 * 64 - 11);
}

TEST(DriverEnvelopes, RetriggerResetsTheVibratoForAnInstrumentWithoutOne)
{
    Instrument wobble = plain();
    wobble.modDelay = 1, wobble.modSweep = 1, wobble.modDepth = 4, wobble.modRate = 8;
    Instrument still = plain();
    still.modDelay = 1;
    Song s = oneChannel({{0, {.note = 24, .instrument = 0}}, {12, {.note = 24, .instrument = 1}}}, 64);
    s.instruments = {wobble, still};
    NsfBench bench = playSong(s, 40);
    const std::vector<int> p = periods(bench, 40);
    for (int f = 12; f < 40; ++f)
        EXPECT_PRED2(nearPeriod, p[size_t(f)], 24 * 64) << f;
}

// ---------------------------------------------------------------- note delay

TEST(DriverDelay, SDHoldsTheOutputUntilItsTick)
{
    // Row 1 starts in frame 4 (speed 4, one tick a frame).
    struct Case {
        int parameter, startFrame;
    };
    for (const Case c : {Case{2, 6}, Case{1, 5}}) {
        Song s = oneChannel({{0, {.note = 60, .instrument = 0}},
                             {1, {.note = 62, .command = patternrecord::kDelayToTick, .parameter = c.parameter}}},
                            16, 4);
        NsfBench bench = playSong(s, 9);
        // The first note writes in frames 0 and 1 (its volume compared from
        // then on), the delayed one in its own first two.
        EXPECT_EQ(framesWriting(bench, 0x4000), (std::vector<int>{0, 1, c.startFrame, c.startFrame + 1}))
            << std::hex << c.parameter;
        EXPECT_EQ(writesIn(bench, 0x4000, c.startFrame), (std::vector<int>{0x00, 0xBF})) << std::hex << c.parameter;
        EXPECT_PRED2(nearPeriod, periodAt(bench, c.startFrame - 1), 60 * 64) << std::hex << c.parameter;
        EXPECT_PRED2(nearPeriod, periodAt(bench, c.startFrame), 62 * 64) << std::hex << c.parameter;
    }
}

// ---------------------------------------------------------------- 2A03 sources

TEST(DriverSources, TriangleSilenceKeepsItsPeriod)
{
    Song s = oneChannel({{0, {.note = 60, .instrument = 0}}, {1, {.volume = 0}}, {2, {.volume = 64}}});
    s.channelMap[0] = 2;
    NsfBench bench = playSong(s, 3);
    EXPECT_EQ(perFrame(bench, 0x4008, 3), (std::vector<int>{0xFF, 0x80, 0xFF}));
    EXPECT_EQ(framesWriting(bench, 0x400A), (std::vector<int>{0}));
    EXPECT_EQ(framesWriting(bench, 0x400B), (std::vector<int>{0}));
    EXPECT_PRED2(nearPeriod, periodAt(bench, 0, 0x400A), 60 * 64);
    EXPECT_EQ(writesIn(bench, 0x4008, 0), (std::vector<int>{0x80, 0xFF}));  // retrigger
}

TEST(DriverSources, TriangleRetriggerKeepsItsPeriod)
{
    Song s = oneChannel({{0, {.note = 60, .instrument = 0, .command = kQ, .parameter = 0x02}}}, 16, 6);
    s.channelMap[0] = 2;
    NsfBench bench = playSong(s, 3);
    EXPECT_EQ(writesIn(bench, 0x4008, 2), (std::vector<int>{0x80, 0xFF}));
    EXPECT_EQ(framesWriting(bench, 0x400A), (std::vector<int>{0}));
    EXPECT_EQ(framesWriting(bench, 0x400B), (std::vector<int>{0}));
}

TEST(DriverSources, NoisePeriodFromPitchOrDuty)
{
    struct Case {
        int note;
        std::vector<uint8_t> duty;
        uint8_t shortNoise;
        int period;
    };
    for (const Case& c : {Case{119, {}, 0, 0x00}, Case{118, {}, 0, 0x01}, Case{64, {}, 0, 0x05},
                          Case{63, {}, 0x80, 0x86}, Case{10, {}, 0, 0x0F}, Case{60, {3, 255, 1}, 0, 0x03},
                          Case{60, {21, 255, 1}, 0, 0x85}}) {
        Instrument ins = plain(40);
        ins.type = 2;
        ins.typeBlock[0] = c.shortNoise;
        ins.dutyEnvelope = c.duty;
        Song s = oneChannel({{0, {.note = c.note, .instrument = 0}}});
        s.channelMap[0] = 3;
        s.instruments = {ins};
        NsfBench bench = playSong(s, 2);
        EXPECT_EQ(bench.lastValue(0x400E, 0), c.period) << c.note;
        EXPECT_EQ(writesIn(bench, 0x400C, 0), (std::vector<int>{0x08, 0x3A}));
        EXPECT_EQ(writesIn(bench, 0x400F, 1), (std::vector<int>{0x78}));  // every frame
    }
}

TEST(DriverSources, DpcmStartAndRate)
{
    struct Case {
        const char* name;
        int note;
        std::vector<uint8_t> duty;
        int rate;        // $4010 on the note's frame
        bool everyFrame; // rewritten without a pitch change
    };
    for (const Case& c : {Case{"Low", 49, {}, 0x40, false}, Case{"Middle", 60, {}, 0x47, false},
                          Case{"High", 84, {}, 0x4F, false}, Case{"DutyRate", 60, {0x0E, 255, 1}, 0x0E, true},
                          Case{"DutyLoop", 60, {0x4D, 255, 1}, 0x4D, true}}) {
        Instrument ins = plain();
        ins.type = 3;
        ins.typeBlock = {5, 0x92, 0x01, 0x40};  // bank, address, length, loop
        ins.dutyEnvelope = c.duty;
        Song s = oneChannel({{0, {.note = c.note, .instrument = 0}}, {3, {.volume = 0}}});
        s.channelMap[0] = 4;
        s.instruments = {ins};
        NsfBench bench = playSong(s, 4);
        std::vector<std::pair<int, int>> start;
        for (const auto& w : bench.writesInFrame(0))
            start.push_back({w.address, w.value});
        EXPECT_EQ(start, (std::vector<std::pair<int, int>>{
                             {0x4015, 0x0F}, {0x4011, 0x40}, {0x4012, 0x92}, {0x4013, 0x01}, {0x4010, c.rate},
                             {0x4015, 0x1F}}))
            << c.name;
        EXPECT_EQ(bench.bankAt(6), 5);
        EXPECT_EQ(bench.bankAt(7), 6);
        EXPECT_EQ(writesIn(bench, 0x4010, 1).size(), c.everyFrame ? 1u : 0u) << c.name;
        // Volume 0 stops the sample, and nothing else is written.
        EXPECT_EQ(writesIn(bench, 0x4015, 3), (std::vector<int>{0x0F})) << c.name;
        EXPECT_EQ(bench.writesInFrame(3).size(), 1u) << c.name;
    }
}
