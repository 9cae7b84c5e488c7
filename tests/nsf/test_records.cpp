// The driver's records as the NSF writer lays them out.

#include <gtest/gtest.h>

#include "io/BinaryFile.h"
#include "nsf/Records.h"
#include "tests/convert/ConvertTestKit.h"

using testkit::Bytes;
using testkit::envelope;
using testkit::InstrumentConverter;
using testkit::makeSample;
using testkit::writtenBytes;

namespace {

Bytes written(const Bytes& bytes, EnvelopeMapping mapping)
{
    return writtenBytes([&](BinaryFile& file) { writeEnvelope(bytes, mapping, file); });
}

Bytes record(const DriverInstrument& instrument, const DpcmSample* sample = nullptr, int32_t samplePosition = 0)
{
    return writtenBytes([&](BinaryFile& file) { writeInstrument(instrument, sample, samplePosition, file); });
}

} // namespace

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
         {17, 0xF0, 0x70, 0xB0, 0x30, 0xD0, 0x50, 0x90, 0x10, 0xE0, 0x60, 0xA0, 0x20, 0xC0, 0x40, 0x80, 0x00}},
        {"worked example", {15, 12, 8, 255, 3}, {EnvelopeMapping::Volume}, {0x06, 0x00, 0xC0, 0xE0, 0xFF, 0x03}},
        {"single node", {10, 255, 1}, {EnvelopeMapping::Volume}, {0x04, 0xA0, 0xFF, 0x01}},
        {"volume 16, position 16 raw", {16, 254, 16, 255, 1}, {EnvelopeMapping::Volume}, {6, 0xF8, 254, 16, 255, 1}},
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
    InstrumentConverter fixture;
    MmlInstrument definition;
    definition.volumeEnvelope = envelope({15, 12, 8});
    DriverInstrument instrument = fixture.convert(definition);
    EXPECT_EQ(instrument.volumeBytes, (Bytes{15, 12, 8, 255, 3}));

    Bytes expected{0x00, 0x40, 0xC8, 0xFA, 0x01, 0x01, 0x00, 0x00, 0x01}; // pitch offset -1336
    expected.resize(25, 0);
    expected.insert(expected.end(), {0x21, 0, 0, 0xD0, 0, 0, 0x27, 0xD0}); // volume block $D021, behind it $D027
    expected.insert(expected.end(), {0x06, 0x00, 0xC0, 0xE0, 0xFF, 0x03});
    EXPECT_EQ(record(instrument), expected);
    EXPECT_EQ(instrumentSize(instrument), 39);
}

TEST(WriteInstrument, SizeMatchesTheRecordForEveryType)
{
    for (uint8_t type = 0; type < kInstrumentTypeCount; ++type) {
        InstrumentConverter fixture;
        fixture.module.samples.push_back(makeSample(std::vector<int16_t>(40, 50)));
        MmlInstrument definition;
        definition.type = type;
        DriverInstrument bare = fixture.convert(definition);
        EXPECT_EQ(instrumentSize(bare), type == kTypeFds ? 97 : 33) << int(type);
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
    InstrumentConverter fixture;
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
    ASSERT_EQ(fixture.dpcmSamples.size(), 1u);
    const DpcmSample& sample = fixture.dpcmSamples[0];
    EXPECT_EQ(sample.bytes.size(), 17u);
    Bytes dpcmRecord = record(dpcmInstrument, &sample, 4096 + 1152); // bank 1, offset 1152
    EXPECT_EQ(Bytes(dpcmRecord.begin() + 9, dpcmRecord.begin() + 13), (Bytes{1, 146, 1, 0x40}));
    // Only a duty block, at $D021; behind it $D026.
    EXPECT_EQ(Bytes(dpcmRecord.begin() + 25, dpcmRecord.begin() + 33), (Bytes{0, 0, 0x21, 0, 0, 0xD0, 0x26, 0xD0}));
    EXPECT_EQ(Bytes(dpcmRecord.begin() + 33, dpcmRecord.end()), (Bytes{5, 0x4F, 0x4E, 255, 2}));
}

TEST(WriteInstrument, FieldsAtTheirPlaceAndThePositionReturned)
{
    DriverInstrument instrument;
    instrument.type = kTypeTri;
    instrument.defaultVolume = 33;
    instrument.pitchOffset = -568;
    instrument.modDelay = 0;
    instrument.modSweep = 7;
    instrument.modDepth = 9;
    instrument.modRate = 64;

    int32_t position = 0;
    const Bytes bytes = writtenBytes([&](BinaryFile& file) {
        file.skip(4096 + 300);
        position = writeInstrument(instrument, nullptr, 0, file);
    });
    EXPECT_EQ(position, 4396);
    EXPECT_EQ(Bytes(bytes.begin() + 4396, bytes.begin() + 4405), (Bytes{1, 33, 0xC8, 0xFD, 0, 7, 9, 64, 0}));
    // No envelope block; behind the record, 300 + 33 bytes into its bank: $D14D.
    EXPECT_EQ(Bytes(bytes.begin() + 4421, bytes.begin() + 4429), (Bytes{0, 0, 0, 0, 0, 0, 0x4D, 0xD1}));
}
