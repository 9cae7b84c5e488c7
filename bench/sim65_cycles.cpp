// The driver's play calls on another 6502 core: cc65's simulator sim65
// (Debian's cc65 package). For one measured song it takes the machine as the
// project's bench leaves it after init, runs k play calls in sim65 for every
// k up to FRAMES and compares each call's cycles on both cores. sim65 has
// flat memory and cannot switch banks, so its $8000-$FFEF hold, at each
// address, the byte the play calls read there on the project's bench; the
// comparison ends before the first play call that reads a different byte at
// an address read before (another bank in that window). sim65 2.18 counts a
// taken branch whose operand is a page's last byte against the branch's own
// page rather than the next instruction's (one cycle more or less than the
// 6502 takes): calls with such a branch differ by that.
//
//   sim65_cycles "held notes" [FRAMES]

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/BenchSongs.h"

namespace {

constexpr uint16_t kHarness = 0x0600; // free RAM: the driver uses $0000-$04FF
constexpr uint16_t kCount = 0x05F0;   // the calls still to make (16 bits)
constexpr uint16_t kEnd = 0xFFF0;     // sim65's own addresses from here on
constexpr uint16_t kDummy = kHarness + 40; // an RTS: the harness's own cycles

// sim65's cycle total for a program that makes `calls` play calls.
long sim65Cycles(const std::vector<uint8_t>& memory, uint16_t play, int calls)
{
    std::vector<uint8_t> image = memory;
    const uint8_t code[] = {
        0xA9, uint8_t(calls), 0x8D, uint8_t(kCount), uint8_t(kCount >> 8),           // lda #lo : sta count
        0xA9, uint8_t(calls >> 8), 0x8D, uint8_t(kCount + 1), uint8_t(kCount >> 8), // lda #hi : sta count+1
        // loop: lda count : ora count+1 : beq done
        0xAD, uint8_t(kCount), uint8_t(kCount >> 8), 0x0D, uint8_t(kCount + 1), uint8_t(kCount >> 8), 0xF0, 0x11,
        0x20, uint8_t(play), uint8_t(play >> 8),                                   // jsr play
        0xAD, uint8_t(kCount), uint8_t(kCount >> 8), 0xD0, 0x03,                   // lda count : bne +3
        0xCE, uint8_t(kCount + 1), uint8_t(kCount >> 8),                           // dec count+1
        0xCE, uint8_t(kCount), uint8_t(kCount >> 8),                               // dec count
        0x4C, uint8_t(kHarness + 10), uint8_t(kHarness >> 8),                      // jmp loop
        0xA9, 0x00, 0x4C, 0xF9, 0xFF,                                              // done: lda #0 : jmp exit
        0x60,                                                                      // kDummy: rts
    };
    std::copy(std::begin(code), std::end(code), image.begin() + kHarness);
    const std::string path = "/tmp/sim65_cycles_" + std::to_string(getpid()) + ".prg";
    {
        std::ofstream out(path, std::ios::binary);
        // Header: "sim65", version 2, 6502, C stack pointer at $FE, load $0000, reset at the harness.
        const uint8_t header[] = {'s', 'i', 'm', '6', '5', 2, 0, 0xFE, 0x00, 0x00, uint8_t(kHarness), uint8_t(kHarness >> 8)};
        out.write(reinterpret_cast<const char*>(header), sizeof header);
        out.write(reinterpret_cast<const char*>(image.data()), long(image.size()));
    }
    FILE* run = popen(("sim65 -c " + path + " 2>&1").c_str(), "r");
    long cycles = -1;
    char line[256];
    while (run && std::fgets(line, sizeof line, run))
        if (std::sscanf(line, "%ld cycles", &cycles) == 1)
            break;
    if (run)
        pclose(run);
    return cycles;
}

// The bench, noting the byte each read from $8000 on finds.
class Recorder : public nesbench::NsfBench {
public:
    using NsfBench::NsfBench;
    uint8_t read(uint16_t address) override
    {
        const uint8_t v = NsfBench::read(address);
        if (recording && address >= 0x8000 && address < kEnd) {
            if (seen[address] && value[address] != v)
                conflict = true;
            seen[address] = true, value[address] = v;
        }
        return v;
    }
    bool recording = false, conflict = false;
    std::vector<bool> seen = std::vector<bool>(0x10000);
    std::vector<uint8_t> value = std::vector<uint8_t>(0x10000);
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SONG [FRAMES]\n", argv[0]);
        return 1;
    }
    const int frames = argc > 2 ? std::atoi(argv[2]) : 300;
    std::string error;
    const std::optional<nesbench::NsfFile> nsf = benchsongs::namedSong(argv[1], error);
    if (!nsf) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    Recorder bench(*nsf);
    bench.init(0);
    std::vector<uint8_t> memory(kEnd);
    for (size_t a = 0; a < memory.size(); ++a)
        memory[a] = bench.peek(uint16_t(a));
    bench.recording = true;
    int comparable = frames;
    for (int f = 0; f < frames && comparable == frames; ++f) {
        bench.play(1);
        if (bench.conflict)
            comparable = f;
        else
            for (size_t a = 0x8000; a < kEnd; ++a)
                if (bench.seen[a])
                    memory[a] = bench.value[a];
    }
    const uint16_t play = nsf->header.playAddress;
    long last = sim65Cycles(memory, play, 0), lastDummy = sim65Cycles(memory, kDummy, 0), differing = 0;
    uint64_t sumOurs = 0, sumTheirs = 0, peakOurs = 0, peakTheirs = 0;
    for (int f = 0; f < comparable; ++f) {
        const long now = sim65Cycles(memory, play, f + 1), dummy = sim65Cycles(memory, kDummy, f + 1);
        // The call's cycles as the bench counts them: its RTS included, the JSR not.
        const long theirs = (now - last) - (dummy - lastDummy) + 6;
        last = now, lastDummy = dummy;
        const uint64_t ours = bench.callCycles(f);
        if (uint64_t(theirs) != ours)
            ++differing;
        sumOurs += ours, sumTheirs += uint64_t(theirs);
        peakOurs = std::max(peakOurs, ours), peakTheirs = std::max(peakTheirs, uint64_t(theirs));
    }
    std::printf("%s: %d play calls compared (of %d)%s; mean %.3f (bench) / %.3f (sim65), peak %llu / %llu; "
                "%ld calls differ\n",
                argv[1], comparable, frames,
                comparable < frames ? ": the next reads another bank" : "",
                comparable ? double(sumOurs) / comparable : 0.0, comparable ? double(sumTheirs) / comparable : 0.0,
                static_cast<unsigned long long>(peakOurs), static_cast<unsigned long long>(peakTheirs), differing);
    return 0;
}
