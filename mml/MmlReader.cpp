#include "mml/Mml.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

constexpr std::string_view kMarker = "[[QUAVIN]]";
constexpr double kMiddleC = 261.625565;
constexpr int32_t kDefaultSampleWidth = 32;

// Channel names in ChannelCode order.
constexpr std::string_view kChannelNames[kChannelCodeCount] = {
    "squ", "sq2", "tri", "nse", "dmc", "v61", "v62", "v6s",
    "n61", "n62", "n63", "n64", "n65", "n66", "n67", "n68",
    "v71", "v72", "v73", "v74", "v75", "v76",
    "mmc", "mm2", "f71", "f72", "f73", "fds",
};

// Type keywords in InstrumentType order.
constexpr std::string_view kTypeNames[kInstrumentTypeCount] = {
    "pulse", "tri", "noise", "dpcm", "vrc6pulse", "vrc6saw",
    "n106", "vrc7", "vrc7c", "mmc5", "fme7", "fds",
};

struct DutyRange {
    bool accepted;
    int32_t lowest;
    int32_t highest;
};

// Duty-envelope values each instrument type accepts, in InstrumentType order.
constexpr DutyRange kDutyRanges[kInstrumentTypeCount] = {
    {true, 0, 3},  {false, 0, 0}, {true, 0, 31}, {true, 0, 15},
    {true, 0, 7},  {false, 0, 0}, {true, 0, 63}, {true, 1, 15},
    {false, 0, 0}, {true, 0, 3},  {false, 0, 0}, {false, 0, 0},
};

uint8_t chipOfChannel(int code)
{
    if (code >= kChanVrc6Pulse1 && code <= kChanVrc6Saw)
        return kChipVrc6;
    if (code >= kChanN106First && code <= kChanN106Last)
        return kChipN106;
    if (code >= kChanVrc7First && code <= kChanVrc7Last)
        return kChipVrc7;
    if (code == kChanMmc5Pulse1 || code == kChanMmc5Pulse2)
        return kChipMmc5;
    if (code >= kChanFme7First && code <= kChanFme7Last)
        return kChipFme7;
    if (code == kChanFds)
        return kChipFds;
    return 0;
}

template <size_t N>
int findKeyword(const std::string_view (&names)[N], std::string_view word)
{
    for (size_t i = 0; i < N; ++i)
        if (names[i] == word)
            return static_cast<int>(i);
    return -1;
}

void setSampleWidth(MmlInstrument& instrument, int32_t width)
{
    instrument.sampleWidth = width;
    instrument.sampleRate = width * kMiddleC;
}

// State of one reading: the data being filled, the module whose samples the
// commands refer to, the cursor and the line number for messages.
struct Reader {
    MmlData& data;
    const ItModule& module;
    MmlCursor cursor;
    int32_t line = 1;

    // The instrument the commands change, or nullptr (with the message
    // "error (line n): <what> (no current instrument!)") before the first
    // instr line.
    MmlInstrument* currentInstrument(const char* what)
    {
        if (data.instruments.empty()) {
            std::printf("error (line %i): %s (no current instrument!)\n", line, what);
            return nullptr;
        }
        return &data.instruments.back();
    }

    // The arguments of the line when there are exactly count of them.
    std::optional<std::vector<std::string>> readCount(size_t count)
    {
        std::vector<std::string> args = readArguments(cursor);
        if (args.size() != count) {
            std::printf("error (line %i): wrong number of arguments (expected %i).\n", line,
                        static_cast<int>(count));
            return std::nullopt;
        }
        return args;
    }

    // The single number argument of the line, within lowest..highest.
    std::optional<int32_t> readNumber(int32_t lowest, int32_t highest)
    {
        const auto args = readCount(1);
        if (!args)
            return std::nullopt;
        const int32_t value = parseMmlNumber((*args)[0], 0);
        if (value == kMmlInvalidNumber || value < lowest || value > highest) {
            std::printf("error (line %i): arg is out of range or not valid.\n\n", line);
            return std::nullopt;
        }
        return value;
    }
};

void readMap(Reader& r)
{
    const std::vector<std::string> args = readArguments(r.cursor);
    MmlData& data = r.data;
    data.channelCount = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i == data.channelMap.size()) {
            std::printf("error (line %i): too many MAP args. 16 max!\n", r.line);
            break;
        }
        ++data.channelCount;
        const std::string name = toLowerAscii(args[i]);
        const int code = findKeyword(kChannelNames, name);
        if (code < 0) {
            std::printf("unknown map entry: \"%s\"\n", name.c_str());
            continue;
        }
        data.channelMap[i] = static_cast<uint8_t>(code);
        data.expansionChips |= chipOfChannel(code);
    }
}

