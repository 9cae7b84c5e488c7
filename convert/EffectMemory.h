#pragma once
// IT's effect memory, played by the conversion: each channel remembers
// parameters (D00 slides by the last Dxy), and the cells are written out
// with every parameter the tracker would take from that memory, so the
// driver plays each command as it stands. The compound commands and the
// volume column's effects are lowered into the driver's simple ones at the
// same time: a cell plays up to two commands.

#include <array>
#include <cstdint>
#include <vector>

#include "convert/AmigaSlides.h"
#include "convert/PatternCells.h"
#include "convert/Song.h"

// What a command remembers; commands naming the same memory share it.
enum class Memory : uint8_t {
    None,
    VolumeSlide,        // D, K and L
    PitchSlide,         // E, F, volume column e and f (and G, g when the module links them)
    Portamento,         // G, volume column g, L's slide
    Vibrato,            // H, U, volume column h, K's vibrato: speed and depth apart
    Tremor,             // I
    Arpeggio,           // J
    ChannelVolumeSlide, // N
    Offset,             // O
    PanningSlide,       // P
    Retrigger,          // Q
    Tremolo,            // R: speed and depth apart
    Special,            // S
    Tempo,              // T
    GlobalVolumeSlide,  // W
    Panbrello,          // Y: speed and depth apart
    VolumeColumnSlide,  // volume column a, b, c and d
};
inline constexpr int kMemoryCount = static_cast<int>(Memory::VolumeColumnSlide) + 1;

// How a parameter of 0 takes the memory.
enum class Recall : uint8_t {
    Whole,    // 0 takes the remembered value, any other value is remembered
    ByNibble, // each nibble of 0 takes the remembered nibble; the result is remembered
};

struct CommandMemory {
    Memory memory = Memory::None;
    Recall recall = Recall::Whole;
};

// Which memory each IT command uses, by command number (0 none, A = 1 ...
// Z = 26), as IT plays them. H and U share the vibrato's speed and depth,
// U's depth counting a quarter of H's; G takes the pitch slides' memory
// unless the module's "compatible Gxx" flag is set.
inline constexpr std::array<CommandMemory, 27> kCommandMemory = {{
    {},                                      // none
    {},                                      // A speed
    {},                                      // B jump
    {},                                      // C break
    {Memory::VolumeSlide},                   // D
    {Memory::PitchSlide},                    // E
    {Memory::PitchSlide},                    // F
    {Memory::Portamento},                    // G
    {Memory::Vibrato, Recall::ByNibble},     // H
    {Memory::Tremor},                        // I
    {Memory::Arpeggio},                      // J
    {Memory::VolumeSlide},                   // K: the slide's; its vibrato is H's
    {Memory::VolumeSlide},                   // L: the slide's; its portamento is G's
    {},                                      // M channel volume
    {Memory::ChannelVolumeSlide},            // N
    {Memory::Offset},                        // O
    {Memory::PanningSlide},                  // P
    {Memory::Retrigger},                     // Q
    {Memory::Tremolo, Recall::ByNibble},     // R
    {Memory::Special},                       // S
    {Memory::Tempo},                         // T
    {Memory::Vibrato, Recall::ByNibble},     // U
    {},                                      // V global volume
    {Memory::GlobalVolumeSlide},             // W
    {},                                      // X panning
    {Memory::Panbrello, Recall::ByNibble},   // Y
    {},                                      // Z macro
}};

// A command as the driver plays it: command 0 is none.
struct DriverCommand {
    uint8_t command = 0;
    uint8_t parameter = 0;

    bool operator==(const DriverCommand&) const = default;
};

// A cell as the driver plays it: the volume column only when it sets or
// slides the volume (0..104), and up to two commands, a tone portamento
// first (a note beside it slides instead of starting).
struct DriverCell {
    int16_t note = -1;
    int16_t instrument = -1;
    int16_t volume = -1;
    std::array<DriverCommand, 2> commands{};

    bool empty() const { return note < 0 && instrument < 0 && volume < 0 && commands[0].command == 0; }
    bool operator==(const DriverCell&) const = default;
};
using DriverRow = std::array<DriverCell, kItChannels>;

// One channel's memory.
struct ChannelMemory {
    std::array<uint8_t, kMemoryCount> value{};
    uint8_t vibratoDepth = 0; // in U's steps: H's y counts 4
    uint8_t vibratoWave = 0;  // S3x's wave, 0 the sine
    uint8_t tremoloWave = 0;  // S4x's
    // The last instrument given, and whether a cut (^^^, SCx) came after
    // the last note: the next note without an instrument gets that one.
    int16_t instrument = -1;
    bool cut = false;
    AmigaPitch amiga; // a module with Amiga slides only

    bool operator==(const ChannelMemory&) const = default;
};
using SongMemory = std::array<ChannelMemory, kItChannels>;

// Plays the cell's commands through the channel's memory (the effect
// column's first, then the volume column's, as IT) and returns the cell as
// the driver plays it. The driver sets the volume to the instrument's
// default where a cell gives an instrument, with a note or not, and keeps
// it for a note without one, as IT; after a cut, which the driver plays as
// volume 0, such a note gets the channel's last instrument (IT plays it at
// the volume before the cut). `linkedPortamento`: G shares the pitch slides' memory. A cell
// whose commands come to three (a volume-column effect beside K or L) keeps
// the effect column's.
DriverCell lowerCell(const ItCell& cell, ChannelMemory& memory, bool linkedPortamento);

// A pattern's rows lowered on their own, from an empty memory.
std::vector<DriverRow> lowerRows(const std::vector<ItRow>& rows, bool linkedPortamento);

// The song with the effect memory played: the patterns and the orders.
struct LoweredSong {
    std::vector<std::vector<DriverRow>> patterns; // by slot
    std::vector<uint8_t> orders;                  // the end marker included
    std::vector<int> sources;                     // per order: the song's order it plays
};

// Walks the song (orders, jumps and breaks; the loops and delays are
// written out already) and lowers each order's rows with the memory the
// channels bring to it. `rows` by slot (empty: an empty pattern). An order
// the song plays again with another memory (a jump back, the next pass of a
// song that loops) is played by an order of its own, added behind the
// song's, with a B where the way there is not the next order; an order whose
// pattern plays differently from an earlier one gets a copy of the pattern
// in a new slot. The orders grow to at most moduleinfo::kMaxEntries and the
// slots to `maxSlots`; past them an order plays its pattern as the first
// time. Patterns the song never reaches are lowered on their own. `amiga`:
// the module's slides are Amiga slides, played on the walk.
LoweredSong lowerPlayedPatterns(const std::vector<std::vector<ItRow>>& rows, const uint8_t* orders, int orderCount,
                                bool stopsAtEnd, bool linkedPortamento, int channelCount, size_t maxSlots,
                                const AmigaSlides* amiga = nullptr);

// Writes the rows as the driver's row stream (up to its 255 rows); commands
// the driver does not have are left out, and a value the same as the
// channel's last in the pattern is played again without its bytes.
DriverPattern convertPattern(const std::vector<DriverRow>& rows, int channelCount);
