#pragma once
// The converted songs: every module's orders, patterns and defined
// instruments in the driver's encodings, as plain values. The NSF writer
// lays them out in the file and says where it put each record.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "convert/Dpcm.h"
#include "driver/DriverLayout.h"
#include "mml/MmlData.h"
#include "module/ItModule.h"

class MessageLog;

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

struct ConvertedSong {
    std::string title; // the module's song name, or its file name when that is empty
    bool stopsAtEnd = false; // "end stop": the song falls silent at the end of its order list
    SongTime time;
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
// Errors and warnings go to the log, each under the name of its module
// (names[i] for module i, when given). Every module's definitions are read,
// so that all their errors are reported; a song whose definitions have
// errors is not converted further, and the set is not to be written when
// the log has errors.
SongSet buildSongSet(const ModuleList& modules, const char* title, const char* author,
                     const char* copyright, MessageLog& log, const std::vector<std::string>& names = {});

// The same with the messages printed on standard error.
SongSet buildSongSet(const ModuleList& modules, const char* title, const char* author,
                     const char* copyright);

// Converts one module and appends it to the set; a set without a title
// takes the module's title.
void addSong(SongSet& set, const ItModule& module, MessageLog& log);

// Converts one module: definitions, orders, patterns, instruments. Its dpcm
// instruments add their samples to the set's list.
ConvertedSong convertSong(const ItModule& module, SongSet& set, MessageLog& log);

// Writes out the pattern loops (SBx) and delays (SEx) of the patterns the
// song plays, row by row as the tracker plays them, along the order the song
// plays its orders, B jumps and C breaks followed (IT carries the loop state
// from pattern to pattern). An order the song never reaches keeps its
// pattern as stored. A pattern that
// plays more than 255 rows is split into pieces in consecutive orders; a
// pattern that plays differently at a later order gets a copy; both take new
// slots (slotCount grows) and change the song's order list, and B commands
// are moved to the orders' new positions. Where no slot or order is left,
// the rest is cut, with a warning. Returns the patterns that differ from the
// module's by slot, nullopt for a slot that plays as stored.
std::vector<std::optional<ItPattern>> writeOutTiming(const ItModule& module, ConvertedSong& song, size_t& slotCount,
                                                     MessageLog& log);

// Warns about what the song's patterns and settings ask for that the NSF
// does not play as the tracker does, in the patterns the song reaches
// through its orders (as copied from the module, before the loops are
// written out).
void reportUnplayed(const ItModule& module, const MmlData& data, int songNumber, const uint8_t* orders,
                    int orderCount, MessageLog& log);

// Re-packs one IT pattern into the driver's row stream.
DriverPattern convertPattern(const ItPattern& pattern, int channelCount);

// Converts definition number `number` (1-based, for messages); a dpcm
// instrument adds its sample to dpcmSamples.
DriverInstrument convertInstrument(const MmlInstrument& definition, size_t number, const ItModule& module,
                                   std::vector<DpcmSample>& dpcmSamples, MessageLog& log);

// Fills out with the envelope's nodes and control pairs; false (and out
// empty) when the envelope is not defined.
bool convertEnvelope(const MmlEnvelope& envelope, std::vector<uint8_t>& out);

// Encodes the sample and returns the index of its entry in the DPCM list;
// identical data (bytes and loop flag) shares one entry.
int addDpcmSample(std::vector<DpcmSample>& dpcmSamples, const ItSample& sample);