void readN106(Reader& r)
{
    const auto args = r.readCount(2);
    if (!args)
        return;
    const int32_t position = parseMmlNumber((*args)[0], 0);
    const int32_t number = parseMmlNumber((*args)[1], 0);
    const auto& samples = r.module.samples;
    const bool valid = position != kMmlInvalidNumber && position >= 0 &&
                       position < static_cast<int32_t>(r.data.n106Wave.size()) && number >= 1 &&
                       number <= static_cast<int32_t>(samples.size()) && samples[number - 1];
    if (!valid) {
        std::printf("error (line %i): invalid argument(s).\n", r.line);
        return;
    }
    const ItSample& sample = *samples[number - 1];
    const int shift = sample.is16Bit ? 12 : 4;
    // Only frames that hold data are copied; a short or missing data block
    // writes less or nothing.
    const auto frames = std::min<int64_t>(sample.length, static_cast<int64_t>(sample.data.size()));
    for (int64_t j = 0; j < frames && position + j < static_cast<int64_t>(r.data.n106Wave.size()); ++j)
        r.data.n106Wave[position + j] = static_cast<uint8_t>((sample.data[j] >> shift) + 8);
}

void readInstr(Reader& r)
{
    MmlInstrument instrument;
    instrument.name = readLineText(r.cursor);
    r.data.instruments.push_back(std::move(instrument));
}

void readType(Reader& r)
{
    MmlInstrument* instrument = r.currentInstrument("");
    if (!instrument)
        return;
    const auto args = r.readCount(1);
    if (!args)
        return;
    const std::string name = toLowerAscii((*args)[0]);
    const int type = findKeyword(kTypeNames, name);
    if (type < 0) {
        std::printf("unknown instrument type: %s\n", name.c_str());
        return;
    }
    instrument->type = static_cast<uint8_t>(type);
    setSampleWidth(*instrument, kDefaultSampleWidth);
    if (type == kTypeVrc7Custom)
        setSingleNodeEnvelope(instrument->dutyEnvelope, 0);
}

void readVol(Reader& r)
{
    if (MmlInstrument* instrument = r.currentInstrument("cannot add volume envelope"))
        parseEnvelope(instrument->volumeEnvelope, r.cursor, r.line, {0, 16, 0, false});
}

void readPitch(Reader& r)
{
    if (MmlInstrument* instrument = r.currentInstrument("cannot add pitch envelope"))
        parseEnvelope(instrument->pitchEnvelope, r.cursor, r.line, {-128 * 4, 125 * 4, 2, true});
}

void readDuty(Reader& r)
{
    MmlInstrument* instrument = r.currentInstrument("cannot add duty envelope");
    if (!instrument)
        return;
    const DutyRange& range = kDutyRanges[instrument->type];
    if (!range.accepted) {
        std::printf("error (line %i): instrument type doesnt support duty envelope.\n\n", r.line);
        return;
    }
    parseEnvelope(instrument->dutyEnvelope, r.cursor, r.line, {range.lowest, range.highest, 0, false});
}

// A one-byte instrument field set from one number within a range.
struct ByteSetting {
    const char* what; // for the no-instrument message
    int32_t lowest;
    int32_t highest;
    uint8_t MmlInstrument::*field;
};

// The modulation delay 256 is kept as 0.
constexpr ByteSetting kModDelay{"cannot set modulation delay", 1, 256, &MmlInstrument::modDelay};
constexpr ByteSetting kModSweep{"cannot set modulation sweep", 1, 255, &MmlInstrument::modSweep};
constexpr ByteSetting kModDepth{"cannot set modulation depth", 0, 15, &MmlInstrument::modDepth};
constexpr ByteSetting kModRate{"cannot set modulation rate", 0, 64, &MmlInstrument::modRate};
constexpr ByteSetting kDefaultVolume{"", 0, 64, &MmlInstrument::defaultVolume};

template <const ByteSetting& setting>
void readByteSetting(Reader& r)
{
    if (MmlInstrument* instrument = r.currentInstrument(setting.what))
        if (const auto value = r.readNumber(setting.lowest, setting.highest))
            instrument->*setting.field = static_cast<uint8_t>(*value);
}

void readPreset(Reader& r)
{
    // 254 and 255 are the envelope control bytes of the driver data.
    if (MmlInstrument* instrument = r.currentInstrument(""))
        if (const auto value = r.readNumber(0, 253))
            setSingleNodeEnvelope(instrument->dutyEnvelope, static_cast<uint8_t>(*value));
}

