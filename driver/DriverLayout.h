#pragma once
// The data contract between the NSF writer and the 6502 driver: where the
// player maps the file, the bank windows the driver reads song data through,
// and the byte layout of every record it reads (module table, module info,
// instrument record with its envelope blocks, pattern record with its row
// stream), with the codes that travel inside them. Everything here is
// defined once: the build emits it into layout.inc (MakeLayout.cpp), which
// the driver assembles with, and the writer and the test fixtures use these
// names. A change here changes the driver and the writer together.

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------- memory map
// The NSF player loads the driver image at $8000 (banks 0..3, never switched)
// and maps 4 KB banks of the file behind it. The image holds its entry points,
// a few fixed fields and the driver's code; the module table follows it, then
// the tables block, then song data.
namespace driverimage {
inline constexpr uint16_t kLoadAddress = 0x8000;
inline constexpr uint16_t kInitAddress = 0x8000; // jmp Init
inline constexpr uint16_t kPlayAddress = 0x8003; // jmp Play
inline constexpr size_t kSize = 5206;
inline constexpr int kAnimalPosition = 6; // the name the writer stamps in, kAnimalSize bytes
inline constexpr int kAnimalSize = 10;
inline constexpr int kVersionPosition = 24; // the version text, kVersionSize bytes
inline constexpr int kVersionSize = 12;
} // namespace driverimage

inline constexpr int32_t kBankSize = 4096;
inline constexpr int32_t kMaxBanks = 256;

// Windows the driver maps banks into. A record address is the window plus
// the record's offset inside its bank; address tables store it as a low
// byte, a high byte (window high byte + offset / 256) and a bank number.
inline constexpr uint16_t kPatternWindow = 0xC000;    // module table, module info (kept mapped), patterns
inline constexpr uint16_t kInstrumentWindow = 0xD000; // a pattern's continuation while a row is read; instruments
inline constexpr uint16_t kSampleWindow = 0xE000;     // DPCM samples, the following bank at $F000

// ---------------------------------------------------------------- module table
// Directly behind the image: the song count, then one address of the song's
// module info record per song (low byte, high byte, bank). Zeros fill the
// rest of its room.
namespace moduletable {
inline constexpr int kSongCount = 0;
inline constexpr int kEntries = 1;
inline constexpr int kEntrySize = 3;
inline constexpr size_t kMaxSongs = 255;
// The room the writer keeps for the table, whatever the song count: what
// follows it has a fixed address.
inline constexpr int32_t kRoom = static_cast<int32_t>(kEntries + kEntrySize * kMaxSongs);
} // namespace moduletable

// ---------------------------------------------------------------- tables block
// The driver's constant tables (note periods, vibrato, volume products, the
// command and sound source dispatch, the empty pattern), linked with the
// image but kept out of it: the writer places the block behind the module
// table's room, on the page boundary after it. The driver reads the tables
// with absolute addressing, indexed; the assembler starts each where it does
// not cross a page, so that no read takes the page-crossing cycle. The block
// has a room of kSize bytes, which song data follows on a bank boundary. It
// lies in the fixed banks 0..3, which the driver reads directly at
// kLoadAddress + position.
namespace tablesblock {
inline constexpr int32_t kPage = 256;
inline constexpr int32_t kPosition =
    (static_cast<int32_t>(driverimage::kSize) + moduletable::kRoom + kPage - 1) / kPage * kPage;
inline constexpr int32_t kSize = 6144;
inline constexpr int32_t kEnd = kPosition + kSize; // where song data starts
inline constexpr int32_t kFixedBanks = 4;
static_assert(kEnd % kBankSize == 0, "song data starts on a bank boundary");
static_assert(kEnd <= kFixedBanks * kBankSize, "the tables lie in the banks the driver never switches");
} // namespace tablesblock

