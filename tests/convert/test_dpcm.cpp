#include <gtest/gtest.h>

#include "convert/Dpcm.h"
#include "tests/convert/ConvertTestKit.h"

using testkit::Bytes;
using testkit::makeSample;

TEST(SixBitLevel, MapsBothWidthsOntoSixtyFourLevels)
{
    const struct {
        int value;
        bool is16Bit;
        int level;
    } cases[] = {
        {-128, false, 0}, {0, false, 32}, {125, false, 63}, {126, false, 63}, {127, false, 63},
        {-32768, true, 0}, {0, true, 32}, {32255, true, 63}, {32256, true, 63}, {32767, true, 63},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sixBitLevel(c.value, c.is16Bit), c.level) << c.value << (c.is16Bit ? " 16-bit" : " 8-bit");
}

TEST(EncodeDpcm, ByteCountIsTwicePerSixteenFramesPlusOne)
{
    const struct {
        size_t frames;
        size_t bytes;
    } cases[] = {{0, 1}, {1, 3}, {16, 3}, {17, 5}, {100, 15}, {128, 17}};
    for (const auto& c : cases) {
        DpcmSample out;
        encodeDpcm(*makeSample(std::vector<int16_t>(c.frames, 0)), out);
        EXPECT_EQ(out.bytes.size(), c.bytes) << c.frames << " frames";
    }
}

TEST(EncodeDpcm, SilenceAlternatesAroundTheCentre)
{
    DpcmSample out;
    encodeDpcm(ItSample(), out);
    EXPECT_EQ(out.bytes, Bytes{0x55});

    encodeDpcm(*makeSample(std::vector<int16_t>(40, 0)), out);
    EXPECT_EQ(out.bytes, Bytes(7, 0x55));
}

TEST(EncodeDpcm, FullScaleClimbsAndHoldsAtTheTop)
{
    DpcmSample out;
    encodeDpcm(*makeSample(std::vector<int16_t>(64, 127)), out);
    ASSERT_EQ(out.bytes.size(), 9u);
    // 32 -> 63 takes 31 rising frames; at 63 a tie is a 1 that stays at 63.
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(out.bytes[k], 0xFF) << "byte " << k;
    // Past the end the target is the centre again: the counter falls.
    EXPECT_EQ(out.bytes[8], 0x00);
}

TEST(EncodeDpcm, FallingInputAndSixteenBitData)
{
    DpcmSample low;
    encodeDpcm(*makeSample(std::vector<int16_t>(8, -128)), low);
    EXPECT_EQ(low.bytes[0], 0x00);

    DpcmSample wide;
    encodeDpcm(*makeSample(std::vector<int16_t>(8, 32767), true), wide);
    EXPECT_EQ(wide.bytes[0], 0xFF);
}

TEST(EncodeDpcm, TakesTheLoopFlag)
{
    DpcmSample out;
    encodeDpcm(*makeSample({0, 0}, false, true), out);
    EXPECT_TRUE(out.loop);
}

TEST(EncodeDpcm, DataShorterThanTheLengthReadsAsSilence)
{
    auto sample = makeSample(std::vector<int16_t>(4, 127));
    sample->length = 16;
    DpcmSample out;
    encodeDpcm(*sample, out);
    ASSERT_EQ(out.bytes.size(), 3u);
    EXPECT_EQ(out.bytes[0], 0x0F); // four rises towards 63, then four falls back to 32
}

TEST(EncodeDpcm, StopsAtTheLongestStreamThe2A03Plays)
{
    const struct {
        size_t frames;
        size_t bytes;
    } cases[] = {{32624, 4079}, {32640, 4081}, {32641, 4081}, {40000, 4081}};
    for (const auto& c : cases) {
        DpcmSample out;
        encodeDpcm(*makeSample(std::vector<int16_t>(c.frames, 0)), out);
        EXPECT_EQ(out.bytes.size(), c.bytes) << c.frames << " frames";
    }
}

TEST(EncodeDpcm, AHugeLengthWithoutTheFramesGivesTheFramesHeld)
{
    auto sample = makeSample(std::vector<int16_t>(32, 0));
    sample->length = 0x7FFFFFFF;
    DpcmSample out;
    encodeDpcm(*sample, out);
    EXPECT_EQ(out.bytes.size(), 5u);
}

TEST(MakeFdsWave, ShortSamplesArePaddedWithTheBottomLevel)
{
    std::array<uint8_t, 64> wave{};
    makeFdsWave(wave, *makeSample(std::vector<int16_t>(10, 0)));
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(wave[i], i < 10 ? 32 : 0) << "entry " << i;
}

TEST(MakeFdsWave, EmptySampleIsFlatAtTheCentre)
{
    std::array<uint8_t, 64> wave{};
    makeFdsWave(wave, ItSample());
    for (uint8_t v : wave)
        EXPECT_EQ(v, 32);
}

TEST(MakeFdsWave, TakesTheFirstSixtyFourFrames)
{
    std::vector<int16_t> data(100);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<int16_t>(static_cast<int>(i) * 1000 - 32768);
    std::array<uint8_t, 64> wave{};
    makeFdsWave(wave, *makeSample(data, true));
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(wave[i], sixBitLevel(data[i], true)) << "entry " << i;
}
