// Where the driver's cycles go: plays one of the measured songs on the 6502
// bench and shares out the cycles of its slowest play call, and of all its
// play calls, among the driver's routines (the nearest label at or below
// each instruction), with the times each was entered.
//
//   driver_profile "busy5 speed 1" [FRAMES] [--fine]

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/BenchSongs.h"

namespace {

std::map<uint16_t, std::string> readLabels(const char* path, bool fine)
{
    std::map<uint16_t, std::string> labels;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string al, address, name;
        fields >> al >> address >> name;
        // Routines are named in CamelCase; the labels inside them are lower case
        // (counted on their own with --fine).
        if (name.size() > 1 && name[0] == '.' && (fine || std::isupper(static_cast<unsigned char>(name[1]))) &&
            name.find("__") == std::string::npos && name.find("LOCAL-MACRO") == std::string::npos)
            labels[uint16_t(std::stoul(address, nullptr, 16))] = name.substr(1);
    }
    return labels;
}

// A routine's share: its instructions' cycles, and how often it was entered
// (an instruction at its label ran).
struct Share {
    uint64_t cycles = 0, entries = 0;
};

// Runs one call like callRoutine, adding each instruction's cycles to its routine.
uint64_t profiledCall(nesbench::NsfBench& bench, uint16_t address, const std::map<uint16_t, std::string>& labels,
                      std::map<std::string, Share>& out)
{
    nesbench::Cpu& cpu = bench.cpu;
    const uint16_t back = nesbench::kReturnTrap - 1;
    bench.write(uint16_t(0x100 | cpu.s--), uint8_t(back >> 8), cpu.cycles);
    bench.write(uint16_t(0x100 | cpu.s--), uint8_t(back), cpu.cycles);
    cpu.pc = address;
    const uint64_t start = cpu.cycles;
    while (cpu.pc != nesbench::kReturnTrap) {
        const uint16_t pc = cpu.pc;
        const int cycles = nesbench::step(cpu, bench);
        if (cycles == 0) {
            std::fprintf(stderr, "%s\n", cpu.fault.c_str());
            std::exit(1);
        }
        auto label = labels.upper_bound(pc);
        Share& share = out[label == labels.begin() ? "?" : std::prev(label)->second];
        share.cycles += uint64_t(cycles);
        if (label != labels.begin() && std::prev(label)->first == pc)
            ++share.entries;
    }
    return cpu.cycles - start;
}

void print(const char* title, const std::map<std::string, Share>& shares, double scale)
{
    std::vector<std::pair<Share, std::string>> sorted;
    uint64_t total = 0;
    for (const auto& [name, share] : shares) {
        sorted.push_back({share, name});
        total += share.cycles;
    }
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first.cycles > b.first.cycles; });
    std::printf("%s: %.0f cycles (routine, cycles, share, times entered)\n", title, double(total) * scale);
    for (const auto& [share, name] : sorted)
        std::printf("  %-24s %8.0f  %5.1f %%  %6.1f\n", name.c_str(), double(share.cycles) * scale,
                    100.0 * double(share.cycles) / double(total), double(share.entries) * scale);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SONG [FRAMES [--fine]]\n", argv[0]);
        return 1;
    }
    const int frames = argc > 2 ? std::atoi(argv[2]) : 1800;
    const bool fine = argc > 3 && std::string(argv[3]) == "--fine";
    std::string error;
    const std::optional<nesbench::NsfFile> nsf = benchsongs::namedSong(argv[1], error);
    if (!nsf) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const auto labels = readLabels(QUAVIN_DRIVER_LABELS, fine);
    nesbench::NsfBench bench(*nsf);
    bench.init(0);
    std::map<std::string, Share> all, peak;
    uint64_t peakCycles = 0;
    for (int f = 0; f < frames; ++f) {
        std::map<std::string, Share> one;
        const uint64_t cycles = profiledCall(bench, nsf->header.playAddress, labels, one);
        for (const auto& [name, share] : one) {
            all[name].cycles += share.cycles;
            all[name].entries += share.entries;
        }
        if (cycles > peakCycles)
            peakCycles = cycles, peak = one;
    }
    print("slowest play call", peak, 1.0);
    print("mean play call", all, 1.0 / frames);
    return 0;
}