void readSample(Reader& r)
{
    if (MmlInstrument* instrument = r.currentInstrument(""))
        if (const auto value = r.readNumber(1, static_cast<int32_t>(r.module.samples.size())))
            instrument->sampleIndex = *value - 1;
}

void readFm(Reader& r)
{
    MmlInstrument* instrument = r.currentInstrument("");
    if (!instrument)
        return;
    const auto args = r.readCount(instrument->fmPatch.size());
    if (!args)
        return;
    for (size_t i = 0; i < instrument->fmPatch.size(); ++i) {
        int32_t value = parseMmlNumber((*args)[i], 0);
        if (value == kMmlInvalidNumber || value < 0 || value > 255) {
            std::printf("error (line %i): arg #%i is out of range or not valid.\n", r.line,
                        static_cast<int>(i + 1));
            value = 0;
        }
        instrument->fmPatch[i] = static_cast<uint8_t>(value);
    }
}

// Detune in semitones either way: ten octaves and more, while every sound
// source's tuning offset stays a 16-bit number of 1/64 semitones.
constexpr int32_t kDetuneLimit = 128;

void readDetune(Reader& r)
{
    MmlInstrument* instrument = r.currentInstrument("");
    if (!instrument)
        return;
    const auto args = r.readCount(1);
    if (!args)
        return;
    const int32_t value = parseMmlNumber((*args)[0], 12);
    if (value == kMmlInvalidNumber) {
        std::printf("error (line %i): arg is not valid\n", r.line);
        return;
    }
    if (value < -kDetuneLimit * 4096 || value > kDetuneLimit * 4096) {
        std::printf("error (line %i): arg is out of range or not valid.\n\n", r.line);
        return;
    }
    instrument->detune = value / 4096.0;
}

void readSampleWidth(Reader& r)
{
    if (MmlInstrument* instrument = r.currentInstrument(""))
        if (const auto value = r.readNumber(8, 256))
            setSampleWidth(*instrument, *value);
}

void readShortNoise(Reader& r)
{
    if (MmlInstrument* instrument = r.currentInstrument(""))
        instrument->shortNoise = true;
}

struct Command {
    std::string_view keyword;
    void (*read)(Reader&);
};

// Lookup order: a word selects the first keyword it is a prefix of.
constexpr Command kCommands[] = {
    {"map", readMap},
    {"n106", readN106},
    {"instr", readInstr},
    {"type", readType},
    {"vol", readVol},
    {"pitch", readPitch},
    {"duty", readDuty},
    {"mdel", readByteSetting<kModDelay>},
    {"msw", readByteSetting<kModSweep>},
    {"mdep", readByteSetting<kModDepth>},
    {"mrate", readByteSetting<kModRate>},
    {"preset", readPreset},
    {"sample", readSample},
    {"fm", readFm},
    {"defvol", readByteSetting<kDefaultVolume>},
    {"detune", readDetune},
    {"swidth", readSampleWidth},
    {"shortnoise", readShortNoise},
};

const Command* findCommand(std::string_view word)
{
    for (const Command& command : kCommands)
        if (command.keyword.starts_with(word))
            return &command;
    return nullptr;
}

} // namespace

std::vector<std::string_view> mmlCommandKeywords()
{
    std::vector<std::string_view> keywords;
    for (const Command& command : kCommands)
        keywords.push_back(command.keyword);
    return keywords;
}

std::span<const std::string_view> mmlChannelNames() { return kChannelNames; }
std::span<const std::string_view> mmlTypeNames() { return kTypeNames; }

MmlData parseMml(const ItModule& module)
{
    std::printf("parsing mml...\n");
    MmlData data;
    if (!module.message || module.messageLength <= 0)
        return data;

    const std::string_view message = *module.message;
    MmlCursor cursor(message);
    const size_t marker = cursor.text.find(kMarker);
    if (marker == std::string_view::npos || marker + kMarker.size() >= cursor.text.size()) {
        std::printf("error: no mml data!\n");
        return data;
    }
    cursor.pos = marker + kMarker.size();
    skipLine(cursor);

    Reader r{data, module, cursor};
    for (;;) {
        skipBlanks(r.cursor);
        if (r.cursor.atEnd())
            break;
        const char c = r.cursor.peek();
        if (!isMmlLineEnd(c) && !isMmlComment(c)) {
            const std::string word = toLowerAscii(readToken(r.cursor));
            if (const Command* command = findCommand(word))
                command->read(r);
            else
                std::printf("unknown command \"%s\"\n", word.c_str());
        }
        skipLine(r.cursor);
        ++r.line;
    }
    return data;
}
