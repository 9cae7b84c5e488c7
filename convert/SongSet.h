#pragma once
// The converted songs: every module's orders, patterns and defined
// instruments in the driver's encodings, as plain values. The NSF writer
// lays them out in the file and says where it put each record.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/Dpcm.h"
#include "driver/DriverLayout.h"
#include "mml/MmlData.h"
#include "module/ItModule.h"

// One pattern slot as the driver reads it: the row count and, per row, one
// channel mask (two when the song maps eight channels or more) followed by
// the cell blocks of the channels whose bits are set.
struct DriverPattern {
    uint8_t rows = 0;
    uint8_t channelsUsed = 0; // highest channel with a cell + 1, capped at the channel count
    std::vector<uint8_t> stream;
};

struct DriverInstrument {
    std::string name; // the definition's name, for messages
    uint8_t type = kTypePulse;
    uint8_t defaultVolume = 64;
    int16_t pitchOffset = 0;
    uint8_t modDelay = 1;
    uint8_t modSweep = 1;
    uint8_t modDepth = 0;
    uint8_t modRate = 0;
    uint8_t envelopeFlags = 0; // envelopeblock::k*Flag of the envelopes defined
    std::array<uint8_t, instrumentrecord::kFdsWaveSize> fdsWave{};
    int32_t dpcmIndex = 0; // into SongSet::dpcmSamples, type dpcm only
    std::array<uint8_t, instrumentrecord::kFmPatchSize> fmPatch{};
    bool shortNoise = false;
    std::vector<uint8_t> volumeBytes;
    std::vector<uint8_t> pitchBytes;
    std::vector<uint8_t> dutyBytes;
};

struct ConvertedSong {
    uint8_t globalVolume = 128;
    uint8_t initialTempo = 125;
    uint8_t initialSpeed = 6;
    std::array<uint8_t, moduleinfo::kMaxEntries> orders{};
    uint8_t orderCount = 0;
    std::array<uint8_t, 128> n106Wave{};
    uint8_t expansionChips = 0;
    uint8_t channelCount = 0;
    std::array<uint8_t, kMaxChannels> channelMap{};
    std::vector<DriverPattern> patterns;       // one per pattern slot
    std::vector<DriverInstrument> instruments; // one per definition
};

struct SongSet {
    std::vector<ConvertedSong> songs;
    std::vector<DpcmSample> dpcmSamples; // shared by the songs' dpcm instruments
    // NSF header texts; nullptr when absent. They point at command-line
    // arguments or module titles, which outlive the set.
    const char* title = nullptr;
    const char* author = nullptr;
    const char* copyright = nullptr;
};

// Converts every module, in list order, into one song of a new set.
SongSet buildSongSet(const ModuleList& modules, const char* title, const char* author,
                     const char* copyright);

// Converts one module and appends it to the set; a set without a title
// takes the module's title.
void addSong(SongSet& set, const ItModule& module);

// Converts one module: definitions, orders, patterns, instruments. Its dpcm
// instruments add their samples to the set's list.
ConvertedSong convertSong(const ItModule& module, SongSet& set);

// Re-packs one IT pattern into the driver's row stream.
DriverPattern convertPattern(const ItPattern& pattern, int channelCount);

// Converts definition number `number` (1-based, for messages); a dpcm
// instrument adds its sample to dpcmSamples.
DriverInstrument convertInstrument(const MmlInstrument& definition, size_t number, const ItModule& module,
                                   std::vector<DpcmSample>& dpcmSamples);

// Fills out with the envelope's nodes and control pairs; false (and out
// empty) when the envelope is not defined.
bool convertEnvelope(const MmlEnvelope& envelope, std::vector<uint8_t>& out);

// Encodes the sample and returns the index of its entry in the DPCM list;
// identical data (bytes and loop flag) shares one entry.
int addDpcmSample(std::vector<DpcmSample>& dpcmSamples, const ItSample& sample);
