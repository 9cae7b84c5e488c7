#include <gtest/gtest.h>

#include "convert/SongSet.h"
#include "io/Console.h"
#include "io/BinaryFile.h"
#include "tests/convert/ConvertTestKit.h"

using testkit::Bytes;
using testkit::makeSample;
using testkit::writtenBytes;

namespace {

MmlEnvelope envelope(Bytes nodes, int32_t loopStart = -1, int32_t loopEnd = -1, int32_t release = -2)
{
    MmlEnvelope e;
    e.defined = true;
    e.loopStart = loopStart;
    e.loopEnd = loopEnd;
    e.releasePoint = release == -2 ? static_cast<int32_t>(nodes.size()) - 1 : release;
    e.nodes = std::move(nodes);
    return e;
}

Bytes converted(const MmlEnvelope& e)
{
    Bytes out{99};
    EXPECT_TRUE(convertEnvelope(e, out));
    return out;
}

Bytes written(const Bytes& bytes, EnvelopeMapping mapping)
{
    return writtenBytes([&](BinaryFile& file) { writeEnvelope(bytes, mapping, file); });
}

// A song inside a set, as convertSong makes it.
struct SongFixture {
    SongSet set;
    ConvertedSong song;
    ItModule module;

    SongFixture() { song.songSet = &set; }

    DriverInstrument convert(const MmlInstrument& definition, std::string* errors = nullptr)
    {
        MessageLog log(false);
        DriverInstrument result = convertInstrument(definition, song, module, log);
        std::string text;
        for (const std::string& line : log.lines())
            text += line + "\n";
        if (errors)
            *errors = text;
        else
            EXPECT_EQ(text, "");
        return result;
    }
};

Bytes record(DriverInstrument& instrument)
{
    return writtenBytes([&](BinaryFile& file) { writeInstrument(instrument, file); });
}

} // namespace