// ---------------------------------------------------------------- module info
// One per song, wholly inside one bank. The head (bytes 0..8) is copied to
// the driver's zero page as one block; behind the orders come the address
// tables: pattern low bytes, high bytes and banks, then the same three for
// the instruments, one byte per entry each.
namespace moduleinfo {
inline constexpr int kTempo = 0;
inline constexpr int kGlobalVolume = 1;
inline constexpr int kSpeed = 2;
inline constexpr int kPatternCount = 3;
inline constexpr int kInstrumentCount = 4;
inline constexpr int kOrderCount = 5;
inline constexpr int kChannelCount = 6;
inline constexpr int kExpansionChips = 7;
inline constexpr int kStopsAtEnd = 8; // 1: the song ends at its end marker; 0: it goes back to order 0
// 255: the song starts with a channel or global volume below full or
// changes one (M, N, V, W), and the record ends with the channel volume
// (0..64) of each tracker channel at the start; 0: every volume stays full.
inline constexpr int kVolumes = 9;
inline constexpr uint8_t kVolumesUsed = 255;
inline constexpr int kChannelVolumesSize = 16;
inline constexpr int kHeadSize = 10;
inline constexpr int kN106Wave = 16; // 128 four-bit samples, two to a byte (low nibble first)
inline constexpr int kN106WaveSize = 64;
inline constexpr int kChannelMap = 80; // channel code of each tracker channel
inline constexpr int kOrders = 96;     // orderCount bytes, then the address tables
inline constexpr int kTablesPerEntry = 3;
inline constexpr size_t kMaxEntries = 255; // patterns, instruments, orders: one-byte counts

inline constexpr int size(size_t patterns, size_t instruments, size_t orders, bool volumes)
{
    return kOrders + static_cast<int>(orders + kTablesPerEntry * (patterns + instruments)) +
           (volumes ? kChannelVolumesSize : 0);
}
} // namespace moduleinfo

// Order list values that are no pattern number.
inline constexpr uint8_t kOrderSkip = 254;
inline constexpr uint8_t kOrderEnd = 255; // back to order 0

// ---------------------------------------------------------------- tick clock
// Every play call adds kPerFrame to the clock and first runs one tick after
// another while the clock is not negative, each taking step(tempo) off it:
// 2 x tempo / 5 ticks a second at 60 play calls a second. The driver's
// SetTickStep divides the same way.
namespace tickclock {
inline constexpr int kPerFrame = 4096;
inline constexpr int kLowestTempo = 32;   // lower module tempi play at 32
inline constexpr int kDividend = 614400;  // 60 x kPerFrame x 5 / 2: step(tempo) x tempo
inline constexpr int step(int tempo)
{
    return (kDividend + tempo / 2) / tempo;
}
} // namespace tickclock

// ---------------------------------------------------------------- channels
inline constexpr int kMaxChannels = 16;

// Hardware channel of a tracker channel, stored in the channel map; the
// driver dispatches on it to the channel's sound source.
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

// Bits of the module info's and of the NSF header's expansion-sound byte.
enum ExpansionChips : uint8_t {
    kChipVrc6 = 0x01, kChipVrc7 = 0x02, kChipFds = 0x04,
    kChipMmc5 = 0x08, kChipN106 = 0x10, kChipFme7 = 0x20,
};

// Sound source of an instrument, stored in its record's first byte.
enum InstrumentType : uint8_t {
    kTypePulse = 0, kTypeTri = 1, kTypeNoise = 2, kTypeDpcm = 3,
    kTypeVrc6Pulse = 4, kTypeVrc6Saw = 5, kTypeN106 = 6, kTypeVrc7 = 7,
    kTypeVrc7Custom = 8, kTypeMmc5 = 9, kTypeFme7 = 10, kTypeFds = 11,
};
inline constexpr int kInstrumentTypeCount = 12;

// ---------------------------------------------------------------- instrument record
// Wholly inside one bank, read through the instrument window. The envelope
// blocks the flags name follow the fixed part in the order volume, pitch,
// duty; an FDS instrument's 64-step wave follows them. The fixed part gives
// each block's address in the window, so the driver's look-up copies them.
namespace instrumentrecord {
inline constexpr int kType = 0;
inline constexpr int kVolume = 1;
inline constexpr int kPitchOffset = 2; // signed 16-bit, low byte first, 1/64 semitones
inline constexpr int kModDelay = 4;
inline constexpr int kModSweep = 5;
inline constexpr int kModDepth = 6;
inline constexpr int kModRate = 7;
inline constexpr int kEnvelopeFlags = 8;
inline constexpr int kTypeBlock = 9; // kTypeBlockSize bytes that depend on the type
inline constexpr int kTypeBlockSize = 16;
// The addresses in the instrument window of the volume, pitch and duty
// blocks: their three low bytes, then their three high bytes (0: none);
// then the address behind the blocks (an fds instrument's wave), low first.
inline constexpr int kEnvelopeAddresses = kTypeBlock + kTypeBlockSize;
inline constexpr int kWaveAddress = kEnvelopeAddresses + 6;
inline constexpr int kEnvelopes = kWaveAddress + 2;
inline constexpr int kFdsWaveSize = 64;

// Type block of a noise instrument.
inline constexpr int kNoiseMode = 0;
inline constexpr uint8_t kNoiseShort = 0x80; // the short sequence, as the period register takes it
// Type block of a dpcm instrument: the sample's bank (mapped at the sample
// window, the next one behind it), the DMC address and length registers and
// the DMC loop flag.
inline constexpr int kDpcmBank = 0;
inline constexpr int kDpcmAddress = 1;
inline constexpr int kDpcmLength = 2;
inline constexpr int kDpcmLoop = 3;
inline constexpr uint8_t kDpcmLoopFlag = 0x40;
// Type block of a vrc7c instrument: its eight patch registers.
inline constexpr int kFmPatch = 0;
inline constexpr int kFmPatchSize = 8;
} // namespace instrumentrecord

