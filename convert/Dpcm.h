#pragma once
// Sample-derived conversions of instruments: 1-bit DPCM data for the 2A03
// sample channel and the 64-step FDS waveform. The sample-pack generator uses
// the same functions, so both get identical bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "module/ItModule.h"

// The longest stream the 2A03 plays: 16 x 255 + 1 bytes (length register
// $FF), the DPCM data of 32,640 frames.
inline constexpr size_t kDpcmMaxBytes = 4081;
inline constexpr size_t kDpcmMaxFrames = (kDpcmMaxBytes - 1) * 8;

struct DpcmSample {
    std::vector<uint8_t> bytes; // 2 x ceil(frames / 16) + 1 bytes, at most kDpcmMaxBytes
    bool loop = false;          // restarts from its first byte
};

// Maps a signed sample value to the six-bit level 0..63, 0 at level 32.
int sixBitLevel(int value, bool is16Bit);

// Replaces out's bytes with the DPCM data of the sample and sets its loop
// flag from the sample. The frames are those the sample holds (its length,
// as far as its data reaches), at most kDpcmMaxFrames: the 2A03 plays no
// more, so a longer sample is cut there.
void encodeDpcm(const ItSample& sample, DpcmSample& out);

// One cycle of the FDS wave table from the first 64 frames of the sample:
// a flat wave at level 32 for a sample without frames, level 0 past the end
// of a shorter one.
void makeFdsWave(std::array<uint8_t, 64>& wave, const ItSample& sample);
