// Real IT modules by other people (Debian's pingus-data), each given a
// definition block, converted and written as an NSF.

#include <gtest/gtest.h>

#include <filesystem>

#include "bench/RealModules.h"
#include "convert/RowStream.h"
#include "convert/SongSet.h"
#include "io/Console.h"
#include "module/ItReader.h"
#include "nsf/NsfWriter.h"
#include "tests/convert/ConvertTestKit.h"

namespace {

class RealModule : public testing::TestWithParam<std::string> {};

} // namespace

TEST_P(RealModule, ConvertsAndExports)
{
    ModuleList modules;
    for (bool wide : {false, true}) {
        auto module = std::make_unique<ItModule>();
        ASSERT_EQ(readModule(*module, GetParam()).status, ReadStatus::Ok);
        testkit::addDefinitions(*module, testkit::everyTypeDefinitions(*module, wide));
        modules.push_back(std::move(module));
    }

    const auto path = testkit::scratchDirectory() / "out.nsf";
    quietMode = true;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    SongSet set = buildSongSet(modules, nullptr, nullptr, nullptr);
    MessageLog log;
    const bool written = exportNsf(set, path.string(), log).has_value();
    const std::string errors = testing::internal::GetCapturedStderr();
    const std::string output = testing::internal::GetCapturedStdout();
    quietMode = false;

    EXPECT_TRUE(written) << errors;
    EXPECT_EQ(output.find("error"), std::string::npos) << output;
    ASSERT_EQ(set.songs.size(), 2u);
    for (const auto& song : set.songs) {
        EXPECT_EQ(song.instruments.size(), 8u);
        EXPECT_EQ(song.orders[song.orderCount - 1], 255);
        for (const DriverPattern& pattern : song.patterns)
            EXPECT_TRUE(forEachBlock(pattern.stream, pattern.rows, song.channelCount, [](int, const StreamBlock&) {}));
    }
    const auto bytes = testkit::readFileBytes(path.string());
    ASSERT_GT(bytes.size(), 128u + 5206u);
    EXPECT_EQ(bytes[6], 2);
    EXPECT_EQ(testkit::leftTemporaries(path.parent_path()), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Pingus, RealModule, testing::ValuesIn(realModuleFiles()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name = std::filesystem::path(info.param).stem().string();
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RealModule);