// DPCM samples start on a 64-byte boundary (the DMC address register counts
// 64-byte steps from $C000) and are sized in 16-byte steps.
namespace dpcm {
inline constexpr int kAlignment = 64;
inline constexpr int kLengthUnit = 16;
inline constexpr uint16_t kAddressBase = 0xC000;
// DMC address register value of an in-bank offset in the sample window.
inline constexpr uint8_t addressRegister(uint16_t offset)
{
    return static_cast<uint8_t>((kSampleWindow - kAddressBase + offset) / kAlignment);
}
} // namespace dpcm

// ---------------------------------------------------------------- envelope blocks
// Each block is a size byte (its bytes + 1) and its bytes: node values, and
// control pairs whose second byte is a position (1-based, counted from the
// size byte). 255 p continues at p; 254 p continues at p while the note is
// held and behind the pair once it is released.
namespace envelopeblock {
inline constexpr uint8_t kVolumeFlag = 0x01;
inline constexpr uint8_t kPitchFlag = 0x02;
inline constexpr uint8_t kDutyFlag = 0x04;
inline constexpr uint8_t kLoop = 254;
inline constexpr uint8_t kJump = 255;
inline constexpr uint8_t kMaxNode = 253;
// Bytes a block may hold: its size byte and every position stay below the
// control values.
inline constexpr size_t kMaxBytes = 253;
inline constexpr uint8_t kPitchCenter = 128; // pitch nodes are excess-128
// Volume nodes are written as s * 16, s = the level 15 - d with its four bits
// reversed (the driver's product table row); kVolumeUnchanged is none of them.
inline constexpr uint8_t kVolumeUnchanged = 0xF8; // volume node that leaves the volume as it is
} // namespace envelopeblock

