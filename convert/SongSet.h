#pragma once
// Conversion: every module's definitions, orders, patterns and instruments
// into the driver's encodings (the values in convert/Song.h), the song
// edited for the driver (loops written out, the silent ending) and the
// warnings about what the NSF does not play as the tracker does.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "convert/Dpcm.h"
#include "convert/Song.h"
#include "driver/DriverLayout.h"
#include "mml/MmlData.h"
#include "module/ItModule.h"

class MessageLog;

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
// plays more than 255 rows (as long as it is stored, or with its loops and
// delays) is split into pieces in consecutive orders; a
// pattern that plays differently at a later order gets a copy; both take new
// slots (slotCount grows) and change the song's order list, and B commands
// are moved to the orders' new positions. Where no slot or order is left,
// the rest is cut, with a warning. Returns the patterns that differ from the
// module's by slot, nullopt for a slot that plays as stored.
std::vector<std::optional<ItPattern>> writeOutTiming(const ItModule& module, ConvertedSong& song, size_t& slotCount,
                                                     MessageLog& log);

// For a song that stops at its end: a short silent pattern (a cut on every
// mapped channel) goes into the order list before its end marker, so that
// every channel falls silent before the driver stops; jumps past the end of
// the list are sent to it. False, with the song left to loop, when the order
// list or the pattern slots are full.
bool addSilentEnd(ConvertedSong& song);

// Warns about what the song's patterns and settings ask for that the NSF
// does not play as the tracker does, in the patterns the song reaches
// through its orders (as copied from the module, before the loops are
// written out).
void reportUnplayed(const ItModule& module, const MmlData& data, int songNumber, const uint8_t* orders,
                    int orderCount, MessageLog& log);

// One IT pattern in the driver's row stream, lowered on its own.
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
