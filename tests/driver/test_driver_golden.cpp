// The sound of the driver, held still: for a set of songs, the value every
// sound register holds at the end of the init call and of each play call, as
// recorded from the driver, is compared with the files in tests/driver/golden.
//
// Each line of a file is one call ("init" or the play call's number), then
//  - key=vv for every register whose value changed during the call, and
//  - key:vv,vv,... the values written, in order, to each register where a
//    write has an effect of its own even when it stores the value already
//    held (phase, length counter and envelope restarts, key-on bits, sample
//    starts, wave loads), on every call that writes it.
// Keys are the register addresses in hexadecimal; registers behind a port
// are v7.rr (VRC7), n1.rr (N106 sound memory) and f7.rr (FME7).
//
// After a change of the driver's sound made on purpose, rewrite the files
// with QUAVIN_WRITE_GOLDEN=1 and say in the commit which songs and registers
// changed and why.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/BenchSongs.h"
#include "module/ItReader.h"
#include "tests/driver/SongFixture.h"
#include "render/NesBench.h"

namespace {

namespace fs = std::filesystem;
using nesbench::RegisterWrite;

constexpr int kFrames = 300;

std::string hex(int value, int digits)
{
    char text[8];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// Registers a write to which does something even when the value stays.
bool writeHasEffect(const std::string& key)
{
    static const std::vector<std::string> direct = {
        "4003", "4007", "400B", "400F", "4011", "4015",  // 2A03 phase, length, envelope, DAC, channel enables
        "5003", "5007", "5015",                          // MMC5
        "9002", "A002", "B002",                          // VRC6 enable bits (disabling resets the phase)
        "4083", "4089", "f7.0D",                         // FDS phase reset, wave enable; FME7 envelope shape
    };
    for (const std::string& d : direct)
        if (key == d)
            return true;
    if (key.size() == 4 && key >= "4040" && key <= "407F")  // FDS wave memory
        return true;
    if (key.starts_with("v7.2"))  // VRC7 key-on and block
        return true;
    if (key.starts_with("n1.")) {  // N106 phase registers and wave memory
        const int reg = std::stoi(key.substr(3), nullptr, 16);
        return reg < 0x40 || ((reg & 7) == 1 || (reg & 7) == 3 || (reg & 7) == 5);
    }
    return false;
}

// Follows the select and address ports and names each write's register.
class RegisterKeys {
public:
    std::string key(const RegisterWrite& w)
    {
        switch (w.address) {
        case 0x9010: vrc7 = w.value & 0x3F; return "";
        case 0xC000: fme7 = w.value; return "";
        case 0xF800: n106 = w.value; return "";
        case 0x9030: return "v7." + hex(vrc7, 2);
        case 0xE000: return fme7 < 16 ? "f7." + hex(fme7, 2) : "";
        case 0x4800: {
            const std::string k = "n1." + hex(n106 & 0x7F, 2);
            if (n106 & 0x80)
                n106 = uint8_t(0x80 | ((n106 + 1) & 0x7F));
            return k;
        }
        default: return hex(w.address, 4);
        }
    }

private:
    uint8_t vrc7 = 0, fme7 = 0, n106 = 0;
};

// One line per call, as described at the top.
std::vector<std::string> recordRegisters(const nesbench::NsfFile& nsf, int song, int frames)
{
    nesbench::NsfBench bench(nsf);
    bench.run(song, frames);
    EXPECT_EQ(bench.error, "");
    // With the FDS named, the chip ports in $8000-$DFFF write its RAM: the
    // driver must read no byte they changed.
    for (const RegisterWrite& r : bench.changedReads) {
        ADD_FAILURE() << "call " << r.frame << " read $" << hex(r.address, 4) << ", changed by a sound port write to "
                      << hex(r.value, 2) << " (and " << bench.changedReads.size() - 1 << " more)";
        break;
    }
    std::vector<std::map<std::string, std::vector<uint8_t>>> writes(size_t(bench.calls.size()));
    RegisterKeys keys;
    for (const RegisterWrite& w : bench.soundWrites) {
        const std::string k = keys.key(w);
        if (!k.empty())
            writes[size_t(w.frame - nesbench::kInitFrame)][k].push_back(w.value);
    }
    std::map<std::string, uint8_t> state;
    std::vector<std::string> lines;
    for (size_t call = 0; call < writes.size(); ++call) {
        std::string line = call == 0 ? "init" : std::to_string(call - 1);
        for (const auto& [k, values] : writes[call]) {
            if (writeHasEffect(k)) {
                line += " " + k + ":";
                for (size_t i = 0; i < values.size(); ++i)
                    line += (i ? "," : "") + hex(values[i], 2);
            } else if (auto held = state.find(k); held == state.end() || held->second != values.back()) {
                line += " " + k + "=" + hex(values.back(), 2);
            }
            state[k] = values.back();
        }
        lines.push_back(line);
    }
    return lines;
}

struct GoldenSong {
    std::string name;  // file name in tests/driver/golden, without .txt
    std::function<std::optional<nesbench::NsfFile>(std::string&)> nsf;
};

std::vector<GoldenSong> goldenSongs()
{
    std::vector<GoldenSong> songs;
    songs.push_back({"fixture-busy", [](std::string& error) {
                         return nesbench::parseNsf(drivertest::buildNsf({drivertest::busySong()}), error);
                     }});
    songs.push_back({"example-demo", [](std::string& error) {
                         ModuleList modules = loadModules({std::string(QUAVIN_SOURCE_DIR) + "/examples/demo.it"});
                         return benchsongs::convertToNsf(modules, error);
                     }});
    // Notes held on seven channels (a still frame output writes nothing).
    songs.push_back({"held-notes", [](std::string& error) {
                         return benchsongs::convertToNsf(benchsongs::heldNotesModule(true), error);
                     }});
    for (benchsongs::BenchSong& song : benchsongs::measuredSongs()) {
        std::string name = song.name;
        for (char& c : name)
            if (c == ' ')
                c = '-';
        if (name.ends_with(".it"))
            name.resize(name.size() - 3);
        songs.push_back({name, [make = song.make](std::string& error) {
                             return benchsongs::convertToNsf(make(), error);
                         }});
    }
    return songs;
}

class GoldenRegisters : public testing::TestWithParam<GoldenSong> {};

TEST_P(GoldenRegisters, EveryPlayCallLeavesTheRecordedRegisters)
{
    const GoldenSong& song = GetParam();
    std::string error;
    std::optional<nesbench::NsfFile> nsf = song.nsf(error);
    ASSERT_TRUE(nsf) << error;
    const std::vector<std::string> actual = recordRegisters(*nsf, 0, kFrames);
    const fs::path path = fs::path(QUAVIN_SOURCE_DIR) / "tests/driver/golden" / (song.name + ".txt");

    if (std::getenv("QUAVIN_WRITE_GOLDEN")) {
        fs::create_directories(path.parent_path());
        std::ofstream out(path);
        for (const std::string& line : actual)
            out << line << '\n';
        ASSERT_TRUE(out.good()) << path;
        GTEST_SKIP() << "wrote " << path;
    }
    std::ifstream in(path);
    ASSERT_TRUE(in) << "no recorded registers in " << path;
    std::vector<std::string> expected;
    for (std::string line; std::getline(in, line);)
        expected.push_back(line);
    ASSERT_EQ(expected.size(), actual.size()) << path;
    int differing = 0;
    for (size_t i = 0; i < expected.size() && differing < 5; ++i)
        if (expected[i] != actual[i]) {
            ++differing;
            ADD_FAILURE() << song.name << ", call " << i << ":\n  recorded " << expected[i] << "\n  now      "
                          << actual[i];
        }
}

INSTANTIATE_TEST_SUITE_P(Songs, GoldenRegisters, testing::ValuesIn(goldenSongs()),
                         [](const testing::TestParamInfo<GoldenSong>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

}  // namespace
