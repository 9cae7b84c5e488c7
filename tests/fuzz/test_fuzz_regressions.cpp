// Every saved input of fuzz/regressions/<target>/ (a fault that was found and
// fixed) and of fuzz/corpus/<target>/ (the seeds, which every run starts
// from) goes through its fuzz target as a plain test.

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

const fs::path kFuzz = fs::path(QUAVIN_SOURCE_DIR) / "fuzz";

const std::map<std::string, void (*)(fuzz::Input)> kTargets = {
    {"it_reader", fuzz::itReader}, {"definitions", fuzz::definitionParser}, {"nsf", fuzz::nsfExport},
    {"driver", fuzz::driverRun},   {"pack", fuzz::packGeneration},
};

// Paths below fuzz/: regressions/<target>/<file> and corpus/<target>/<file>.
std::vector<std::string> savedFiles()
{
    std::vector<std::string> files;
    for (const char* folder : {"regressions", "corpus"}) {
        std::error_code error;
        for (const auto& entry : fs::recursive_directory_iterator(kFuzz / folder, error))
            if (entry.is_regular_file())
                files.push_back(fs::relative(entry.path(), kFuzz).string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

class FuzzRegression : public testing::TestWithParam<std::string> {};

TEST_P(FuzzRegression, RunsThroughItsTarget)
{
    const std::string name = GetParam();
    const auto target = kTargets.find(std::next(fs::path(name).begin())->string());
    ASSERT_NE(target, kTargets.end()) << "no target for " << name;
#if !QUAVIN_ADDRESS_SANITIZER
    // Runaway memory ends the run with std::bad_alloc instead of filling the machine.
    const rlimit memory{rlim_t{4} << 30, rlim_t{4} << 30};
    setrlimit(RLIMIT_AS, &memory);
#endif
    std::ifstream in(kFuzz / name, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    try {
        target->second(bytes);
    } catch (const fuzz::FuzzFailure& failure) {
        FAIL() << failure.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Saved, FuzzRegression, testing::ValuesIn(savedFiles()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FuzzRegression);

} // namespace
