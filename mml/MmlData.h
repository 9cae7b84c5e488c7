#pragma once
// Instrument definitions of one module, read from the "[[QUAVIN]]" block of
// its song message: the channel map, the N106 wave memory image, the chips in
// use and the instruments with their envelopes. Plain data.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "driver/DriverLayout.h" // channel codes, chip bits, instrument types

// The map names of the channels, in ChannelCode order.
inline constexpr std::string_view kChannelNames[kChannelCodeCount] = {
    "squ", "sq2", "tri", "nse", "dmc", "v61", "v62", "v6s",
    "n61", "n62", "n63", "n64", "n65", "n66", "n67", "n68",
    "v71", "v72", "v73", "v74", "v75", "v76",
    "mmc", "mm2", "f71", "f72", "f73", "fds",
};

// The type keywords, in InstrumentType order.
inline constexpr std::string_view kInstrumentTypeNames[kInstrumentTypeCount] = {
    "pulse", "tri", "noise", "dpcm", "vrc6pulse", "vrc6saw",
    "n106", "vrc7", "vrc7c", "mmc5", "fme7", "fds",
};

struct MmlEnvelope {
    std::vector<uint8_t> nodes;
    int32_t loopStart = -1;    // index of the first looped node, -1 for none
    int32_t loopEnd = -1;      // one past the last looped node, -1 for none
    int32_t releasePoint = -1; // node to return to after the last node
    bool defined = false;
};

struct MmlInstrument {
    std::string name;
    uint8_t type = kTypePulse;
    uint8_t modDelay = 1; // 1..256, 256 stored as 0
    uint8_t modSweep = 1;
    uint8_t modDepth = 0;
    uint8_t modRate = 0;
    std::array<uint8_t, 8> fmPatch{};
    uint8_t defaultVolume = 64;
    int32_t sampleWidth = 32;
    double sampleRate = 8363.0;
    double detune = 0.0; // semitones
    int32_t sampleIndex = 0; // 0-based into ItModule::samples
    bool shortNoise = false;
    MmlEnvelope volumeEnvelope;
    MmlEnvelope pitchEnvelope; // excess-128 quarter semitones
    MmlEnvelope dutyEnvelope;
};

// Default N106 wave memory image: a square-and-falling-ramp shape, then a
// rising-ramp-and-square shape, then zeros.
std::array<uint8_t, 128> defaultN106Wave();

struct MmlData {
    std::array<uint8_t, 16> channelMap{};
    int32_t channelCount = 0;
    std::array<uint8_t, 128> n106Wave = defaultN106Wave();
    uint8_t expansionChips = 0;
    bool stopsAtEnd = false; // "end stop": silence after the order list instead of looping
    std::vector<MmlInstrument> instruments;
};
