#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "pack/V_2A03.h"

using namespace Packify;

namespace {

std::vector<int16_t> renderValues(Voice& voice, int count)
{
    std::vector<int16_t> values;
    for (int i = 0; i < count; ++i)
        values.push_back(voice.render());
    return values;
}

// A voice at rate r whose phase advances by exactly 1/8 per value.
template <typename V>
void setEighthSteps(V& voice)
{
    voice.setRate(261.625 * 8);
    voice.setNote(60);
}

} // namespace

struct SquareCase {
    int32_t duty;
    int32_t volume;
    int lowValues; // of the 8 values of one cycle
    int16_t low;
    int16_t high;
};

class SquareTest : public testing::TestWithParam<SquareCase> {};

TEST_P(SquareTest, OneCycleHasTheDutyAndLevel)
{
    const SquareCase& c = GetParam();
    V_2A03Square voice;
    setEighthSteps(voice);
    voice.duty = c.duty;
    voice.volume = c.volume;
    std::vector<int16_t> expected(8, c.high);
    std::fill(expected.begin(), expected.begin() + c.lowValues, c.low);
    EXPECT_EQ(renderValues(voice, 8), expected);
}

INSTANTIATE_TEST_SUITE_P(Duties, SquareTest,
                         testing::Values(SquareCase{0, 16, 1, -4564, 4564}, SquareCase{1, 16, 2, -4564, 4564},
                                         SquareCase{2, 16, 4, -4564, 4564}, SquareCase{3, 16, 6, -4564, 4564},
                                         // no duty envelope, and values out of range, play half duty
                                         SquareCase{128, 16, 4, -4564, 4564}, SquareCase{-1, 16, 4, -4564, 4564},
                                         SquareCase{2, 8, 4, -2282, 2282}, SquareCase{2, 0, 4, 0, 0}));

TEST(TriangleVoice, SwingsAtFullLevelWhateverTheVolumeUnlessZero)
{
    for (int32_t volume : {1, 16}) {
        V_2A03Triangle voice;
        setEighthSteps(voice);
        voice.volume = volume;
        EXPECT_EQ(renderValues(voice, 8), (std::vector<int16_t>{8074, 4037, 0, -4037, -8074, -4037, 0, 4037}))
            << "volume " << volume;
    }
    V_2A03Triangle silent;
    setEighthSteps(silent);
    silent.volume = 0;
    EXPECT_EQ(renderValues(silent, 8), std::vector<int16_t>(8, 0));
}

TEST(NoiseVoice, RepeatsTheLastValueBetweenClocks)
{
    V_2A03Noise voice(false);
    voice.setRate(44100);
    voice.setNote(0); // far fewer clocks than output values
    voice.duty = 128;
    voice.volume = 16;
    ASSERT_LT(voice.baseStep, 1.0);
    const std::vector<int16_t> values = renderValues(voice, 2000);
    EXPECT_EQ(values.front(), 0); // nothing clocked yet
    size_t changes = 0;
    for (size_t i = 1; i < values.size(); ++i)
        changes += values[i] != values[i - 1];
    EXPECT_LT(changes, 2000 * voice.baseStep + 1);
    EXPECT_TRUE(std::any_of(values.begin(), values.end(), [](int16_t v) { return v != 0; }));
}

TEST(NoiseVoice, DutySetsThePeriodWhateverTheNote)
{
    auto render = [](double note, int32_t duty, bool shortMode) {
        V_2A03Noise voice(shortMode);
        voice.setRate(44100);
        voice.setNote(note);
        voice.duty = duty;
        voice.volume = 16;
        return renderValues(voice, 4000);
    };
    EXPECT_EQ(render(20, 9, false), render(100, 9, false));
    // bit 4 of the duty is the short mode
    EXPECT_EQ(render(20, 25, false), render(60, 9, true));
    EXPECT_NE(render(60, 25, false), render(60, 9, false));
    // a full-scale register bit gives +-0.1744 of full scale at volume 16
    const std::vector<int16_t> single = [] {
        V_2A03Noise voice(false);
        voice.setRate(1789772.5 / 4 * 2); // two output values per clock at period 4
        voice.setNote(60);
        voice.duty = 0;
        voice.volume = 16;
        return renderValues(voice, 200);
    }();
    for (int16_t v : single)
        EXPECT_TRUE(v == 0 || v == 5715 || v == -5715) << v;
}

