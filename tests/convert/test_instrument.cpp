#include <gtest/gtest.h>

#include "convert/SongSet.h"
#include "tests/convert/ConvertTestKit.h"

using testkit::Bytes;
using testkit::makeSample;

namespace {

using testkit::envelope;
using testkit::InstrumentConverter;

Bytes converted(const MmlEnvelope& e)
{
    Bytes out{99};
    EXPECT_TRUE(convertEnvelope(e, out));
    return out;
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
    InstrumentConverter fixture;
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

TEST(ConvertInstrument, FieldsOfTheDefinition)
{
    InstrumentConverter fixture;
    MmlInstrument definition;
    definition.type = kTypeTri;
    definition.defaultVolume = 33;
    definition.modDelay = 0;
    definition.modSweep = 7;
    definition.modDepth = 9;
    definition.modRate = 64;
    DriverInstrument instrument = fixture.convert(definition);
    EXPECT_EQ(instrument.type, kTypeTri);
    EXPECT_EQ(instrument.defaultVolume, 33);
    EXPECT_EQ(instrument.pitchOffset, -568);
    EXPECT_EQ(instrument.modDelay, 0);
    EXPECT_EQ(instrument.modSweep, 7);
    EXPECT_EQ(instrument.modDepth, 9);
    EXPECT_EQ(instrument.modRate, 64);
    EXPECT_EQ(instrument.envelopeFlags, 0);
}

TEST(ConvertInstrument, MissingSamplesPlaySilenceWithAWarning)
{
    InstrumentConverter fixture;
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
        EXPECT_EQ(fixture.dpcmSamples.at(drum.dpcmIndex).bytes, Bytes{0x55});
        EXPECT_FALSE(errors.empty());
    }
    EXPECT_EQ(fixture.dpcmSamples.size(), 1u); // the silent sample is shared
}

TEST(AddDpcmSample, IdenticalDataSharesOneEntry)
{
    std::vector<DpcmSample> set;
    auto a = makeSample(std::vector<int16_t>(32, 100));
    auto looped = makeSample(std::vector<int16_t>(32, 100), false, true);
    auto other = makeSample(std::vector<int16_t>(32, -100));
    EXPECT_EQ(addDpcmSample(set, *a), 0);
    EXPECT_EQ(addDpcmSample(set, *looped), 1);
    EXPECT_EQ(addDpcmSample(set, *other), 2);
    EXPECT_EQ(addDpcmSample(set, *makeSample(std::vector<int16_t>(32, 100))), 0);
    EXPECT_EQ(addDpcmSample(set, *looped), 1);
    EXPECT_EQ(set.size(), 3u);
}

TEST(ConvertInstrument, EmptyEnvelopeLists)
{
    // "vol { }", "pitch { }", "duty { }": defined, without nodes.
    InstrumentConverter fixture;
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
