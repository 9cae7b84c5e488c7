#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdint>

#include "fm/FmEngine.h"

namespace {

const FmTables& tables() { return fmTables(); }

TEST(FmTables, LinearAndSineTables)
{
    EXPECT_EQ(tables().dbToLinear[0], 2047);
    EXPECT_EQ(tables().dbToLinear[255], 8);
    EXPECT_EQ(tables().dbToLinear[256], 0);
    EXPECT_EQ(tables().dbToLinear[511], 0);
    EXPECT_EQ(tables().dbToLinear[512], -2047);
    EXPECT_EQ(tables().dbToLinear[1023], 0);

    EXPECT_EQ(tables().fullSineTable[0], 255);
    EXPECT_EQ(tables().fullSineTable[127], 0);
    EXPECT_EQ(tables().fullSineTable[128], tables().fullSineTable[127]);
    EXPECT_EQ(tables().fullSineTable[255], 255);
    EXPECT_EQ(tables().fullSineTable[1], 203); // 38.2 dB
    EXPECT_EQ(tables().fullSineTable[64], 16); // sin(pi / 4): 3.01 dB
    EXPECT_EQ(tables().fullSineTable[256], 767);
    EXPECT_LT(tables().dbToLinear[tables().fullSineTable[256 + 128]], -2000); // negative half, sign bit set
    EXPECT_LT(tables().dbToLinear[tables().fullSineTable[256]], 0);

    EXPECT_EQ(tables().halfSineTable[128], tables().fullSineTable[128]);
    EXPECT_EQ(tables().halfSineTable[256], 255);
    EXPECT_EQ(tables().halfSineTable[511], 255);

    EXPECT_EQ(tables().attackCurve[0], 128);
    EXPECT_EQ(tables().attackCurve[1], 127);
    EXPECT_EQ(tables().attackCurve[127], 0);
}

TEST(FmTables, RateAndLevelTables)
{
    EXPECT_EQ(tables().phaseStepTable[344][3][1], 1376u);
    EXPECT_EQ(tables().phaseStepTable[511][7][15], 490560u);
    EXPECT_EQ(tables().phaseStepTable[1][0][0], 0u);

    // kl 0 or a non-positive key-scale base: level x 2 only.
    EXPECT_EQ(tables().totalLevelTable[15][7][10][0], 20);
    EXPECT_EQ(tables().totalLevelTable[15][0][10][3], 20);
    // fnum >> 5 = 15, block 7: a = 42 dB.
    EXPECT_EQ(tables().totalLevelTable[15][7][10][3], 20 + 112);
    EXPECT_EQ(tables().totalLevelTable[15][7][10][1], 20 + 26);

    EXPECT_EQ(tables().keyScaleRateTable[1][5][0], 2);
    EXPECT_EQ(tables().keyScaleRateTable[1][5][1], 11);

    EXPECT_EQ(tables().attackStepTable[0][4], 0);
    EXPECT_EQ(tables().attackStepTable[15][4], 0);
    EXPECT_EQ(tables().attackStepTable[8][5], 15 << 10);
    EXPECT_EQ(tables().attackStepTable[14][15], 21 << 16);
    EXPECT_EQ(tables().decayStepTable[0][9], 0);
    EXPECT_EQ(tables().decayStepTable[2][5], 5 << 2);

    EXPECT_EQ(tables().sustainLevelTable[14], 14 << 18);
    EXPECT_EQ(tables().sustainLevelTable[15], 1 << 22);

    EXPECT_EQ(tables().vibratoTable[0], 256);
    EXPECT_EQ(tables().vibratoTable[64], 258);
    EXPECT_EQ(tables().vibratoTable[192], 253);
    EXPECT_EQ(tables().tremoloTable[64], 12);
    EXPECT_EQ(tables().tremoloTable[192], 0);
    EXPECT_EQ(tables().pmStep, 8);
    EXPECT_EQ(tables().amStep, 4);
}

// An engine whose channel 0 plays a custom patch at F-number 344, block 3.
class FmChannel : public ::testing::Test {
protected:
    void program(const std::array<uint8_t, 8>& patch)
    {
        for (int i = 0; i < 8; ++i)
            engine.writeRegister(i, patch[i]);
        engine.writeRegister(0x30, 0x00); // custom patch, loudest
        engine.writeRegister(0x10, 344 & 0xFF);
    }
    void keyOn() { engine.writeRegister(0x20, 0x30 | (3 << 1) | 1); }
    void keyOff() { engine.writeRegister(0x20, 0x20 | (3 << 1) | 1); }
    void run(int values)
    {
        for (int i = 0; i < values; ++i)
            engine.nextSample();
    }
    const FmSlot& carrier() const { return engine.slot(1); }