TEST(NoiseVoice, LoopClosesAfter12000Clocks)
{
    V_2A03Noise voice(false);
    voice.setRate(1789772.5 / 4); // one clock per value at period 4
    voice.setNote(60);
    voice.duty = 0;
    voice.volume = 16;
    voice.markLoop();
    renderValues(voice, 11990);
    EXPECT_FALSE(voice.atLoop());
    renderValues(voice, 20);
    EXPECT_TRUE(voice.atLoop());
}

struct DpcmCase {
    uint8_t fill;
    int16_t first;
    int16_t last;
};

class DpcmLevelTest : public testing::TestWithParam<DpcmCase> {};

TEST_P(DpcmLevelTest, LevelRunsToItsLimitAndHolds)
{
    const DpcmCase& c = GetParam();
    const std::vector<uint8_t> bytes(8, c.fill);
    const bool loop = false;
    V_2A03DPCM voice(bytes, loop);
    voice.setRate(8372);
    voice.setNote(60); // one bit per value
    voice.duty = 128;
    voice.volume = 16;
    const std::vector<int16_t> values = renderValues(voice, 64);
    EXPECT_EQ(values.front(), c.first);
    EXPECT_EQ(values.back(), c.last);
    EXPECT_EQ(values[40], c.last); // held at the limit
    EXPECT_FALSE(voice.ended);
}

INSTANTIATE_TEST_SUITE_P(Streams, DpcmLevelTest,
                         testing::Values(DpcmCase{0xFF, 299, 18818}, DpcmCase{0x00, 299, -18818}));

TEST(DpcmVoice, StreamOfKBytesEndsOnTheFirstBitAfterBit8K)
{
    const std::vector<uint8_t> bytes{0x55, 0xAA, 0x0F};
    for (bool loop : {false, true}) {
        V_2A03DPCM voice(bytes, loop);
        voice.setRate(8372);
        voice.setNote(60);
        voice.duty = 128;
        renderValues(voice, 24);
        EXPECT_FALSE(voice.ended);
        voice.render();
        EXPECT_EQ(voice.ended, !loop) << "loop " << loop;
        if (loop) {
            EXPECT_EQ(voice.byteIndex, 0);
        }
    }
}

TEST(DpcmVoice, RateIndexesKeepTheChipsRateRatios)
{
    // Bits per value at 8372 Hz: index 7 is one; the others follow the 2A03's
    // cycles per bit (214 for index 7).
    const std::vector<uint8_t> bytes(4096, 0x33);
    const bool loop = true;
    for (const auto& [index, period] : {std::pair{0, 428}, std::pair{7, 214}, std::pair{12, 106}, std::pair{15, 54}}) {
        V_2A03DPCM voice(bytes, loop);
        voice.setRate(8372);
        voice.setNote(60);
        voice.duty = index;
        renderValues(voice, 1000);
        EXPECT_NEAR(voice.byteIndex * 8 + voice.bitIndex, 1000.0 * 214 / period, 1.0) << "index " << index;
    }
}

TEST(DpcmVoice, RateIndexOverridesTheNote)
{
    const std::vector<uint8_t> bytes(64, 0x33);
    const bool loop = true;
    V_2A03DPCM indexed(bytes, loop);
    indexed.setRate(8372);
    indexed.setNote(30);
    indexed.duty = 7; // rate index 7 plays at note 60: one bit per value
    V_2A03DPCM plain(bytes, loop);
    plain.setRate(8372);
    plain.setNote(60);
    plain.duty = 128;
    EXPECT_EQ(renderValues(indexed, 300), renderValues(plain, 300));

    indexed.markLoop();
    indexed.render();
    EXPECT_TRUE(indexed.atLoop()); // within two bits of the mark
    indexed.render();
    EXPECT_FALSE(indexed.atLoop());
}
