#pragma once
// The songs the driver's speed is measured on, shared by the benchmarks, the
// stress-song writer and the driver's register tests:
//
//  - the stress songs: every cell of every channel full (note, instrument,
//    volume, an effect rotating over J37 H8F D0F Q32 K04 G20 R44), every
//    instrument with looping volume, pitch and duty envelopes and a vibrato
//    from the first frame, four patterns of 64 rows at tempo 255;
//  - Debian's pingus-data modules, each given the benchmarks' eight-channel
//    definitions as its song message.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "module/ItModule.h"
#include "render/NesBench.h"

namespace benchsongs {

enum class Stress {
    Busy5,   // squ sq2 tri nse dmc
    Busy16,  // 2A03 x5, VRC6 x3, VRC7 x2, MMC5 x2, N106 x2, FME7 x1, FDS
    Vrc7c,   // 2A03 x5, VRC7 with the custom patch x6, N106 x5
};

const char* stressName(Stress song);  // "busy5", "busy16", "vrc7c"
std::unique_ptr<ItModule> stressModule(Stress song, int speed);

// One pingus module with the benchmarks' definitions (bench/RealModules.h) as
// its song message.
std::unique_ptr<ItModule> pingusModule(const std::string& path);

// A named module of the measured set and how to make it.
struct BenchSong {
    std::string name;  // "busy5 speed 1", ..., "pingus pingus-1.it"
    std::function<std::unique_ptr<ItModule>()> make;
};
// The stress songs at the speeds the driver is measured at (busy5 and busy16
// at speeds 1 and 6, vrc7c at speed 1), then every pingus module.
std::vector<BenchSong> measuredSongs();

// The modules converted into one NSF, song n from module n, with the
// conversion's messages silenced; nullopt (and error) when that fails.
std::optional<nesbench::NsfFile> convertToNsf(const ModuleList& modules, std::string& error);
// The same as the NSF file's bytes; empty (and error set) when it fails.
std::vector<uint8_t> convertToNsfBytes(const ModuleList& modules, std::string& error);
std::optional<nesbench::NsfFile> convertToNsf(std::unique_ptr<ItModule> module, std::string& error);

// The songs of the held-note measurement: the eight channels of the real
// modules' map (squ sq2 tri nse dmc v61 v62 v6s), tempo 125, speed 6, every
// row empty except, with `notes`, the first one, which starts a note on the
// seven tone channels (all but dmc) with instruments that have a volume
// envelope of four nodes holding its last one, and no pitch or duty envelope
// and no vibrato. The notes are held for the rest of the song (patterns of
// empty rows, no note off); without `notes` nothing ever plays.
std::unique_ptr<ItModule> heldNotesModule(bool notes);

// One of the measured songs, or "held notes" or "nothing playing"
// (heldNotesModule), by name, converted; nullopt when that fails, with error
// saying why (for an unknown name: the names there are, one a line).
std::optional<nesbench::NsfFile> namedSong(const std::string& name, std::string& error);
inline constexpr int kHeldNotes = 7;

// Play-call cost of one song over a number of frames on the 6502 bench.
struct PlayCost {
    uint64_t peak = 0;
    double mean = 0;
    int overFrame = 0;  // play calls longer than an NTSC frame (29,780 cycles)
    int frames = 0;
    uint64_t init = 0;  // cycles of the init call (the slowest of them for several songs)
    // Audible channels summed over the play calls measured: after each call,
    // the sound sources whose registers give them a level above 0 (audibleSources).
    uint64_t audibleFrames = 0;
    std::string error;  // "" when every call ran
};
inline constexpr uint64_t kNtscFrameCycles = 29780;
// The cost of the play calls from `from` (0-based) up to `frames`.
PlayCost measurePlayCost(const nesbench::NsfFile& nsf, int song, int frames, int from = 0);

// The sound sources that sound, as the registers stand (`registers`: the
// last value written to each address; the chips behind ports in `ports`):
//  - 2A03 pulse: enabled in $4015, a volume ($4000 bits 0-3) above 0 and a
//    period of 8 or more; triangle: enabled, a linear counter reload ($4008
//    bits 0-6) above 0; noise: enabled, a volume above 0; DPCM: $4015 bit 4
//    (a sample started and not stopped);
//  - VRC6 pulse and sawtooth: the enable bit ($9002 ...) and a volume
//    ($9000 bits 0-3, $B000 bits 0-5) above 0; MMC5 pulse as the 2A03's;
//  - VRC7: key on (register $2n bit 4) and an attenuation ($3n bits 0-3)
//    below 15; N106: one of the enabled channels with a volume above 0;
//  - FME7: tone on (register 7) and a volume above 0; FDS: a gain above 0
//    ($4080 bits 0-5) and the sound not halted ($4083 bit 7).
// Only the chips of the header's expansion bits are counted.
int audibleSources(const std::array<uint8_t, 0x10000>& registers, const nesbench::PortRegisters& ports,
                   uint8_t expansionChips);

// Frames each song plays when its cost is measured: 30 seconds.
inline constexpr int kMeasuredFrames = 30 * 60;

// The measurements of docs/nsf-layout.md's cycle table, which its test and
// the benchmarks both run: every song of the real modules' NSF together
// (the error says so when pingus-data is not installed), and one stress song.
PlayCost realSongsCost();
PlayCost stressCost(Stress song, int speed);

// The figures the driver's speed is judged by (bench_quavin's
// BM_DriverCyclesFigures prints them all; docs/nsf-layout.md lists them):
struct DriverFigures {
    // The real modules (every song of realSongsCost's NSF, 30 s each):
    double realPerAudibleChannel = 0;  // all their play calls' cycles / all their audible channels
    uint64_t realPeak = 0;             // the slowest play call of any of them
    double realMeanOfMeans = 0;        // the mean over the songs of each song's mean play call
    // heldNotesModule, mean play call from the second second to the 30th:
    double idle = 0;     // without notes: 8 channels mapped, nothing playing
    double heldNote = 0; // (with notes - without) / kHeldNotes: what one held note adds
    PlayCost busy5;      // the stress songs at speed 1
    PlayCost busy16;
    PlayCost vrc7c;
    uint64_t init = 0;   // the slowest init call of the 8-channel songs (the real modules, heldNotesModule)
    std::string error;   // "" when all were measured; the real modules' figures stay 0 without pingus-data
};
DriverFigures driverFigures();

}  // namespace benchsongs
