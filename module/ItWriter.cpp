#include "module/ItWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "io/BinaryFile.h"

namespace {

constexpr int32_t kMessageOffsetField = 0x38;
constexpr int32_t kSampleDataPointerField = 0x48;

// Parapointer table positions are written as 0 first and filled in at the end.
void writePlaceholders(BinaryFile& out, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        out.writeDword(0);
}

void fillIn(BinaryFile& out, int32_t at, const std::vector<int32_t>& positions)
{
    out.seek(at);
    for (int32_t position : positions)
        out.writeDword(static_cast<uint32_t>(position));
}

// The bits whose flag is set.
uint16_t flagBits(std::initializer_list<std::pair<bool, int>> bits)
{
    uint16_t value = 0;
    for (const auto& [set, bit] : bits)
        if (set)
            value |= static_cast<uint16_t>(bit);
    return value;
}

void writeEnvelope(BinaryFile& out, const ItEnvelope& envelope)
{
    out.writeByte(static_cast<uint8_t>(flagBits(
        {{envelope.enabled, 0x01}, {envelope.loop, 0x02}, {envelope.sustainLoop, 0x04}, {envelope.filter, 0x80}})));
    out.writeByte(static_cast<uint8_t>(envelope.nodeCount));
    out.writeByte(static_cast<uint8_t>(envelope.loopStart));
    out.writeByte(static_cast<uint8_t>(envelope.loopEnd));
    out.writeByte(static_cast<uint8_t>(envelope.sustainStart));
    out.writeByte(static_cast<uint8_t>(envelope.sustainEnd));
    for (const ItEnvelopeNode& node : envelope.nodes) {
        out.writeByte(static_cast<uint8_t>(node.value));
        out.writeWord(static_cast<uint16_t>(node.tick));
    }
    out.writeByte(0);
}

void writeInstrument(BinaryFile& out, const ItInstrument& instrument)
{
    out.writeText("IMPI");
    out.writeFixedText(instrument.fileName, 12);
    out.writeByte(0);
    out.writeByte(instrument.newNoteAction);
    out.writeByte(instrument.duplicateCheckType);
    out.writeByte(instrument.duplicateCheckAction);
    out.writeWord(instrument.fadeOut);
    out.writeByte(static_cast<uint8_t>(instrument.pitchPanSeparation));
    out.writeByte(instrument.pitchPanCenter);
    out.writeByte(instrument.globalVolume);
    out.writeByte(instrument.defaultPan);
    out.writeByte(instrument.randomVolume);
    out.writeByte(instrument.randomPan);
    out.writeWord(instrument.trackerVersion);
    out.writeByte(1);
    out.writeByte(0);
    out.writeFixedText(instrument.name, 26);
    out.writeByte(instrument.filterCutoff);
    out.writeByte(instrument.filterResonance);
    out.writeByte(instrument.midiChannel);
    out.writeByte(instrument.midiProgram);
    out.writeWord(instrument.midiBank);
    for (const ItKeyboardEntry& entry : instrument.keyboard) {
        out.writeByte(entry.note);
        out.writeByte(entry.sample);
    }
    writeEnvelope(out, instrument.volumeEnvelope);
    writeEnvelope(out, instrument.panEnvelope);
    writeEnvelope(out, instrument.pitchEnvelope);
    out.skip(7);
}

// Frames written for a sample: its length, as far as it has data.
uint32_t writtenFrames(const ItSample& sample)
{
    return static_cast<uint32_t>(std::min<size_t>(static_cast<size_t>(std::max(sample.length, 0)), sample.data.size()));
}

void writeSampleHeader(BinaryFile& out, const ItSample& sample)
{
    const uint32_t frames = writtenFrames(sample);
    out.writeText("IMPS");
    out.writeFixedText(sample.fileName, 12);
    out.writeByte(0);
    out.writeByte(sample.globalVolume);
    out.writeByte(static_cast<uint8_t>(flagBits({{frames != 0, 0x01},
                                                      {sample.is16Bit, 0x02},
                                                      {sample.loop, 0x10},
                                                      {sample.sustainLoop, 0x20},
                                                      {sample.pingPongLoop, 0x40},
                                                      {sample.pingPongSustain, 0x80}})));
    out.writeByte(sample.defaultVolume);
    out.writeFixedText(sample.name, 26);
    out.writeByte(1); // signed samples
    out.writeByte(sample.defaultPan);
    out.writeDword(frames);
    out.writeDword(static_cast<uint32_t>(sample.loopStart));
    out.writeDword(static_cast<uint32_t>(sample.loopEnd));
    out.writeDword(static_cast<uint32_t>(sample.c5Speed));
    out.writeDword(static_cast<uint32_t>(sample.sustainStart));
    out.writeDword(static_cast<uint32_t>(sample.sustainEnd));
    out.writeDword(0);
    out.writeByte(sample.vibratoSpeed);
    out.writeByte(sample.vibratoDepth);
    out.writeByte(sample.vibratoRate);
    out.writeByte(sample.vibratoWaveform);
}

void writeSampleData(BinaryFile& out, const ItSample& sample)
{
    const uint32_t frames = writtenFrames(sample);
    std::vector<uint8_t> bytes;
    bytes.reserve(sample.is16Bit ? 2 * size_t{frames} : frames);
    for (uint32_t f = 0; f < frames; ++f) {
        const auto value = static_cast<uint16_t>(sample.data[f]);
        bytes.push_back(static_cast<uint8_t>(value));
        if (sample.is16Bit)
            bytes.push_back(static_cast<uint8_t>(value >> 8));
    }
    out.writeBlock(bytes.data(), bytes.size());
}

void writePattern(BinaryFile& out, const ItPattern& pattern)
{
    // dataLength bytes, as far as data reaches.
    const size_t length = std::min<size_t>(pattern.dataLength, pattern.data.size());
    out.writeWord(static_cast<uint16_t>(length));
    out.writeWord(pattern.rows);
    out.writeDword(0);
    out.writeBlock(pattern.data.data(), length);
}

// Writes each non-empty entry and returns the position of each (0 for an empty slot).
template <typename T, typename Write>
std::vector<int32_t> writeEntries(BinaryFile& out, const std::vector<std::unique_ptr<T>>& entries, Write write)
{
    std::vector<int32_t> positions;
    for (const auto& entry : entries) {
        positions.push_back(entry ? out.tell() : 0);
        if (entry)
            write(out, *entry);
    }
    return positions;
}

void writeFile(BinaryFile& out, const ItModule& module)
{
    const uint16_t orderCount = std::min<uint16_t>(module.orderCount, static_cast<uint16_t>(module.orders.size()));
    const size_t messageLength =
        module.message ? std::min({static_cast<size_t>(std::max(module.messageLength, 0)), module.message->size(),
                                   size_t{0xFFFF}})
                       : static_cast<size_t>(module.messageLength);

    out.writeText("IMPM");
    out.writeFixedText(module.title, 25);
    out.writeByte(0);
    out.writeWord(module.rowHighlight);
    out.writeWord(orderCount);
    out.writeWord(static_cast<uint16_t>(module.instruments.size()));
    out.writeWord(static_cast<uint16_t>(module.samples.size()));
    out.writeWord(static_cast<uint16_t>(module.patterns.size()));
    out.writeWord(module.createdWith);
    out.writeWord(module.compatibleWith);
    out.writeWord(flagBits({{module.stereo, 0x01},
                                 {module.vol0MixOptimizations, 0x02},
                                 {module.useInstruments, 0x04},
                                 {module.linearSlides, 0x08},
                                 {module.oldEffects, 0x10},
                                 {module.linkGxxMemory, 0x20}}));
    out.writeWord(module.message ? 1 : 0);
    out.writeByte(module.globalVolume);
    out.writeByte(module.mixVolume);
    out.writeByte(module.initialSpeed);
    out.writeByte(module.initialTempo);
    out.writeByte(module.panSeparation);
    out.writeByte(module.pitchWheelDepth);
    out.writeWord(static_cast<uint16_t>(messageLength));
    out.writeDword(0);
    out.writeDword(0);
    for (int32_t pan : module.channelPan)
        out.writeByte(static_cast<uint8_t>(pan));
    for (int32_t volume : module.channelVolume)
        out.writeByte(static_cast<uint8_t>(volume));
    for (uint16_t i = 0; i < orderCount; ++i)
        out.writeByte(static_cast<uint8_t>(module.orders[i]));

    const int32_t instrumentTable = out.tell();
    writePlaceholders(out, module.instruments.size());
    const int32_t sampleTable = out.tell();
    writePlaceholders(out, module.samples.size());
    const int32_t patternTable = out.tell();
    writePlaceholders(out, module.patterns.size());

    const int32_t messagePosition = out.tell();
    if (module.message)
        out.writeBlock(module.message->data(), messageLength);

    const std::vector<int32_t> instruments = writeEntries(out, module.instruments, writeInstrument);
    const std::vector<int32_t> sampleHeaders = writeEntries(out, module.samples, writeSampleHeader);
    const std::vector<int32_t> patterns = writeEntries(out, module.patterns, writePattern);
    const std::vector<int32_t> sampleData = writeEntries(out, module.samples, writeSampleData);

    out.seek(kMessageOffsetField);
    out.writeDword(static_cast<uint32_t>(messagePosition));
    fillIn(out, instrumentTable, instruments);
    fillIn(out, sampleTable, sampleHeaders);
    fillIn(out, patternTable, patterns);
    for (size_t i = 0; i < sampleHeaders.size(); ++i) {
        if (!module.samples[i])
            continue;
        out.seek(sampleHeaders[i] + kSampleDataPointerField);
        out.writeDword(static_cast<uint32_t>(sampleData[i]));
    }
}

} // namespace

void writeModule(const ItModule& module, BinaryFile& out) { writeFile(out, module); }

bool writeModule(const ItModule& module, const std::string& path, std::string* reason)
{
    BinaryFile out;
    out.openForWriting(path);
    if (out.isOpen()) {
        writeFile(out, module);
        out.close();
    }
    if (out.lastError().empty())
        return true;
    if (reason)
        *reason = out.lastError();
    return false;
}
