// IT layout: every field the model keeps is read from its place in the file
// and written back to the same place.

#include <gtest/gtest.h>

#include <functional>

#include "module/ItReader.h"
#include "module/ItWriter.h"
#include "tests/module/ItFileBuilder.h"
#include "tests/module/ItTestSupport.h"

namespace {

uint32_t valueAt(const std::vector<uint8_t>& bytes, size_t at, size_t size)
{
    uint32_t value = 0;
    for (size_t i = 0; i < size; ++i)
        value |= static_cast<uint32_t>(bytes.at(at + i)) << (8 * i);
    return value;
}

// A field of record T: its offset and size in the file and its value in the model.
template <typename T>
struct Field {
    size_t offset;
    size_t size;
    std::function<int64_t(const T&)> get;
};

template <typename T>
void expectFields(const std::vector<Field<T>>& fields, const T& record, const std::vector<uint8_t>& bytes,
                  size_t at, const std::string& where)
{
    for (const Field<T>& field : fields) {
        const uint32_t mask = field.size == 4 ? 0xFFFFFFFFu : (1u << (8 * field.size)) - 1;
        EXPECT_EQ(static_cast<uint32_t>(field.get(record)) & mask, valueAt(bytes, at + field.offset, field.size))
            << where << " field at 0x" << std::hex << field.offset;
    }
}

// Distinct neighbouring bytes, so that a field read or written one byte off shows.
void fillPattern(std::vector<uint8_t>& bytes, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + 3);
}

void fillText(std::vector<uint8_t>& bytes, size_t at, size_t width)
{
    for (size_t i = 0; i < width; ++i)
        bytes[at + i] = static_cast<uint8_t>('a' + (at + i) % 26);
}

std::vector<Field<ItEnvelope>> envelopeFields()
{
    std::vector<Field<ItEnvelope>> fields = {
        {1, 1, [](const ItEnvelope& e) { return e.nodeCount; }},
        {2, 1, [](const ItEnvelope& e) { return e.loopStart; }},
        {3, 1, [](const ItEnvelope& e) { return e.loopEnd; }},
        {4, 1, [](const ItEnvelope& e) { return e.sustainStart; }},
        {5, 1, [](const ItEnvelope& e) { return e.sustainEnd; }},
    };
    for (size_t n = 0; n < 25; ++n) {
        fields.push_back({6 + 3 * n, 1, [n](const ItEnvelope& e) { return e.nodes[n].value; }});
        fields.push_back({7 + 3 * n, 2, [n](const ItEnvelope& e) { return e.nodes[n].tick; }});
    }
    return fields;
}

} // namespace

