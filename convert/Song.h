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

// How long a song plays before it loops or ends, as the driver plays it.
struct SongTime {
    int32_t frames = 0; // play calls from the first one to the one that starts the loop point or the end
    bool ends = false;  // the song stops there; otherwise it goes on at loopOrder, loopRow
    int loopOrder = 0;
    int loopRow = 0;
    bool loopFound = true; // false: no repetition within the longest time looked at
};

// Where an entry of a song's order list comes from: the module's order,
// and the module's row of each of the entry's rows (empty: row for row).
struct OrderSource {
    int order = 0;
    std::vector<int> rows;
};

struct ConvertedSong {
    std::string title; // the module's song name, or its file name when that is empty
    bool stopsAtEnd = false; // "end stop": the song falls silent at the end of its order list
    SongTime time;
    uint8_t globalVolume = 128;
    uint8_t initialTempo = 125;
    uint8_t initialSpeed = 6;
    std::array<uint8_t, moduleinfo::kMaxEntries> orders{};
    uint8_t orderCount = 0;
    // Per entry of `orders` once patterns are written out in pieces or as
    // copies (empty: the module's own list), for the messages, which name
    // orders and rows as the tracker shows them.
    std::vector<OrderSource> orderSources;
    std::array<uint8_t, 128> n106Wave{};
    uint8_t expansionChips = 0;
    uint8_t channelCount = 0;
    std::array<uint8_t, kMaxChannels> channelMap{};
    std::array<uint8_t, kMaxChannels> channelVolume{64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64};
    // The song starts with a channel or global volume below full, or its
    // patterns change one (M, N, V, W).
    bool usesVolumes = false;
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
