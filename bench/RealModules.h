#pragma once
// The inputs the benchmarks measure, shared with the byte-identity test so
// that both look at the same songs: the real modules of Debian's pingus-data,
// each given one definition block, and a module with one definition of every
// instrument type for sample-pack generation.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "module/ItModule.h"
#include "module/ItReader.h"

inline constexpr char kRealModuleDir[] = "/usr/share/games/pingus/data/music";

// Eight 2A03 and VRC6 channels with a few enveloped instruments, so every
// pattern cell of the first eight channels is converted.
inline constexpr char kRealModuleDefinitions[] =
    "[[QUAVIN]]\r"
    "map squ sq2 tri nse dmc v61 v62 v6s\r"
    "instr lead\rtype pulse\rvol 15 14 13 12 { 11 10 } | 8 4 0\rduty 2 1\rmdep 3\rmrate 8\r"
    "instr bass\rtype tri\rpitch 0.5 0 -0.5 0\r"
    "instr hat\rtype noise\rvol 15 10 5 0\rduty 3 5 7\r"
    "instr saw\rtype vrc6saw\rvol { 16 15 14 13 12 13 14 15 }\r";

// The IT files of pingus-data, sorted; empty when it is not installed.
inline std::vector<std::string> realModuleFiles()
{
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(kRealModuleDir, error))
        if (entry.path().extension() == ".it")
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// The real modules, each with kRealModuleDefinitions as its song message.
inline ModuleList realModulesWithDefinitions()
{
    ModuleList modules = loadModules(realModuleFiles());
    for (auto& module : modules) {
        module->message = std::string(kRealModuleDefinitions);
        module->messageLength = static_cast<int32_t>(module->message->size());
    }
    return modules;
}

// An empty song with one definition of every generated instrument type.
inline ItModule everyTypePackModule()
{
    ItModule module;
    module.orderCount = 1;
    module.orders.fill(255);
    module.message = std::string(
        "[[QUAVIN]]\r"
        "instr a\rtype pulse\rvol 15 12 { 10 8 }\rduty 2\r"
        "instr b\rtype tri\r"
        "instr c\rtype noise\rvol 15 0\r"
        "instr d\rtype vrc6pulse\rduty 3\r"
        "instr e\rtype vrc6saw\r"
        "instr f\rtype n106\r"
        "instr g\rtype vrc7\rpreset 1\r"
        "instr h\rtype vrc7c\rfm 1 33 0 0 240 240 15 15\r"
        "instr i\rtype mmc5\r"
        "instr j\rtype fme7\rvol 15 13 11\r");
    module.messageLength = static_cast<int32_t>(module.message->size());
    return module;
}
