// Sequencing details of the driver on the test bench: the order of the init
// writes and the effect memory of commands that do nothing themselves.

#include "tests/driver/DriverBench.h"
#include "tests/driver/SongFixture.h"
#include "render/NesBench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using namespace drivertest;
using nesbench::NsfBench;

namespace {

constexpr int kD = 4, kH = 8, kR = 18, kU = 21, kW = 23;

// One pulse channel, one instrument of volume 64 without vibrato.
Song pulseSong(std::vector<std::pair<int, Cell>> cells, uint8_t speed)
{
    Song s;
    s.speed = speed;
    s.instruments[0].modDelay = 0;
    s.patterns = {Pattern{16, std::move(cells)}};
    return s;
}

int periodAt(const NsfBench& bench, int frame, uint16_t low = 0x4002) { return timerPeriod(bench, frame, low); }

}  // namespace

// ---------------------------------------------------------------- init

TEST(DriverInitOrder, N106WaveMemoryThen2A03ThenTheOtherChips)
{
    Song s = pulseSong({}, 1);
    s.chips = nesbench::kChipN106 | nesbench::kChipMmc5 | nesbench::kChipFme7 | nesbench::kChipVrc7;
    for (int k = 0; k < 64; ++k)
        s.n106Wave[size_t(k)] = uint8_t(k + 1);
    std::vector<std::pair<int, int>> expected{{0xF800, 0xC0}};
    for (int k = 0; k < 64; ++k)
        expected.push_back({0x4800, 0});
    expected.insert(expected.end(), {{0xF800, 0x7F}, {0x4800, 0x70}, {0xF800, 0x80}});
    for (int k = 0; k < 64; ++k)
        expected.push_back({0x4800, k + 1});
    expected.insert(expected.end(), {{0x4015, 0x0F}, {0x4001, 0x08}, {0x4005, 0x08}, {0x5015, 0x03}});
    for (int r = 13; r >= 0; --r)
        expected.insert(expected.end(), {{0xC000, r}, {0xE000, 0}});
    expected.insert(expected.end(), {{0xC000, 7}, {0xE000, 0x38}});
    for (int r = 0x25; r >= 0x20; --r)
        expected.insert(expected.end(), {{0x9010, r}, {0x9030, 0}});

    NsfBench bench = playSong(s, 0);
    std::vector<std::pair<int, int>> writes;
    for (const auto& w : bench.writesInFrame(nesbench::kInitFrame))
        writes.push_back({w.address, w.value});
    EXPECT_EQ(writes, expected);
}

// ---------------------------------------------------------------- effect memory

struct MemoryCase {
    const char* name;
    std::vector<std::pair<int, Cell>> cells;
    std::vector<int> volumes;  // pulse volume nibble per frame (may be empty)
    std::vector<int> pitches;  // pitch per frame in 1/64 semitones (may be empty)
    friend void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.name; }
};

class DriverSilentCommandMemory : public testing::TestWithParam<MemoryCase> {};

// Speed 3, note 48 at volume 64 in row 0; row 1 uses the memory.
TEST_P(DriverSilentCommandMemory, LaterCommandsUseTheirParameter)
{
    const MemoryCase& c = GetParam();
    std::vector<std::pair<int, Cell>> cells = c.cells;
    cells[0].second.note = 48;
    cells[0].second.instrument = 0;
    const size_t frames = std::max(c.volumes.size(), c.pitches.size());
    NsfBench bench = playSong(pulseSong(cells, 3), int(frames));
    std::vector<int> volumes, pitches;
    for (size_t f = 0; f < c.volumes.size(); ++f)
        volumes.push_back(bench.lastValue(0x4000, int(f)).value_or(0) & 15);
    for (size_t f = 0; f < c.pitches.size(); ++f)
        pitches.push_back(periodAt(bench, int(f)));
    EXPECT_EQ(volumes, c.volumes);
    EXPECT_TRUE(nearPeriods(pitches, c.pitches));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DriverSilentCommandMemory,
    testing::Values(
        // W shares D's memory: D00 after W05 slides down 5 on ticks 1 and 2.
        MemoryCase{"WRemembersForD",
                   {{0, {.command = kW, .parameter = 0x05}}, {1, {.command = kD, .parameter = 0x00}}},
                   {15, 15, 15, 15, 14, 13},
                   {}},
        // U00 after U48 vibrates on at speed 4, a quarter of depth 8: IT's
        // 64 sin (phase pi / 32) * 8 / 64 at phases 4 .. 24.
        MemoryCase{"URemembersItsParameter",
                   {{0, {.command = kU, .parameter = 0x48}}, {1, {.command = kU, .parameter = 0x00}}},
                   {},
                   {3072 + 3, 3072 + 5, 3072 + 7, 3072 + 8, 3072 + 7, 3072 + 5}},
        // By nibble: U80 then R0F is R8F, going on from the phase U80 left
        // (24): phases 32 (no offset), 40 (- W(8, 15) / 2 = 21), 48 (- 30), then
        // the repeated R 56 (- 19), 0 and 8 (+ 21).
        MemoryCase{"UNibblesForR",
                   {{0, {.command = kU, .parameter = 0x80}},
                    {1, {.command = kR, .parameter = 0x0F}},
                    {2, {.repeat = 0x80}}},
                   {15, 15, 15, 15, 10, 8, 11, 15, 15},
                   {}}),
    [](const auto& info) { return std::string(info.param.name); });
