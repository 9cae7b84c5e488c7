#pragma once
// Plays hand-built songs on the 6502 test bench, one play call a frame.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "tests/driver/SongFixture.h"
#include "tools/nesbench/NesBench.h"

namespace drivertest {

// Builds the songs into one NSF and plays `track` for `frames` frames; a
// failure to load or to run (a call over its cycle limit, a CPU fault) fails
// the test.
inline nesbench::NsfBench playSongs(const std::vector<Song>& songs, int frames, int track = 0)
{
    std::string error;
    std::optional<nesbench::NsfFile> nsf = nesbench::parseNsf(buildNsf(songs), error);
    EXPECT_TRUE(nsf) << error;
    nesbench::NsfBench bench(nsf ? *nsf : nesbench::NsfFile{});
    bench.cycleLimit = 30000;
    EXPECT_TRUE(bench.run(track, frames)) << bench.error;
    return bench;
}

inline nesbench::NsfBench playSong(const Song& song, int frames) { return playSongs({song}, frames); }

// The 2A03 timer period (low 11 bits) of a pitch in 1/64 semitones with no
// tuning offset: equal temperament down from period 4095.75 at pitch 0,
// 768 steps an octave, at the driver's resolution of 1/32 semitone (the
// pitch taken to the step below) and rounded down.
inline int expectedPeriod(int pitch)
{
    return static_cast<int>(std::floor(4095.75 * std::exp2(-(pitch & ~1) / 768.0))) & 0x7FF;
}

}  // namespace drivertest