    FmEngine engine;
};

TEST_F(FmChannel, FreshEngineIsIdleAndSilent)
{
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(engine.slot(i).egMode, kEgIdle);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(engine.nextSample(), 0);
}

TEST_F(FmChannel, AttackRateFifteenEndsOnTheFirstValue)
{
    program({0x21, 0x21, 0x00, 0x00, 0xF0, 0xF0, 0x00, 0x00});
    keyOn();
    EXPECT_EQ(carrier().egMode, kEgAttack);
    EXPECT_EQ(carrier().egStep, 0);
    engine.nextSample();
    EXPECT_EQ(carrier().egMode, kEgDecay);
    EXPECT_EQ(carrier().egOut, 0);
    engine.nextSample();
    EXPECT_EQ(carrier().egMode, kEgSustainHold); // sl 0 reached at once, eg set
}

TEST_F(FmChannel, DecayToSustainLevelFifteenRunsToTheEnd)
{
    program({0x21, 0x21, 0x00, 0x00, 0xF8, 0xF8, 0xF0, 0xF0});
    keyOn();
    int decayValues = 0;
    engine.nextSample();
    while (carrier().egMode == kEgDecay && decayValues < 100000) {
        engine.nextSample();
        ++decayValues;
    }
    EXPECT_GT(decayValues, 1000);
    EXPECT_EQ(carrier().egMode, kEgSustainHold);
    EXPECT_EQ(carrier().egPhase, 1 << 22);
}

TEST_F(FmChannel, KeyOnRestartsOnlyAfterKeyOff)
{
    program({0x21, 0x21, 0x00, 0x00, 0x44, 0x44, 0x00, 0x00}); // slow attack
    keyOn();
    run(100);
    ASSERT_EQ(carrier().egMode, kEgAttack);
    const int32_t phaseBefore = carrier().egPhase;
    ASSERT_GT(phaseBefore, 0);

    keyOn(); // key bit still set: no restart
    EXPECT_EQ(carrier().egMode, kEgAttack);
    EXPECT_EQ(carrier().egPhase, phaseBefore);

    keyOff(); // a carrier in attack leaves at its current attack output
    EXPECT_EQ(carrier().egMode, kEgRelease);
    EXPECT_EQ(carrier().egPhase, tables().attackCurve[phaseBefore >> 15] << 15);
    EXPECT_EQ(engine.slot(0).egMode, kEgAttack); // the modulator keeps its state

    keyOn();
    EXPECT_EQ(carrier().egMode, kEgAttack);
    EXPECT_EQ(carrier().egPhase, 0);
    EXPECT_EQ(carrier().phase, 0u);
}

TEST_F(FmChannel, ReleaseEndsInFinishedAndSilence)
{
    program({0x21, 0x21, 0x00, 0x00, 0xF0, 0xF0, 0x0F, 0x0F});
    engine.writeRegister(0x20, 0x10 | (3 << 1) | 1); // key on without sustain
    run(100);
    engine.writeRegister(0x20, (3 << 1) | 1);
    for (int i = 0; i < 100000 && carrier().egMode != kEgFinished; ++i)
        engine.nextSample();
    EXPECT_EQ(carrier().egMode, kEgFinished);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(engine.nextSample(), 0);
}

TEST_F(FmChannel, ResetKeysOffAKeyedChannel)
{
    engine.writeRegister(0x30, 0x10);
    engine.writeRegister(0x10, 344 & 0xFF);
    keyOn();
    run(1000);
    engine.reset();
    EXPECT_EQ(carrier().egMode, kEgRelease); // the reset's key-off write
    EXPECT_EQ(engine.slot(0).egMode, kEgIdle);
    EXPECT_EQ(engine.slot(3).egMode, kEgIdle); // channel 1 was never keyed

    // A pitch without key-on: the finished channel is left out of the mix.
    engine.writeRegister(0x10, 344 & 0xFF);
    engine.writeRegister(0x20, (3 << 1) | 1);
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(engine.nextSample(), 0) << "value " << i;
    EXPECT_EQ(carrier().egMode, kEgFinished);
}

TEST_F(FmChannel, RegisterAddressesWrapAndGapsAreIgnored)
{
    engine.writeRegister(0x40, 0x112); // register 0x00, low 8 bits
    EXPECT_EQ(engine.registerValue(0x00), 0x12);
    EXPECT_EQ(engine.slot(0).ml, 2);
    EXPECT_EQ(engine.slot(2).ml, 2); // every channel on the custom patch

    engine.writeRegister(0x08, 0x55);
    engine.writeRegister(0x16, 0x55);
    engine.writeRegister(0x36, 0x55);
    EXPECT_EQ(engine.registerValue(0x08), 0);
    EXPECT_EQ(engine.registerValue(0x16), 0);
    EXPECT_EQ(engine.registerValue(0x36), 0);

    engine.writeRegister(0x31, 0x1F); // channel 1: built-in patch 1, softest
    EXPECT_EQ(engine.patchNumber(1), 1);
    engine.writeRegister(0x00, 0x0F);
    EXPECT_EQ(engine.slot(2).ml, 3); // channel 1 keeps patch 1
    EXPECT_EQ(engine.slot(0).ml, 15);
    EXPECT_EQ(engine.slot(3).volume, 60);
}

TEST_F(FmChannel, CarrierKeyScaleLevelWaitsForRecompute)
{
    program({0x21, 0x21, 0x00, 0x00, 0xF0, 0xF0, 0x00, 0x00});
    engine.writeRegister(0x10, 0xFF);
    engine.writeRegister(0x20, 0x30 | (7 << 1) | 1); // F-number 511, block 7
    const int32_t before = carrier().totalLevel;

    engine.writeRegister(0x03, 0xC0); // carrier kl 3
    EXPECT_EQ(carrier().kl, 3);
    EXPECT_EQ(carrier().totalLevel, before);

    engine.writeRegister(0x10, 0xFF);
    EXPECT_EQ(carrier().totalLevel, before + 112);
}

TEST_F(FmChannel, BuiltinPatchSounds)
{
    engine.writeRegister(0x30, 0x10); // patch 1, loudest
    engine.writeRegister(0x10, 344 & 0xFF);
    keyOn();
    EXPECT_EQ(carrier().phaseStep, 1376u); // one cycle per 190.5 values
    run(5000);
    int peak = 0;
    for (int i = 0; i < 1000; ++i)
        peak = std::max(peak, std::abs(static_cast<int>(engine.nextSample())));
    EXPECT_GT(peak, 500);
}

} // namespace
