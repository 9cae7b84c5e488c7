#include <gtest/gtest.h>

#include "convert/Tuning.h"

TEST(ComputePitchOffset, EveryTypeInTuneAndDetunedBy64PerSemitone)
{
    const struct {
        uint8_t type;
        int16_t atZero;
    } cases[] = {
        {kTypePulse, -1336}, {kTypeVrc6Pulse, -1336}, {kTypeMmc5, -1336}, {kTypeTri, -568},
        {kTypeVrc6Saw, -1484}, {kTypeFme7, -568}, {kTypeN106, 5505}, {kTypeVrc7, 5708},
        {kTypeVrc7Custom, 5708}, {kTypeFds, 4040}, {kTypeNoise, 0}, {kTypeDpcm, 0},
    };
    for (const auto& c : cases) {
        MmlInstrument instrument;
        instrument.type = c.type;
        const bool tuned = c.atZero != 0;
        const struct {
            double detune;
            int shift;
        } detunes[] = {{0.0, 0}, {1.0, 64}, {12.0, 768}, {0.5, 32}};
        for (const auto& d : detunes) {
            instrument.detune = d.detune;
            EXPECT_EQ(computePitchOffset(instrument), c.atZero + (tuned ? d.shift : 0))
                << "type " << int(c.type) << " detune " << d.detune;
        }
    }
}

TEST(ComputePitchOffset, WorkedValuesAndAbsurdDetune)
{
    MmlInstrument pulse;
    pulse.detune = 0.5;
    EXPECT_EQ(computePitchOffset(pulse), -1304);
    pulse.detune = 12;
    EXPECT_EQ(computePitchOffset(pulse), -568);

    pulse.detune = 1.0e6; // far outside any tuning: held at the end of the range
    EXPECT_EQ(computePitchOffset(pulse), 32767);
    pulse.detune = -1.0e6;
    EXPECT_EQ(computePitchOffset(pulse), -32767);
}