TEST(ConvertEnvelope, MarksBecomeControlPairs)
{
    const struct {
        const char* what;
        MmlEnvelope envelope;
        Bytes bytes;
    } cases[] = {
        {"no marks", envelope({15, 12, 8}), {15, 12, 8, 255, 3}},
        {"loop and release", envelope({15, 14, 13, 12, 11, 10}, 3, 5, 5), {15, 14, 13, 12, 11, 254, 4, 10, 255, 8}},
        {"release at 1", envelope({15, 12, 8}, -1, -1, 1), {15, 12, 8, 255, 2}},
        {"single node", envelope({10}), {10, 255, 1}},
        // "{ }" closed behind the last node loops there too (2 3 2 3 ... while held)
        {"loop mark at the end", envelope({1, 2, 3}, 1, 3), {1, 2, 3, 254, 2, 255, 3}},
        {"whole envelope looped", envelope({0, 4, 7}, 0, 3), {0, 4, 7, 254, 1, 255, 3}},
        {"empty loop", envelope({1, 2, 3}, 1, 1), {1, 2, 3, 255, 3}},
        {"release behind the loop pair", envelope({1, 2, 3, 4}, 0, 2, 3), {1, 2, 254, 1, 3, 4, 255, 6}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(converted(c.envelope), c.bytes) << c.what;

    Bytes out{1, 2};
    EXPECT_FALSE(convertEnvelope(MmlEnvelope(), out));
    EXPECT_TRUE(out.empty());
}

TEST(ConvertEnvelope, MarksThatNameNoNodeStayInsideTheBlock)
{
    const struct {
        const char* what;
        MmlEnvelope envelope;
        Bytes bytes;
    } cases[] = {
        // "}" without "{": the loop starts at the first node
        {"loop end alone", envelope({15, 12, 8}, -1, 2), {15, 12, 254, 1, 8, 255, 5}},
        // "}" before "{": likewise, the later "{" marks nothing
        {"loop end first", envelope({15, 12, 8, 4}, 3, 1), {15, 254, 1, 12, 8, 4, 255, 6}},
        // "}" before the first node: no node to loop
        {"loop end at 0", envelope({15, 12}, -1, 0), {15, 12, 255, 2}},
        {"loop end alone at the end", envelope({15, 12, 8}, -1, 3), {15, 12, 8, 254, 1, 255, 3}},
        // "|" after the last node holds the last node
        {"release after the end", envelope({15, 12, 8}, -1, -1, 3), {15, 12, 8, 255, 3}},
        {"no release at all", envelope({15, 12, 8}, -1, -1, -1), {15, 12, 8, 255, 3}},
        // "vol { }": a single held 0
        {"no nodes", envelope({}, 0, 0, -1), {0, 255, 1}},
        // node values never collide with the control bytes
        {"preset 255", envelope({255, 254}), {253, 253, 255, 2}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(converted(c.envelope), c.bytes) << c.what;
}

TEST(ConvertEnvelope, LongEnvelopesAreCutWithAWarning)
{
    SongFixture fixture;
    MmlInstrument definition;
    definition.name = "pad";
    definition.volumeEnvelope = envelope(Bytes(300, 7), 10, 299, 299);
    definition.pitchEnvelope = envelope(Bytes(251, 128));
    std::string errors;
    DriverInstrument instrument = fixture.convert(definition, &errors);

    ASSERT_EQ(instrument.volumeBytes.size(), 251u); // 249 nodes and the end pair
    EXPECT_EQ(instrument.volumeBytes[249], 255);
    EXPECT_EQ(instrument.volumeBytes[250], 249); // the last kept node is held
    EXPECT_EQ(instrument.pitchBytes.size(), 253u); // 251 nodes fit whole
    EXPECT_EQ(errors, "quavin: warning: instrument 1 (\"pad\"): volume envelope is too long, only its first 249 nodes "
                      "are kept\n");
}

TEST(WriteEnvelope, MappingsByEnvelopeAndType)
{
    const struct {
        const char* what;
        Bytes bytes;
        EnvelopeMapping mapping;
        Bytes block;
    } cases[] = {
        {"volume levels", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
         {EnvelopeMapping::Volume},
         {17, 15, 7, 11, 3, 13, 5, 9, 1, 14, 6, 10, 2, 12, 4, 8, 0}},
        {"worked example", {15, 12, 8, 255, 3}, {EnvelopeMapping::Volume}, {0x06, 0x00, 0x0C, 0x0E, 0xFF, 0x03}},
        {"single node", {10, 255, 1}, {EnvelopeMapping::Volume}, {0x04, 0x0A, 0xFF, 0x01}},
        {"volume 16, position 16 raw", {16, 254, 16, 255, 1}, {EnvelopeMapping::Volume}, {6, 0x80, 254, 16, 255, 1}},
        {"pitch unchanged", {128, 132, 255, 2}, {EnvelopeMapping::Pitch}, {5, 128, 132, 255, 2}},
        {"pulse duty", {2, 255, 1}, {EnvelopeMapping::Duty, kTypePulse}, {4, 0xB0, 255, 1}},
        {"mmc5 duty", {3, 255, 1}, {EnvelopeMapping::Duty, kTypeMmc5}, {4, 0xF0, 255, 1}},
        {"vrc6 duty", {7, 255, 1}, {EnvelopeMapping::Duty, kTypeVrc6Pulse}, {4, 0x70, 255, 1}},
        {"vrc7 patch", {15, 255, 1}, {EnvelopeMapping::Duty, kTypeVrc7}, {4, 0xF0, 255, 1}},
        {"dpcm looping", {15, 14, 255, 2}, {EnvelopeMapping::Duty, kTypeDpcm, true}, {5, 0x4F, 0x4E, 255, 2}},
        {"dpcm once", {15, 14, 255, 2}, {EnvelopeMapping::Duty, kTypeDpcm, false}, {5, 0x0F, 0x0E, 255, 2}},
        {"noise unchanged", {31, 255, 1}, {EnvelopeMapping::Duty, kTypeNoise}, {4, 31, 255, 1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(written(c.bytes, c.mapping), c.block) << c.what;
}

TEST(WriteInstrument, WorkedExampleRecord)
{
    SongFixture fixture;
    MmlInstrument definition;
    definition.volumeEnvelope = envelope({15, 12, 8});
    DriverInstrument instrument = fixture.convert(definition);
    EXPECT_EQ(instrument.volumeBytes, (Bytes{15, 12, 8, 255, 3}));

    Bytes expected{0x00, 0x40, 0xCA, 0xFA, 0x01, 0x01, 0x00, 0x00, 0x01};
    expected.resize(25, 0);
    expected.insert(expected.end(), {0x06, 0x00, 0x0C, 0x0E, 0xFF, 0x03});
    EXPECT_EQ(record(instrument), expected);
    EXPECT_EQ(instrumentSize(instrument), 31);
}

TEST(WriteInstrument, SizeMatchesTheRecordForEveryType)
{
    for (uint8_t type = 0; type < kInstrumentTypeCount; ++type) {
        SongFixture fixture;
        fixture.module.samples.push_back(makeSample(std::vector<int16_t>(40, 50)));
        MmlInstrument definition;
        definition.type = type;
        DriverInstrument bare = fixture.convert(definition);
        EXPECT_EQ(instrumentSize(bare), type == kTypeFds ? 89 : 25) << int(type);
        EXPECT_EQ(record(bare).size(), static_cast<size_t>(instrumentSize(bare))) << int(type);

        definition.volumeEnvelope = envelope({4, 5});
        definition.pitchEnvelope = envelope({128});
        definition.dutyEnvelope = envelope({1, 2, 3}, 0, 2);
        DriverInstrument full = fixture.convert(definition);
        EXPECT_EQ(full.envelopeFlags, 7);
        EXPECT_EQ(record(full).size(), static_cast<size_t>(instrumentSize(full))) << int(type);
    }
}

TEST(WriteInstrument, TypeBlocks)
{
    SongFixture fixture;
    fixture.module.samples.push_back(makeSample(std::vector<int16_t>(128, 0), false, true));

    MmlInstrument noise;
    noise.type = kTypeNoise;
    noise.shortNoise = true;
    DriverInstrument noiseInstrument = fixture.convert(noise);
    EXPECT_EQ(record(noiseInstrument)[9], 0x80);

    MmlInstrument fm;
    fm.type = kTypeVrc7Custom;
    fm.fmPatch = {1, 2, 3, 4, 5, 6, 7, 8};
    DriverInstrument fmInstrument = fixture.convert(fm);
    Bytes fmRecord = record(fmInstrument);
    EXPECT_EQ(Bytes(fmRecord.begin() + 9, fmRecord.begin() + 25), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0}));

    MmlInstrument dpcm;
    dpcm.type = kTypeDpcm;
    dpcm.dutyEnvelope = envelope({15, 14});
    DriverInstrument dpcmInstrument = fixture.convert(dpcm);
    ASSERT_EQ(fixture.set.dpcmSamples.size(), 1u);
    DpcmSample& sample = fixture.set.dpcmSamples[0];
    EXPECT_EQ(sample.bytes.size(), 17u);
    sample.bank = 1;
    sample.offset = 1152;
    Bytes dpcmRecord = record(dpcmInstrument);
    EXPECT_EQ(Bytes(dpcmRecord.begin() + 9, dpcmRecord.begin() + 13), (Bytes{1, 146, 1, 0x40}));
    EXPECT_EQ(Bytes(dpcmRecord.begin() + 25, dpcmRecord.end()), (Bytes{5, 0x4F, 0x4E, 255, 2}));
}

TEST(ConvertInstrument, FieldsAndPlacementFromTheWriter)
{
    SongFixture fixture;
    MmlInstrument definition;
    definition.type = kTypeTri;
    definition.defaultVolume = 33;
    definition.modDelay = 0;
    definition.modSweep = 7;
    definition.modDepth = 9;
    definition.modRate = 64;
    DriverInstrument instrument = fixture.convert(definition);
    EXPECT_EQ(instrument.song, &fixture.song);
    EXPECT_EQ(instrument.pitchOffset, -568);

    const Bytes bytes = writtenBytes([&](BinaryFile& file) {
        file.skip(4096 + 300);
        writeInstrument(instrument, file);
    });
    EXPECT_EQ(instrument.bank, 1);
    EXPECT_EQ(instrument.offset, 300);
    EXPECT_EQ(Bytes(bytes.begin() + 4396, bytes.begin() + 4405), (Bytes{1, 33, 0xC8, 0xFD, 0, 7, 9, 64, 0}));
}

TEST(ConvertInstrument, MissingSamplesPlaySilenceWithAWarning)
{
    SongFixture fixture;
    fixture.module.samples.push_back(nullptr);
    auto compressed = std::make_unique<ItSample>();
    compressed->length = 500;
    compressed->compressed = true;
    fixture.module.samples.push_back(std::move(compressed));

    for (int32_t index : {0, 1, 7}) {
        MmlInstrument fds;
        fds.name = "wave";
        fds.type = kTypeFds;
        fds.sampleIndex = index;
        std::string errors;
        DriverInstrument instrument = fixture.convert(fds, &errors);
        for (uint8_t level : instrument.fdsWave)
            ASSERT_EQ(level, 32);
        EXPECT_NE(errors.find("sample " + std::to_string(index + 1) + " holds no data"),
                  std::string::npos)
            << errors;

        MmlInstrument dpcm = fds;
        dpcm.type = kTypeDpcm;
        DriverInstrument drum = fixture.convert(dpcm, &errors);
        EXPECT_EQ(fixture.set.dpcmSamples.at(drum.dpcmIndex).bytes, Bytes{0x55});
        EXPECT_FALSE(errors.empty());
    }
    EXPECT_EQ(fixture.set.dpcmSamples.size(), 1u); // the silent sample is shared
}

TEST(AddDpcmSample, IdenticalDataSharesOneEntry)
{
    SongSet set;
    auto a = makeSample(std::vector<int16_t>(32, 100));
    auto looped = makeSample(std::vector<int16_t>(32, 100), false, true);
    auto other = makeSample(std::vector<int16_t>(32, -100));
    EXPECT_EQ(addDpcmSample(set, *a), 0);
    EXPECT_EQ(addDpcmSample(set, *looped), 1);
    EXPECT_EQ(addDpcmSample(set, *other), 2);
    EXPECT_EQ(addDpcmSample(set, *makeSample(std::vector<int16_t>(32, 100))), 0);
    EXPECT_EQ(addDpcmSample(set, *looped), 1);
    EXPECT_EQ(set.dpcmSamples.size(), 3u);
}

TEST(ConvertInstrument, EmptyEnvelopeLists)
{
    // "vol { }", "pitch { }", "duty { }": defined, without nodes.
    SongFixture fixture;
    MmlInstrument definition;
    definition.volumeEnvelope = envelope({}, 0, 0, -1);
    definition.pitchEnvelope = envelope({}, 0, 0, -1);
    definition.dutyEnvelope = envelope({}, 0, 0, -1);
    DriverInstrument instrument = fixture.convert(definition);
    EXPECT_EQ(instrument.envelopeFlags, 7);
    EXPECT_EQ(instrument.volumeBytes, (Bytes{0, 255, 1}));
    EXPECT_EQ(instrument.pitchBytes, (Bytes{128, 255, 1})); // no offset, not -32 semitones
    EXPECT_EQ(instrument.dutyBytes, (Bytes{0, 255, 1}));
}
