#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <vector>

#include "pack/V_FDS.h"
#include "pack/V_FME7.h"
#include "pack/V_N106.h"
#include "pack/V_VRC6.h"
#include "pack/V_VRC7.h"
#include "pack/VoiceFactory.h"

using namespace Packify;

namespace {

// One cycle of `count` values: the phase advances by exactly 1/count.
std::vector<int16_t> renderCycle(Voice& voice, int count, int32_t duty = 128, int32_t volume = 16)
{
    voice.duty = duty;
    voice.volume = volume;
    voice.setRate(261.625 * count);
    voice.setNote(60);
    std::vector<int16_t> values;
    for (int i = 0; i < count; ++i)
        values.push_back(voice.render());
    return values;
}

std::vector<int16_t> repeated(int16_t value, int count) { return std::vector<int16_t>(static_cast<size_t>(count), value); }

std::vector<int16_t> joined(std::vector<int16_t> a, const std::vector<int16_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

constexpr int16_t kQuarterLow = -8192;  // floor(-0.25 x 32767 + 0.5)
constexpr int16_t kQuarterHigh = 8192;

TEST(ExpansionVoices, Vrc6PulseDutyShapes)
{
    for (int32_t duty : {0, 3, 7}) {
        V_VRC6Pulse voice;
        const int low = duty + 1;
        EXPECT_EQ(renderCycle(voice, 16, duty), joined(repeated(kQuarterLow, low), repeated(kQuarterHigh, 16 - low)))
            << "duty " << duty;
    }
}

TEST(ExpansionVoices, Vrc6PulseWithoutDutyEnvelopeIsConstant)
{
    V_VRC6Pulse loud;
    EXPECT_EQ(renderCycle(loud, 16), repeated(kQuarterLow, 16));
    V_VRC6Pulse soft;
    EXPECT_EQ(renderCycle(soft, 16, 128, 5), repeated(-2560, 16)); // -0.25 x 32767 x 5 / 16
}

TEST(ExpansionVoices, Vrc6SawRampsOverOneCycle)
{
    V_VRC6Saw voice;
    const std::vector<int16_t> values = renderCycle(voice, 64, 2);
    EXPECT_EQ(values.front(), -16383);                       // phase 0: -0.5
    EXPECT_EQ(values[32], -256);                             // phase 0.5: 0.5 x 0.984375 - 0.5
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_EQ(values.back(), 15368);                         // 63/64 x 0.984375 - 0.5
    EXPECT_EQ(voice.render(), -16383);                       // the next cycle starts at the bottom
}

TEST(ExpansionVoices, Fme7IsAHalfDutySquare)
{
    V_FME7 voice;
    const auto expected = joined(repeated(kQuarterLow, 8), repeated(kQuarterHigh, 8));
    EXPECT_EQ(renderCycle(voice, 16, 0), expected);
    V_FME7 other;
    EXPECT_EQ(renderCycle(other, 16, 5), expected); // duty is not used
}

int16_t n106Value(int entry) { return static_cast<int16_t>(std::floor((entry / 15.0 - 0.5) * 32767.0 * 0.5 + 0.5)); }

TEST(ExpansionVoices, N106ReadsSixteenEntriesFromTheDutyOffset)
{
    const std::array<uint8_t, 128> memory = defaultN106Wave();
    std::vector<int16_t> ramp;
    for (int e = 0; e < 16; ++e)
        ramp.push_back(n106Value(e));

    V_N106 at32(memory);
    EXPECT_EQ(renderCycle(at32, 16, 32), ramp); // entries 32..47: the rising ramp

    V_N106 noDuty(memory); // without a duty envelope the wave starts at entry 0
    EXPECT_EQ(renderCycle(noDuty, 16, 128), joined(repeated(n106Value(0), 15), {n106Value(15)}));
}

TEST(ExpansionVoices, N106ReadsWrapInsideTheMemory)
{
    std::array<uint8_t, 128> memory{};
    for (size_t i = 0; i < memory.size(); ++i)
        memory[i] = static_cast<uint8_t>(i < 64 ? 15 - i % 16 : i % 16);
    V_N106 voice(memory);
    std::vector<int16_t> expected;
    for (int i = 0; i < 16; ++i)
        expected.push_back(n106Value(memory[static_cast<size_t>((120 + i) % 128)]));
    EXPECT_EQ(renderCycle(voice, 16, 120), expected);
}

TEST(ExpansionVoices, FdsLevels)
{
    std::array<uint8_t, 64> wave{};
    wave.fill(32);
    V_FDS centre(wave);
    EXPECT_EQ(renderCycle(centre, 64), repeated(0, 64));

    wave.fill(63);
    V_FDS top(wave);
    EXPECT_EQ(renderCycle(top, 64), repeated(15872, 64)); // (63/64 - 0.5) x 32767
    V_FDS half(wave);
    EXPECT_EQ(renderCycle(half, 64, 128, 8), repeated(7936, 64));

    for (size_t i = 0; i < wave.size(); ++i)
        wave[i] = static_cast<uint8_t>(i);
    V_FDS ramp(wave);
    const std::vector<int16_t> values = renderCycle(ramp, 64);
    EXPECT_EQ(values.front(), -16383); // floor(-0.5 x 32767 + 0.5)
    EXPECT_EQ(values[32], 0);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
}

// A VRC7 voice set up as the generator drives it: step follows baseStep.
struct Vrc7Voice {
    explicit Vrc7Voice(double note, int32_t duty = 128, std::array<uint8_t, 8> patch = {})
        : voice(patch)
    {
        voice.setRate(49772);
        voice.setNote(note);
        voice.step = voice.baseStep;
        voice.duty = duty;
        voice.volume = 16;
    }
    V_VRC7 voice;
};

TEST(ExpansionVoices, Vrc7NoteSixtyIsFnum344AtBlock3)
{
    Vrc7Voice v(60, 1);
    EXPECT_NEAR(v.voice.baseStep, 2752.084952, 1e-9);
    v.voice.render();
    EXPECT_FALSE(v.voice.pitchChanged);
    EXPECT_FALSE(v.voice.dutyChanged);
    EXPECT_EQ(v.voice.engine.registerValue(0x10), 344 & 0xFF);
    EXPECT_EQ(v.voice.engine.registerValue(0x20), 0x37); // fnum bit 8, block 3, key on, sustain
    EXPECT_EQ(v.voice.engine.slot(1).fnum, 344);
    EXPECT_EQ(v.voice.engine.slot(1).block, 3);
    EXPECT_EQ(v.voice.engine.slot(1).phaseStep, 1376u);
    EXPECT_EQ(v.voice.engine.patchNumber(0), 1);
    EXPECT_EQ(v.voice.engine.registerValue(0x30), 0x10);
}

TEST(ExpansionVoices, Vrc7PitchAboveTheTopBlockHoldsTheTopFnum)
{
    Vrc7Voice v(140);
    v.voice.render();
    EXPECT_EQ(v.voice.engine.slot(1).block, 7);
    EXPECT_EQ(v.voice.engine.slot(1).fnum, 511);
    EXPECT_EQ(v.voice.engine.registerValue(0x20) & 0x30, 0x30); // key on and sustain kept
}

TEST(ExpansionVoices, Vrc7WithoutDutyEnvelopePlaysTheCustomPatch)
{
    const std::array<uint8_t, 8> patch{0x21, 0x25, 0x10, 0x00, 0xF0, 0xF0, 0x00, 0x0F};
    Vrc7Voice v(60, 128, patch);
    v.voice.render();
    EXPECT_EQ(v.voice.engine.patchNumber(0), 0);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(v.voice.engine.registerValue(i), patch[static_cast<size_t>(i)]);
    EXPECT_EQ(v.voice.engine.slot(1).ml, 5);
    EXPECT_EQ(v.voice.engine.slot(0).tl, 0x10);
}

TEST(ExpansionVoices, Vrc7IsReadyAfterFiveThousandValues)
{
    Vrc7Voice v(60, 1);
    EXPECT_FALSE(v.voice.ready);
    int peak = 0;
    for (int i = 0; i < 4999; ++i)
        peak = std::max(peak, std::abs(static_cast<int>(v.voice.render())));
    EXPECT_FALSE(v.voice.ready);
    EXPECT_GT(peak, 2000);
    v.voice.render();
    EXPECT_TRUE(v.voice.ready);
    EXPECT_EQ(v.voice.phase, 5000.0);
}

TEST(ExpansionVoices, FactoryMakesTheChipVoices)
{
    const std::array<uint8_t, 128> n106{};
    const std::array<uint8_t, 64> fds{};
    const std::vector<uint8_t> dpcm;
    const bool loop = false;
    const VoiceSources sources{n106, fds, dpcm, loop};
    auto make = [&](uint8_t type) {
        MmlInstrument instrument;
        instrument.type = type;
        return makeVoice(instrument, sources);
    };
    EXPECT_NE(dynamic_cast<V_VRC6Pulse*>(make(kTypeVrc6Pulse).get()), nullptr);
    EXPECT_NE(dynamic_cast<V_VRC6Saw*>(make(kTypeVrc6Saw).get()), nullptr);
    EXPECT_NE(dynamic_cast<V_N106*>(make(kTypeN106).get()), nullptr);
    EXPECT_NE(dynamic_cast<V_FME7*>(make(kTypeFme7).get()), nullptr);
    EXPECT_NE(dynamic_cast<V_FDS*>(make(kTypeFds).get()), nullptr);
    EXPECT_NE(dynamic_cast<V_VRC7*>(make(kTypeVrc7).get()), nullptr);
    EXPECT_NE(dynamic_cast<V_VRC7*>(make(kTypeVrc7Custom).get()), nullptr);
}

} // namespace
