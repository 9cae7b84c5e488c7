#pragma once
// The real modules the benchmarks (and the tests that check figures about
// them) play: Debian's pingus-data music, each given the same definition
// block.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "module/ItReader.h"

namespace realmodules {

inline const char* const kMusicDir = "/usr/share/games/pingus/data/music";

// Eight 2A03 and VRC6 channels with a few enveloped instruments, so every
// pattern cell of the first eight channels is converted.
inline const char kDefinitions[] =
    "[[QUAVIN]]\r"
    "map squ sq2 tri nse dmc v61 v62 v6s\r"
    "instr lead\rtype pulse\rvol 15 14 13 12 { 11 10 } | 8 4 0\rduty 2 1\rmdep 3\rmrate 8\r"
    "instr bass\rtype tri\rpitch 0.5 0 -0.5 0\r"
    "instr hat\rtype noise\rvol 15 10 5 0\rduty 3 5 7\r"
    "instr saw\rtype vrc6saw\rvol { 16 15 14 13 12 13 14 15 }\r";

// The .it files, sorted by name; empty when pingus-data is not installed.
inline std::vector<std::string> musicFiles()
{
    std::vector<std::string> files;
    if (std::filesystem::is_directory(kMusicDir))
        for (const auto& entry : std::filesystem::directory_iterator(kMusicDir))
            if (entry.path().extension() == ".it")
                files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// The real modules, each with kDefinitions as its song message.
inline ModuleList musicWithDefinitions()
{
    ModuleList modules = loadModules(musicFiles());
    for (auto& module : modules) {
        module->message = std::string(kDefinitions);
        module->messageLength = static_cast<int32_t>(module->message->size());
    }
    return modules;
}

} // namespace realmodules
