#pragma once
// Impulse Tracker's file layout: the song header and the instrument, sample
// and pattern headers exactly as they lie in the file, field by field
// (little-endian, no padding), with the bits of their flag fields. The reader
// and the writer both go through these records.
//
// File order: FileHeader, OrdNum order bytes, then the parapointer tables
// (32-bit file offsets) of the instruments, the samples and the patterns.
// Each parapointer leads to an InstrumentHeader (OldInstrumentHeader in
// files of Impulse Tracker 1.x), a SampleHeader (whose
// dataPointer leads to its sample data) or a PatternHeader followed by the
// pattern's packed data. The song message lies at messageOffset.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace itfile {

// An unsigned value stored as sizeof(T) bytes, low byte first.
template <typename T>
struct LittleEndian {
    uint8_t bytes[sizeof(T)];

    T get() const
    {
        T value = 0;
        for (size_t i = 0; i < sizeof(T); ++i)
            value = static_cast<T>(value | static_cast<T>(bytes[i]) << (8 * i));
        return value;
    }
    void set(T value)
    {
        for (size_t i = 0; i < sizeof(T); ++i)
            bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    }
};
using Le16 = LittleEndian<uint16_t>;
using Le32 = LittleEndian<uint32_t>;

inline constexpr size_t kChannels = 64;
inline constexpr size_t kNameSize = 26;     // song, instrument and sample names
inline constexpr size_t kFileNameSize = 12; // DOS file names of instruments and samples

struct FileHeader {
    char id[4]; // "IMPM"
    char songName[kNameSize];
    Le16 rowHighlight;
    Le16 orderCount; // OrdNum: order bytes behind the header
    Le16 instrumentCount;
    Le16 sampleCount;
    Le16 patternCount;
    Le16 createdWith;
    Le16 compatibleWith;
    Le16 flags;   // kSong*
    Le16 special; // kSpecial*
    uint8_t globalVolume;
    uint8_t mixVolume;
    uint8_t initialSpeed;
    uint8_t initialTempo;
    uint8_t panSeparation;
    uint8_t pitchWheelDepth;
    Le16 messageLength;
    Le32 messageOffset;
    uint8_t reserved[4];
    uint8_t channelPan[kChannels];
    uint8_t channelVolume[kChannels];
};

// FileHeader::channelPan: this bit set mutes the channel (it plays silent,
// its effects still act).
inline constexpr uint8_t kChannelMuted = 0x80;

// FileHeader::flags
inline constexpr uint16_t kSongStereo = 0x01;
inline constexpr uint16_t kSongVol0MixOptimizations = 0x02;
inline constexpr uint16_t kSongUseInstruments = 0x04;
inline constexpr uint16_t kSongLinearSlides = 0x08;
inline constexpr uint16_t kSongOldEffects = 0x10;
inline constexpr uint16_t kSongLinkGxxMemory = 0x20;
// FileHeader::special
inline constexpr uint16_t kSpecialMessage = 0x01; // a song message lies at messageOffset

inline constexpr size_t kEnvelopeNodes = 25;

struct EnvelopeNode {
    uint8_t value; // signed
    Le16 tick;
};

struct Envelope {
    uint8_t flags; // kEnvelope*
    uint8_t nodeCount;
    uint8_t loopStart;
    uint8_t loopEnd;
    uint8_t sustainStart;
    uint8_t sustainEnd;
    EnvelopeNode nodes[kEnvelopeNodes];
    uint8_t reserved;
};

// Envelope::flags
inline constexpr uint8_t kEnvelopeEnabled = 0x01;
inline constexpr uint8_t kEnvelopeLoop = 0x02;
inline constexpr uint8_t kEnvelopeSustainLoop = 0x04;
inline constexpr uint8_t kEnvelopeFilter = 0x80;

inline constexpr size_t kKeyboardNotes = 120;

struct KeyboardEntry {
    uint8_t note;
    uint8_t sample; // 1-based, 0 = none
};

struct InstrumentHeader {
    char id[4]; // "IMPI"
    char fileName[kFileNameSize];
    uint8_t zero;
    uint8_t newNoteAction;
    uint8_t duplicateCheckType;
    uint8_t duplicateCheckAction;
    Le16 fadeOut;
    uint8_t pitchPanSeparation; // signed
    uint8_t pitchPanCenter;
    uint8_t globalVolume;
    uint8_t defaultPan;
    uint8_t randomVolume;
    uint8_t randomPan;
    Le16 trackerVersion;
    uint8_t sampleCount; // samples of the instrument, used in instrument files only
    uint8_t reserved;
    char name[kNameSize];
    uint8_t filterCutoff;
    uint8_t filterResonance;
    uint8_t midiChannel;
    uint8_t midiProgram;
    Le16 midiBank;
    KeyboardEntry keyboard[kKeyboardNotes];
    Envelope volumeEnvelope;
    Envelope panEnvelope;
    Envelope pitchEnvelope;
};

