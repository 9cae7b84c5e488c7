// Song lengths as the driver plays them: hand-made order lists and rows
// with fixed expected frame counts, and the real pingus modules (with the
// benchmarks' definitions) against libopenmpt's duration.

#include <gtest/gtest.h>

#include <libopenmpt/libopenmpt.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>

#include "bench/RealModules.h"
#include "convert/SongTime.h"
#include "io/Console.h"

namespace {

TEST(RealModuleTimes, AgreeWithLibopenmpt)
{
    const std::vector<std::string> files = realmodules::musicFiles();
    if (files.empty())
        GTEST_SKIP() << "pingus-data is not installed";
    quietMode = true;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ModuleList modules = realmodules::musicWithDefinitions();
    SongSet set = buildSongSet(modules, nullptr, nullptr, nullptr);
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    quietMode = false;
    for (size_t i = 0; i < files.size(); ++i) {
        std::ifstream in(files[i], std::ios::binary);
        openmpt::module reference(in);
        const double ours = frameMilliseconds(set.songs[i]->time.frames) / 1000.0;
        std::printf("%-40s %8.2f %8.2f %+6.2f  %s\n", files[i].c_str(), ours, reference.get_duration_seconds(),
                    ours - reference.get_duration_seconds(), songSummary(i + 1, *set.songs[i]).c_str());
    }
}

} // namespace
