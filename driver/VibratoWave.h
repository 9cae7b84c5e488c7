// The waves of the tracker's vibrato (H, U, K) and tremolo (R) as Impulse
// Tracker plays them, at the 64 phases of a cycle (S3x and S4x choose one),
// and the sizes the driver adds for a depth. The tables of the driver are
// made from these (MakeTables).
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>

namespace vibratowave {

inline constexpr int kWaves = 4;  // sine, ramp down, square, random
inline constexpr int kPhases = 64;

// IT's value of wave 0..3 at a phase 0..63, -64..64; positive values lie
// above the note (the pitch, or the volume for the tremolo).
//   sine: 64 sin(phase pi / 32), rounded;
//   ramp down: 64 - 2 phase, from 64 down to -62;
//   square: 64 in the first half, 0 in the second (IT's square does not go below);
//   random: a fixed sequence of even values -64..62: at phase k, 2 x the low 6
//   bits - 64 of the 16-bit Galois LFSR of taps $B400, started at 1 and
//   stepped 8 times a phase (8 (k + 1) times in all).
inline int value(int wave, int phase)
{
    switch (wave) {
    case 0: return static_cast<int>(std::lround(64.0 * std::sin(phase * std::numbers::pi / 32.0)));
    case 1: return 64 - 2 * phase;
    case 2: return phase < 32 ? 64 : 0;
    default: {
        uint16_t state = 1;
        for (int k = 0; k < 8 * (phase + 1); ++k)
            state = static_cast<uint16_t>(state >> 1 ^ (state & 1 ? 0xB400 : 0));
        return 2 * (state & 63) - 64;
    }
    }
}

// The vibrato's size for IT's value size 0..64 and the depth y 0..15 of H:
// size * 4y / 64 rounded down, in 1/64 semitone; from 16 on IT slides by
// whole 1/16 semitones, dropping the two low bits. U plays a quarter of it
// (rounded down: size * y / 64 exactly), R half of it on the volume.
inline int size(int magnitude, int depth)
{
    const int v = magnitude * depth / 16;
    return v < 16 ? v : v & ~3;
}

} // namespace vibratowave
