#pragma once
// Chooses and makes the voice for an instrument definition's type.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "mml/MmlData.h"
#include "pack/Voice.h"

namespace Packify {

// Generator state that voices read while they play. The referenced data
// outlives every voice made from it.
struct VoiceSources {
    const std::array<uint8_t, 128>& n106Wave; // N106 wave memory, 4-bit entries
    const std::array<uint8_t, 64>& fdsWave;   // FDS waveform, entries 0..63
    const std::vector<uint8_t>& dpcmBytes;    // DPCM bits, bit 0 of each byte first
    const bool& dpcmLoop;                     // the DPCM stream restarts at byte 0
};

// A new voice for instrument.type (configured from the definition where the
// type needs it: shortNoise, fmPatch). Unknown types give a silent voice.
std::unique_ptr<Voice> makeVoice(const MmlInstrument& instrument, const VoiceSources& sources);

} // namespace Packify
