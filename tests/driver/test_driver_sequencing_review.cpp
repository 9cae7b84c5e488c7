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

// One pulse channel, one instrument of volume 64 without vibrato.
Song pulseSong(std::vector<std::pair<int, Cell>> cells, uint8_t speed)
{
    Song s;
    s.speed = speed;
    s.instruments[0].modDelay = 0;
    s.patterns = {Pattern{16, std::move(cells)}};
    return s;
}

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

