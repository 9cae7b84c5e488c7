#pragma once
// Where each sound source's notes fall on the driver's pitch tables. The
// driver turns a pitch P (1/64 semitones) into a register value with one
// octave table for each kind of source, Period and Octave, both about T(y) =
// 16383 x 2^(y / 192) (193 entries, 1/16 semitone apart, 16383..32766):
//   period sources  X = Period(192 - i) / 2^(3 + k), about 2 x 16383 / 8 x 2^(-P / 768),
//                   X being the timer's period + 1 (the FME7's period itself);
//   frequency sources F = Octave(i) / 2^(15 - k), about 16383 / 2^15 x 2^(P / 768);
// with k = P / 768 and i = (P mod 768) / 4, rounded to the nearest value.
// Where P mod 4 is 2 or 3 the driver takes the mean of the entry and the next
// (the odd 1/32); it drops P's lowest bit, so a pitch reads the table at or
// up to 1/64 semitone below its place. An instrument's pitch offset moves
// note n to P = 64 n + offset. Each family's offset lies near its exact
// place + 1/2, which centres that, at 0 or 1 mod 4, so that its notes read
// one entry: the whole number nearest the exact place + 1/2 but for the
// VRC7's (5707 would read a mean on every note, which costs time). A pitch
// between notes reads the curve within 1/64 semitone or so of its own. The
// entries a family's notes land on hold values that round to those notes'
// nearest register values in every octave (MakeTables.cpp), moved off the
// curve only as far as that needs: every note reaches the register value
// nearest to its equal-tempered frequency (note 69 = 440 Hz), and a slide of
// another family of the table that reads the entry stays within a cent or
// two of the curve. The families of a table use different entries.

#include <array>
#include <cmath>

namespace chiptuning {

inline constexpr double kCpuClock = 236.25e6 / 11.0 / 12.0; // NTSC 2A03: 1789772.7 Hz
inline constexpr double kVrc7Clock = 3579545.0;              // the VRC7's own crystal

// Note n's frequency in Hz (IT's note numbers: 60 is middle C).
inline double noteFrequency(double note) { return 440.0 * std::exp2((note - 69.0) / 12.0); }
// The note, with fractions, whose frequency is hz.
inline double noteAt(double hz) { return 69.0 + 12.0 * std::log2(hz / 440.0); }

enum class Family { Pulse, Saw, N106, Vrc7, Fds };
inline constexpr int kFamilyCount = 5;

struct FamilyTuning {
    bool period;      // a timer period (higher pitch, smaller value) or a frequency
    double hz;        // period: X = hz / f; frequency: f = hz x F ("frequency" units of the driver)
    int offset;       // the pitch offset at detune 0, 0 or 1 mod 4
};

// Pulse: CPU / (16 X) (the 2A03, VRC6 and MMC5 pulses; the triangle's and
// the FME7's CPU / (32 X) is the same place an octave up). Sawtooth: CPU /
// (14 X). N106: 8 channels, 16-sample waves, F = 8 x frequency: CPU x F /
// (15 x 8 x 16 x 2^16). VRC7: F-number << block, f = clock / 72 x that /
// 2^19. FDS: CPU x F / 2^22.
inline constexpr FamilyTuning kFamilies[kFamilyCount] = {
    {true, kCpuClock / 16.0, -1336},
    {true, kCpuClock / 14.0, -1484},
    {false, 8.0 * kCpuClock / (15.0 * 8.0 * 16.0 * 65536.0), 5505},
    {false, kVrc7Clock / 72.0 / 524288.0, 5708},
    {false, kCpuClock / 4194304.0, 4040},
};

inline constexpr double kTableBase = 16383.0; // T(0); T(y) = 16383 x 2^(y / 192)

inline const FamilyTuning& tuningOf(Family family) { return kFamilies[static_cast<int>(family)]; }

// The register value of a pitch in octave k is its table entry shifted right
// by this many bits, rounded to the nearest (a negative count: shifted left,
// the N106's frequency holding more bits than the table): the period
// sources' X = Period / 2^(3 + k), the frequency sources' F = Octave /
// 2^(15 - k), the N106's 8 x frequency, the VRC7's F-number in block 0
// below octave 9 and from there on in block k - 9.
inline int octaveShift(Family family, int k)
{
    if (tuningOf(family).period)
        return 3 + k;
    if (family == Family::N106)
        return 12 - k;
    if (family == Family::Vrc7 && k >= 9)
        return 6;
    return 15 - k;
}
inline int vrc7Block(int k) { return k >= 9 ? k - 9 : 0; }

// The family's exact place: the pitch offset that would put note n at its
// true frequency, in 1/64 semitones (not a whole number).
inline double exactOffset(Family family)
{
    const FamilyTuning& t = tuningOf(family);
    const double f = noteFrequency(0.0);
    const double octaves = t.period ? -std::log2(t.hz / f / (2.0 * kTableBase / 8.0))
                                    : std::log2(f / t.hz / (kTableBase / 32768.0));
    return 768.0 * octaves;
}

// CPU cycles per bit of the 2A03's 16 DPCM rate indexes (NTSC), and the note
// each one plays a sample at: the driver gives a note the rate nearest to it,
// a sample playing at 8372 Hz (one value a bit) on note 60.
inline constexpr std::array<int, 16> kDpcmRatePeriods{428, 380, 340, 320, 286, 254, 226, 214,
                                                      190, 160, 142, 128, 106, 84,  72,  54};
// CPU cycles between the noise's shift register steps for its 16 period
// indexes (NTSC).
inline constexpr std::array<int, 16> kNoisePeriods{4,   8,   16,  32,  64,  96,   128,  160,
                                                   202, 254, 380, 508, 762, 1016, 2034, 4068};

inline double dpcmRateNote(int rate)
{
    return 60.0 + 12.0 * std::log2(kCpuClock / kDpcmRatePeriods[static_cast<size_t>(rate)] / 8372.0);
}

} // namespace chiptuning
