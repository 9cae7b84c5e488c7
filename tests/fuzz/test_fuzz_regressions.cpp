// Every saved input of fuzz/regressions/<target>/ runs through its fuzz
// target as a plain test: each is a fault that was found and fixed.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "fuzz/FuzzTargets.h"

#if defined(__SANITIZE_ADDRESS__)
#define QUAVIN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUAVIN_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

namespace fs = std::filesystem;

const fs::path kRegressions = fs::path(QUAVIN_SOURCE_DIR) / "fuzz" / "regressions";

const std::map<std::string, void (*)(fuzz::Input)> kTargets = {
    {"it_reader", fuzz::itReader}, {"definitions", fuzz::definitionParser}, {"nsf", fuzz::nsfExport},
    {"driver", fuzz::driverRun},   {"pack", fuzz::packGeneration},
};

std::vector<std::string> regressionFiles()
{
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(kRegressions, error))
        if (entry.is_regular_file())
            files.push_back(fs::relative(entry.path(), kRegressions).string());
    std::sort(files.begin(), files.end());
    return files;
}

class FuzzRegression : public testing::TestWithParam<std::string> {};

TEST_P(FuzzRegression, RunsThroughItsTarget)
{
    const std::string name = GetParam();
    const auto target = kTargets.find(fs::path(name).begin()->string());
    ASSERT_NE(target, kTargets.end()) << "no target for " << name;
#if !QUAVIN_ADDRESS_SANITIZER
    // Runaway memory ends the run with std::bad_alloc instead of filling the machine.
    const rlimit memory{rlim_t{4} << 30, rlim_t{4} << 30};
    setrlimit(RLIMIT_AS, &memory);
#endif
    std::ifstream in(kRegressions / name, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    try {
        target->second(bytes);
    } catch (const fuzz::FuzzFailure& failure) {
        FAIL() << failure.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Saved, FuzzRegression, testing::ValuesIn(regressionFiles()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FuzzRegression);

} // namespace