// Files whose FileHeader::compatibleWith is below this (Impulse Tracker 1.x)
// hold their instruments as OldInstrumentHeader; the writer writes
// InstrumentHeader and so at least this version.
inline constexpr uint16_t kInstrumentLayout2 = 0x0200;

inline constexpr size_t kOldEnvelopeTicks = 200;
inline constexpr uint8_t kOldEnvelopeEnd = 0xFF; // an OldEnvelopeNode::tick that ends the nodes

struct OldEnvelopeNode {
    uint8_t tick;
    uint8_t value; // 0..64
};

// The instrument of Impulse Tracker 1.x: a volume envelope only (its flags
// and loops as those of Envelope), and no pitch-pan, filter, MIDI or random
// settings.
struct OldInstrumentHeader {
    char id[4]; // "IMPI"
    char fileName[kFileNameSize];
    uint8_t zero;
    uint8_t envelopeFlags; // kEnvelopeEnabled, kEnvelopeLoop, kEnvelopeSustainLoop
    uint8_t loopStart;
    uint8_t loopEnd;
    uint8_t sustainStart;
    uint8_t sustainEnd;
    uint8_t reserved1[2];
    Le16 fadeOut; // in steps twice as large as InstrumentHeader::fadeOut's
    uint8_t newNoteAction;
    uint8_t duplicateNoteCheck; // 1: on (by note, cutting the old one)
    Le16 trackerVersion;
    uint8_t sampleCount;
    uint8_t reserved2;
    char name[kNameSize];
    uint8_t reserved3[6];
    KeyboardEntry keyboard[kKeyboardNotes];
    uint8_t envelopeTicks[kOldEnvelopeTicks]; // the envelope worked out for every tick
    OldEnvelopeNode nodes[kEnvelopeNodes];
};

// Zero bytes the writer leaves behind each instrument header.
inline constexpr size_t kInstrumentPadding = 7;

struct SampleHeader {
    char id[4]; // "IMPS"
    char fileName[kFileNameSize];
    uint8_t zero;
    uint8_t globalVolume;
    uint8_t flags; // kSample*
    uint8_t defaultVolume;
    char name[kNameSize];
    uint8_t conversion; // kConversion*
    uint8_t defaultPan;
    Le32 length; // frames
    Le32 loopStart;
    Le32 loopEnd;
    Le32 c5Speed;
    Le32 sustainStart;
    Le32 sustainEnd;
    Le32 dataPointer; // file offset of the sample data
    uint8_t vibratoSpeed;
    uint8_t vibratoDepth;
    uint8_t vibratoRate;
    uint8_t vibratoWaveform;
};

// SampleHeader::flags
inline constexpr uint8_t kSampleHasData = 0x01;
inline constexpr uint8_t kSample16Bit = 0x02;
inline constexpr uint8_t kSampleStereo = 0x04;
inline constexpr uint8_t kSampleCompressed = 0x08;
inline constexpr uint8_t kSampleLoop = 0x10;
inline constexpr uint8_t kSampleSustainLoop = 0x20;
inline constexpr uint8_t kSamplePingPongLoop = 0x40;
inline constexpr uint8_t kSamplePingPongSustain = 0x80;
// SampleHeader::conversion
inline constexpr uint8_t kConversionSigned = 0x01;
inline constexpr uint8_t kConversionDelta = 0x04; // IT 2.15 compression

struct PatternHeader {
    Le16 dataLength; // packed bytes behind the header
    Le16 rows;
    uint8_t reserved[4];
};

static_assert(sizeof(FileHeader) == 0xC0);
static_assert(sizeof(Envelope) == 82);
static_assert(sizeof(InstrumentHeader) == 550);
static_assert(sizeof(OldInstrumentHeader) == 554);
static_assert(sizeof(SampleHeader) == 80);
static_assert(sizeof(PatternHeader) == 8);
static_assert(std::is_trivially_copyable_v<FileHeader> && std::is_trivially_copyable_v<InstrumentHeader> &&
              std::is_trivially_copyable_v<OldInstrumentHeader> &&
              std::is_trivially_copyable_v<SampleHeader> && std::is_trivially_copyable_v<PatternHeader>);

// A name field into the model's zero-terminated copy (out holds N + 1).
template <size_t N>
void readText(char (&out)[N + 1], const char (&field)[N])
{
    std::memcpy(out, field, N);
    out[N] = 0;
}

// Up to width characters of text into a name field, the rest zeros.
template <size_t N>
void writeText(char (&field)[N], const char* text, size_t width = N)
{
    std::memset(field, 0, N);
    for (size_t i = 0; i < width && i < N && text[i]; ++i)
        field[i] = text[i];
}

} // namespace itfile