TEST(ItLayout, EveryFieldAtItsPlace)
{
    constexpr uint8_t kSampleFlagBits[] = {0x02, 0x04, 0x10, 0x20, 0x40, 0x80};
    // Envelope flags of the two instruments: every pair of bits told apart.
    constexpr uint8_t kEnvelopeFlags[2][3] = {{0x01, 0x02, 0x04}, {0x80, 0x00, 0x03}};
    RawIt raw;
    raw.special = 1;
    raw.messageLength = 2;
    raw.message = "hi";
    raw.instruments = {RawInstrument{}, RawInstrument{}};
    for (uint8_t bit : kSampleFlagBits)
        raw.samples.push_back(RawSample{"", static_cast<uint8_t>(0x01 | bit), 0x01, 2, std::vector<uint8_t>(8, 0)});
    raw.patterns = {std::vector<uint8_t>(64, 0)};
    std::vector<uint8_t> source = raw.build();

    const size_t instrumentTable = 0xC0 + raw.orders.size();
    const size_t sampleTable = instrumentTable + 4 * raw.instruments.size();
    fillText(source, 0x04, 25); // title, byte 0x1D stays 0
    fillPattern(source, 0x1E, 0x20);
    fillPattern(source, 0x28, 0x2C);
    fillPattern(source, 0x30, 0x36);
    fillPattern(source, 0x40, 0xC0);
    for (size_t i = 0; i < raw.instruments.size(); ++i) {
        const size_t at = valueAt(source, instrumentTable + 4 * i, 4);
        fillText(source, at + 0x04, 12);
        fillPattern(source, at + 0x11, at + 0x1E);
        source[at + 0x1E] = 1; // number of samples, as the writer writes it
        fillText(source, at + 0x20, 26);
        fillPattern(source, at + 0x3A, at + 0x226);
        for (size_t e = 0; e < 3; ++e) {
            source[at + 0x130 + 82 * e] = kEnvelopeFlags[i][e];
            source[at + 0x130 + 82 * e + 81] = 0;
        }
    }
    for (size_t i = 0; i < raw.samples.size(); ++i) {
        const size_t at = valueAt(source, sampleTable + 4 * i, 4);
        fillText(source, at + 0x04, 12);
        source[at + 0x11] = static_cast<uint8_t>(0x11 + i);
        source[at + 0x13] = static_cast<uint8_t>(0x13 + i);
        fillText(source, at + 0x14, 26);
        source[at + 0x2F] = static_cast<uint8_t>(0x2F + i);
        fillPattern(source, at + 0x34, at + 0x48);
        fillPattern(source, at + 0x4C, at + 0x50);
    }

    ScratchDir scratch;
    const std::string sourcePath = scratch.file("source.it");
    writeBytes(sourcePath, source);
    ItModule module;
    ASSERT_EQ(readModule(module, sourcePath).status, ReadStatus::Ok);

    EXPECT_EQ(std::string(module.title), std::string(source.begin() + 4, source.begin() + 29));
    expectFields<ItModule>({{0x1E, 2, [](const ItModule& m) { return m.rowHighlight; }},
                            {0x28, 2, [](const ItModule& m) { return m.createdWith; }},
                            {0x2A, 2, [](const ItModule& m) { return m.compatibleWith; }},
                            {0x30, 1, [](const ItModule& m) { return m.globalVolume; }},
                            {0x31, 1, [](const ItModule& m) { return m.mixVolume; }},
                            {0x32, 1, [](const ItModule& m) { return m.initialSpeed; }},
                            {0x33, 1, [](const ItModule& m) { return m.initialTempo; }},
                            {0x34, 1, [](const ItModule& m) { return m.panSeparation; }},
                            {0x35, 1, [](const ItModule& m) { return m.pitchWheelDepth; }},
                            {0x36, 2, [](const ItModule& m) { return m.messageLength; }},
                            {0x40, 1, [](const ItModule& m) { return m.channelPan[0]; }},
                            {0x7F, 1, [](const ItModule& m) { return m.channelPan[63]; }},
                            {0x80, 1, [](const ItModule& m) { return m.channelVolume[0]; }},
                            {0xBF, 1, [](const ItModule& m) { return m.channelVolume[63]; }}},
                           module, source, 0, "song");

    const std::vector<Field<ItInstrument>> instrumentFields = {
        {0x11, 1, [](const ItInstrument& x) { return x.newNoteAction; }},
        {0x12, 1, [](const ItInstrument& x) { return x.duplicateCheckType; }},
        {0x13, 1, [](const ItInstrument& x) { return x.duplicateCheckAction; }},
        {0x14, 2, [](const ItInstrument& x) { return x.fadeOut; }},
        {0x16, 1, [](const ItInstrument& x) { return x.pitchPanSeparation; }},
        {0x17, 1, [](const ItInstrument& x) { return x.pitchPanCenter; }},
        {0x18, 1, [](const ItInstrument& x) { return x.globalVolume; }},
        {0x19, 1, [](const ItInstrument& x) { return x.defaultPan; }},
        {0x1A, 1, [](const ItInstrument& x) { return x.randomVolume; }},
        {0x1B, 1, [](const ItInstrument& x) { return x.randomPan; }},
        {0x1C, 2, [](const ItInstrument& x) { return x.trackerVersion; }},
        {0x3A, 1, [](const ItInstrument& x) { return x.filterCutoff; }},
        {0x3B, 1, [](const ItInstrument& x) { return x.filterResonance; }},
        {0x3C, 1, [](const ItInstrument& x) { return x.midiChannel; }},
        {0x3D, 1, [](const ItInstrument& x) { return x.midiProgram; }},
        {0x3E, 2, [](const ItInstrument& x) { return x.midiBank; }},
        {0x40, 1, [](const ItInstrument& x) { return x.keyboard[0].note; }},
        {0x41, 1, [](const ItInstrument& x) { return x.keyboard[0].sample; }},
        {0x12E, 1, [](const ItInstrument& x) { return x.keyboard[119].note; }},
        {0x12F, 1, [](const ItInstrument& x) { return x.keyboard[119].sample; }},
    };
    const std::vector<Field<ItEnvelope>> envelope = envelopeFields();
    ASSERT_EQ(module.instruments.size(), raw.instruments.size());
    for (size_t i = 0; i < module.instruments.size(); ++i) {
        const std::string where = "instrument " + std::to_string(i + 1);
        const ItInstrument& instrument = *module.instruments[i];
        const size_t at = valueAt(source, instrumentTable + 4 * i, 4);
        EXPECT_EQ(std::string(instrument.fileName), std::string(source.begin() + at + 4, source.begin() + at + 16));
        EXPECT_EQ(std::string(instrument.name), std::string(source.begin() + at + 0x20, source.begin() + at + 0x3A));
        expectFields(instrumentFields, instrument, source, at, where);
        const ItEnvelope* envelopes[] = {&instrument.volumeEnvelope, &instrument.panEnvelope, &instrument.pitchEnvelope};
        for (size_t e = 0; e < 3; ++e) {
            const ItEnvelope& x = *envelopes[e];
            expectFields(envelope, x, source, at + 0x130 + 82 * e, where + " envelope " + std::to_string(e));
            const uint8_t flags = kEnvelopeFlags[i][e];
            EXPECT_EQ((x.enabled ? 0x01 : 0) | (x.loop ? 0x02 : 0) | (x.sustainLoop ? 0x04 : 0) | (x.filter ? 0x80 : 0),
                      flags)
                << where << " envelope " << e;
        }
    }

    const std::vector<Field<ItSample>> sampleFields = {
        {0x11, 1, [](const ItSample& s) { return s.globalVolume; }},
        {0x13, 1, [](const ItSample& s) { return s.defaultVolume; }},
        {0x2F, 1, [](const ItSample& s) { return s.defaultPan; }},
        {0x30, 4, [](const ItSample& s) { return s.length; }},
        {0x34, 4, [](const ItSample& s) { return s.loopStart; }},
        {0x38, 4, [](const ItSample& s) { return s.loopEnd; }},
        {0x3C, 4, [](const ItSample& s) { return s.c5Speed; }},
        {0x40, 4, [](const ItSample& s) { return s.sustainStart; }},
        {0x44, 4, [](const ItSample& s) { return s.sustainEnd; }},
        {0x4C, 1, [](const ItSample& s) { return s.vibratoSpeed; }},
        {0x4D, 1, [](const ItSample& s) { return s.vibratoDepth; }},
        {0x4E, 1, [](const ItSample& s) { return s.vibratoRate; }},
        {0x4F, 1, [](const ItSample& s) { return s.vibratoWaveform; }},
    };
    ASSERT_EQ(module.samples.size(), raw.samples.size());
    for (size_t i = 0; i < module.samples.size(); ++i) {
        const std::string where = "sample " + std::to_string(i + 1);
        const ItSample& sample = *module.samples[i];
        const size_t at = valueAt(source, sampleTable + 4 * i, 4);
        EXPECT_EQ(std::string(sample.fileName), std::string(source.begin() + at + 4, source.begin() + at + 16));
        EXPECT_EQ(std::string(sample.name), std::string(source.begin() + at + 0x14, source.begin() + at + 0x2E));
        expectFields(sampleFields, sample, source, at, where);
        EXPECT_EQ((sample.is16Bit ? 0x02 : 0) | (sample.stereo ? 0x04 : 0) | (sample.loop ? 0x10 : 0) |
                      (sample.sustainLoop ? 0x20 : 0) | (sample.pingPongLoop ? 0x40 : 0) |
                      (sample.pingPongSustain ? 0x80 : 0),
                  kSampleFlagBits[i])
            << where;
    }

    // Written back, every record holds the source's bytes; only positions
    // differ, and the stereo bit, since samples are written mono.
    const std::string writtenPath = scratch.file("written.it");
    ASSERT_TRUE(writeModule(module, writtenPath));
    const std::vector<uint8_t> written = readBytes(writtenPath);
    auto expectSameBytes = [&](size_t from, size_t to, size_t sourceAt, size_t writtenAt, const std::string& where) {
        for (size_t k = from; k < to; ++k)
            EXPECT_EQ(written.at(writtenAt + k), source.at(sourceAt + k)) << where << " byte 0x" << std::hex << k;
    };
    expectSameBytes(0, 0x38, 0, 0, "song header");
    expectSameBytes(0x3C, 0xC0 + raw.orders.size(), 0, 0, "song header");
    for (size_t i = 0; i < raw.instruments.size(); ++i)
        expectSameBytes(0, 0x226, valueAt(source, instrumentTable + 4 * i, 4), valueAt(written, instrumentTable + 4 * i, 4),
                        "instrument " + std::to_string(i + 1));
    for (size_t i = 0; i < raw.samples.size(); ++i) {
        const size_t sourceAt = valueAt(source, sampleTable + 4 * i, 4);
        const size_t writtenAt = valueAt(written, sampleTable + 4 * i, 4);
        const std::string where = "sample " + std::to_string(i + 1);
        expectSameBytes(0, 0x12, sourceAt, writtenAt, where);
        EXPECT_EQ(written.at(writtenAt + 0x12), source.at(sourceAt + 0x12) & ~0x04) << where;
        expectSameBytes(0x13, 0x48, sourceAt, writtenAt, where);
        expectSameBytes(0x4C, 0x50, sourceAt, writtenAt, where);
    }
}

TEST(ItLayout, SongFlagBits)
{
    ScratchDir scratch;
    const std::string path = scratch.file("flags.it");
    for (uint16_t bit = 1; bit <= 0x80; bit = static_cast<uint16_t>(bit << 1)) {
        SCOPED_TRACE(bit);
        std::vector<uint8_t> bytes = RawIt{}.build();
        bytes[0x2C] = static_cast<uint8_t>(bit);
        writeBytes(path, bytes);
        ItModule module;
        ASSERT_EQ(readModule(module, path).status, ReadStatus::Ok);
        const int read = (module.stereo ? 0x01 : 0) | (module.vol0MixOptimizations ? 0x02 : 0) |
                         (module.useInstruments ? 0x04 : 0) | (module.linearSlides ? 0x08 : 0) |
                         (module.oldEffects ? 0x10 : 0) | (module.linkGxxMemory ? 0x20 : 0);
        EXPECT_EQ(read, bit & 0x3F); // bits 6 and 7 are dropped
        ASSERT_TRUE(writeModule(module, path));
        EXPECT_EQ(readBytes(path).at(0x2C), bit & 0x3F);
    }
}
