#pragma once
// Instrument definitions of one module, read from the "[[QUAVIN]]" block of
// its song message: the channel map, the N106 wave memory image, the chips in
// use and the instruments with their envelopes. Plain data.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Hardware channel of a tracker channel; the numbers travel into the driver.
enum ChannelCode : uint8_t {
    kChanSquare1 = 0, kChanSquare2 = 1, kChanTriangle = 2, kChanNoise = 3, kChanDpcm = 4,
    kChanVrc6Pulse1 = 5, kChanVrc6Pulse2 = 6, kChanVrc6Saw = 7,
    kChanN106First = 8, kChanN106Last = 15,
    kChanVrc7First = 16, kChanVrc7Last = 21,
    kChanMmc5Pulse1 = 22, kChanMmc5Pulse2 = 23,
    kChanFme7First = 24, kChanFme7Last = 26,
    kChanFds = 27,
};
inline constexpr int kChannelCodeCount = 28;

// The map names of the channels, in ChannelCode order.
inline constexpr std::string_view kChannelNames[kChannelCodeCount] = {
    "squ", "sq2", "tri", "nse", "dmc", "v61", "v62", "v6s",
    "n61", "n62", "n63", "n64", "n65", "n66", "n67", "n68",
    "v71", "v72", "v73", "v74", "v75", "v76",
    "mmc", "mm2", "f71", "f72", "f73", "fds",
};

// Bits of the NSF header's expansion-sound byte.
enum ExpansionChips : uint8_t {
    kChipVrc6 = 0x01, kChipVrc7 = 0x02, kChipFds = 0x04,
    kChipMmc5 = 0x08, kChipN106 = 0x10, kChipFme7 = 0x20,
};

// Sound source of an instrument; the numbers travel into the driver.
enum InstrumentType : uint8_t {
    kTypePulse = 0, kTypeTri = 1, kTypeNoise = 2, kTypeDpcm = 3,
    kTypeVrc6Pulse = 4, kTypeVrc6Saw = 5, kTypeN106 = 6, kTypeVrc7 = 7,
    kTypeVrc7Custom = 8, kTypeMmc5 = 9, kTypeFme7 = 10, kTypeFds = 11,
};
inline constexpr int kInstrumentTypeCount = 12;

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
    std::vector<MmlInstrument> instruments;
};