// ---------------------------------------------------------------- pattern record
// The row count, then per row one channel mask per group of eight channels
// (two groups when the song has eight channels or more), a group's mask
// other than 0 followed by its later mask (the channels whose blocks run on
// the ticks after the row's first: those that play a command or a volume
// column slide of the later ticks), and, for each bit
// set, the channel's cell block: a block mask, then the values it names in
// bit order (the command as two bytes: command, parameter; a command byte
// with kSecondCommand set is followed by a second pair, which plays on the
// same ticks). The mask's high nibble says which values the row plays:
// given, or kept from the channel's last block; a note given but not played
// is a tone portamento's target. The commands are the
// driver's: IT's letters (A = 1 ... Z = 26) with their parameters as they
// play, IT's effect memory taken already, and the driver's own from 27.
namespace patternrecord {
inline constexpr int kRows = 0;
inline constexpr int kStream = 1;
inline constexpr int kChannelsPerGroup = 8;
inline constexpr uint8_t kNote = 0x01;
inline constexpr uint8_t kInstrument = 0x02;
inline constexpr uint8_t kVolume = 0x04;
inline constexpr uint8_t kCommand = 0x08;
inline constexpr uint8_t kFullBlock = kNote | kInstrument | kVolume | kCommand;
inline constexpr int kEventShift = 4;
// The mask of the block the driver reads without testing it: every value
// given, the note, volume and command played, and the instrument not played
// as its volume (a note starting with a volume column set value, 0..64,
// takes the column's volume; the instrument given is still looked up).
inline constexpr uint8_t kVolumeSetLast = 64;
inline constexpr uint8_t kReadyBlock = kFullBlock | (kNote | kVolume | kCommand) << kEventShift;
inline constexpr uint8_t kSecondCommand = 0x80;
inline constexpr int kCommandCount = 24;      // IT's commands in the driver's table: codes 0..23
inline constexpr int kVolumeSlideLetter = 4;  // D: written as the volume slides 33..38, never as itself
inline constexpr int kSpecialLetter = 19;     // S: written as 27 and 28, never as itself
// Commands of the driver's own, behind IT's letters (A = 1 .. Z = 26).
// SCx and SDx, the S commands the driver plays: the note cut on the tick
// the parameter names and the note delayed to it (x = 0 written as 1, as
// IT plays it).
inline constexpr int kCutOnTick = 27;
inline constexpr int kDelayToTick = 28;
inline constexpr int kFineDelay = 32;         // S6x: the row lasts the parameter's ticks more
// Volume slides by the parameter, as the conversion writes D (and K's and
// L's): up and down on the ticks after tick 0, on tick 0 only (fine), and
// on every tick (DF0, D0F).
inline constexpr int kVolumeUp = 33;
inline constexpr int kVolumeDown = 34;
inline constexpr int kFineVolumeUp = 35;
inline constexpr int kFineVolumeDown = 36;
inline constexpr int kVolumeUpEveryTick = 37;
inline constexpr int kVolumeDownEveryTick = 38;
inline constexpr int kVibratoWave = 40;       // S3x: the parameter is the wave * 64
inline constexpr int kTremoloWave = 41;       // S4x
// Pitch slides by the parameter, as the conversion writes a module's Amiga
// slides: down and up on the later ticks in quarter pitch units (the driver
// keeps each channel's quarters left over), down and up on tick 0 and a tone
// portamento in pitch units (1/64 semitone). E's and F's fine slides are
// written as 44 and 45, a G whose step the units hold as 46.
inline constexpr int kPitchDown = 42;
inline constexpr int kPitchUp = 43;
inline constexpr int kFinePitchDown = 44;
inline constexpr int kFinePitchUp = 45;
inline constexpr int kPortamentoUnits = 46;
inline constexpr int kQuartersPerUnit = 4;
inline constexpr int kPitchStep = 4;          // pitch units of one step of E, F and G
// The highest pitch a slide up reaches (1/64 semitones, a whole high byte).
inline constexpr int kHighestSlidePitch = 0x1A00;
// H and R play the sine; where an S3x or S4x has chosen another wave for the
// channel, the conversion writes them as these, which play the channel's
// wave (40, 41). H, U, R and these take their parameter with IT's nibbles
// swapped: depth * 16 + speed.
inline constexpr int kVibratoInWave = 47;
inline constexpr int kTremoloInWave = 48;
inline constexpr int kTableCommands = 49;     // the driver's command table: codes 0..48
// Whether the driver plays a command code (the others are left out).
inline constexpr bool playsCommand(int code)
{
    return (code > 0 && code < kCommandCount && code != kVolumeSlideLetter && code != kSpecialLetter) ||
           code == kCutOnTick || code == kDelayToTick || (code >= kFineDelay && code <= kVolumeDownEveryTick) ||
           (code >= kVibratoWave && code < kTableCommands);
}
inline constexpr uint8_t kLaterVolumeSlides = 85; // volume column values from here on (IT's c and d) slide on the later ticks
inline constexpr uint8_t kNoInstrument = 255; // IT's instrument 0: selects nothing
inline constexpr uint8_t kNoteFade = 120;     // notes are IT's: 0..119; 120..253 (note fade) end the note as 255 does
inline constexpr uint8_t kNoteCut = 254;
inline constexpr uint8_t kNoteOff = 255;
inline constexpr int kEmptyRows = 64;         // rows of the image's empty pattern
inline constexpr int kMaxRows = 255;          // the row count is one byte, and 0 would play none

inline constexpr int groupCount(int channelCount) { return channelCount >= kChannelsPerGroup ? 2 : 1; }
} // namespace patternrecord

// An address table entry of the record at file position `position` (counted
// from the image's first byte), as read through `window`.
struct RecordAddress {
    uint8_t low;
    uint8_t high;
    uint8_t bank;
};

inline constexpr RecordAddress recordAddress(int32_t position, uint16_t window)
{
    const int32_t offset = position & (kBankSize - 1);
    return {static_cast<uint8_t>(offset & 0xFF), static_cast<uint8_t>((window + offset) >> 8),
            static_cast<uint8_t>(position / kBankSize)};
}
