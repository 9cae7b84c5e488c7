#pragma once
// IT patterns as cells: the packed pattern data unpacked into one cell per
// row and channel, with every value written out, and packed back; and a
// pattern written out with its pattern loops (SBx) and delays (SEx) as the
// tracker plays them (the order of its rows comes from convert/SongWalk.h).

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "module/ItModule.h"

// IT command numbers (A = 1 ... Z = 26).
inline constexpr uint8_t kItCommandA = 1;  // set speed
inline constexpr uint8_t kItCommandB = 2;  // position jump
inline constexpr uint8_t kItCommandC = 3;  // pattern break
inline constexpr uint8_t kItCommandD = 4;  // volume slide
inline constexpr uint8_t kItCommandE = 5;  // pitch slide down
inline constexpr uint8_t kItCommandF = 6;  // pitch slide up
inline constexpr uint8_t kItCommandG = 7;  // tone portamento
inline constexpr uint8_t kItCommandH = 8;  // vibrato
inline constexpr uint8_t kItCommandK = 11; // vibrato and volume slide
inline constexpr uint8_t kItCommandL = 12; // tone portamento and volume slide
inline constexpr uint8_t kItCommandM = 13; // set channel volume
inline constexpr uint8_t kItCommandN = 14; // channel volume slide
inline constexpr uint8_t kItCommandR = 18; // tremolo
inline constexpr uint8_t kItCommandS = 19; // S0x..SFx
inline constexpr uint8_t kItCommandT = 20; // tempo
inline constexpr uint8_t kItTempoSet = 0x20; // T's parameters from here on set the tempo, those below slide it
inline constexpr uint8_t kItCommandU = 21; // fine vibrato
inline constexpr uint8_t kItCommandV = 22; // global volume
inline constexpr uint8_t kItCommandW = 23; // global volume slide
// The largest E or F that slides on the later ticks (EEx and EFx are fine slides).
inline constexpr uint8_t kItLargestSlide = 0xDF;
// The most of IT's volumes: a note's and a channel's, and the global volume.
inline constexpr int kItMaxVolume = 64;
inline constexpr int kItMaxGlobalVolume = 128;
// S commands by the parameter's high nibble.
inline constexpr int kItVibratoWave = 0x3;      // S3x
inline constexpr int kItTremoloWave = 0x4;      // S4x
inline constexpr int kItFinePatternDelay = 0x6; // S6x
inline constexpr int kItPatternLoop = 0xB;  // SBx
inline constexpr int kItNoteCut = 0xC;      // SCx
inline constexpr int kItNoteDelay = 0xD;    // SDx
inline constexpr int kItPatternDelay = 0xE; // SEx

struct ItCell {
    int16_t note = -1;       // IT note byte; -1 none
    int16_t instrument = -1; // IT instrument number; -1 none
    int16_t volume = -1;     // volume-column byte; -1 none
    int16_t command = -1;    // IT command number; -1 none
    uint8_t parameter = 0;

    bool operator==(const ItCell&) const = default;
    bool empty() const { return note < 0 && instrument < 0 && volume < 0 && command < 0; }
    // The high nibble of an S command's parameter, -1 for other commands.
    int sCommand() const { return command == kItCommandS ? parameter >> 4 : -1; }
    // A, B, C or T: moves the whole song along, from any channel.
    bool movesSong() const
    {
        return command == kItCommandA || command == kItCommandB || command == kItCommandC || command == kItCommandT;
    }
    // Acts on the whole song from any channel, mapped, muted or not: A, B,
    // C, T, the global volume (V, W) and the pattern loops and delays.
    bool actsOnTheSong() const
    {
        const int sub = sCommand();
        return movesSong() || command == kItCommandV || command == kItCommandW || sub == kItPatternLoop ||
               sub == kItPatternDelay || sub == kItFinePatternDelay;
    }
};

inline constexpr int kItChannels = 64;
using ItRow = std::array<ItCell, kItChannels>;

// IT's packed pattern data, cell by cell: visit(row, channel, mask, last)
// once for every channel a row names, in channel order, for the first `rows`
// rows. mask is the IT mask of the cell (bits 0-3: the note, instrument,
// volume and command it gives; bits 4-7: the same values it takes again from
// the channel's last values) and last holds the channel's last values, the
// row's included (-1 where the pattern gave none yet). A row may name a
// channel more than once: as in the trackers, each entry sets the values its
// mask names, so a later value replaces an earlier one and the cell's mask is
// those of its entries together. Data that ends early ends the walk.
void forEachPackedCell(const ItPattern& pattern, int rows,
                       const std::function<void(int row, int channel, uint8_t mask, const ItCell& last)>& visit);

// The most rows a pattern has in the trackers that write IT files.
inline constexpr int kItMaxRows = 1024;

// Every row of the pattern (its row count, at most kItMaxRows), values
// repeated by the packed format written out. Data that ends early leaves
// empty rows.
std::vector<ItRow> unpackPattern(const ItPattern& pattern);

// The rows in IT's packed format, every value given explicitly.
ItPattern packPattern(const std::vector<ItRow>& rows);

// One row as the tracker plays it: the pattern row, and whether it is a
// repetition of a delayed row (SEx), which sounds no new note.
struct PlayedRow {
    int row = 0;
    bool repeat = false;
};

// True when the pattern has a loop (SBx, x > 0) or a delay (SEx, x > 0).
bool hasLoopsOrDelays(const std::vector<ItRow>& rows);

// The pattern written out as it plays: its played rows in order, loop and
// delay commands removed, B and C kept on the last played row only,
// repeated rows without their note and instrument.
// `played` is the pattern's playedRows (convert/SongWalk.h).
std::vector<ItRow> writeOutLoopsAndDelays(const std::vector<ItRow>& rows, const std::vector<PlayedRow>& played);
