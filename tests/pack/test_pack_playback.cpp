// One note played frame by frame as the driver plays it: the instrument
// vibrato's delay, depth sweep and wave, and the envelopes' values.

#include <gtest/gtest.h>

#include <vector>

#include "pack/Playback.h"
#include "tests/pack/PackTestSupport.h"

using namespace Packify;

TEST(Playback, VibratoWaitsSweepsAndSwings)
{
    // Delay 1, sweep 1, depth 4, rate 8: active on the frame after the note,
    // moving from the one after that, full depth on the fifth frame, 8 frames
    // a cycle. Offsets in 1/64 semitone: round(4 d sin(i pi / 32)).
    MmlInstrument definition = makeDefinition(kTypePulse);
    definition.modDelay = 1;
    definition.modSweep = 1;
    definition.modDepth = 4;
    definition.modRate = 8;
    Playback playback(definition);
    const std::vector<double> sixtyFourths{0, 0, 3, 8, 8, 0, -11, -16, -10, 0, 11, 16, 10, 0};
    for (size_t f = 0; f < sixtyFourths.size(); ++f)
        EXPECT_DOUBLE_EQ(playback.next(true).pitchOffset, sixtyFourths[f] / 64) << "frame " << f;
}

TEST(Playback, EnvelopesGiveVolumePitchAndDuty)
{
    MmlInstrument definition = makeDefinition(kTypePulse);
    definition.volumeEnvelope = makeEnvelope({15, 8});
    definition.pitchEnvelope = makeEnvelope({128, 132, 124}); // 0, +1, -1 semitones
    definition.dutyEnvelope = makeEnvelope({0, 3});
    definition.detune = 0.5;
    Playback playback(definition);
    const FrameSound first = playback.next(true);
    EXPECT_EQ(first.volume, 15);
    EXPECT_EQ(first.duty, 0);
    EXPECT_DOUBLE_EQ(first.pitchOffset, 0.5);
    const FrameSound second = playback.next(true);
    EXPECT_EQ(second.volume, 8);
    EXPECT_EQ(second.duty, 3);
    EXPECT_DOUBLE_EQ(second.pitchOffset, 1.5);
    EXPECT_DOUBLE_EQ(playback.next(true).pitchOffset, -0.5);

    // Without envelopes: full volume, no duty, the detune alone.
    const FrameSound plain = Playback(makeDefinition(kTypePulse)).next(true);
    EXPECT_EQ(plain.volume, 16);
    EXPECT_EQ(plain.duty, kNoDuty);
    EXPECT_DOUBLE_EQ(plain.pitchOffset, 0.0);
}

TEST(Playback, StatesRepeatWithTheSound)
{
    // A vibrato without depth leaves the state alone: the volume loop of two
    // frames is all that repeats.
    MmlInstrument definition = makeDefinition(kTypePulse);
    definition.modRate = 8;
    definition.volumeEnvelope = makeEnvelope({1, 15});
    definition.volumeEnvelope.loopEnd = 2;
    Playback playback(definition);
    playback.next(true);
    const Playback::State afterOne = playback.state();
    playback.next(true);
    playback.next(true);
    EXPECT_EQ(playback.state(), afterOne);
    EXPECT_TRUE(playback.releaseChanges());
}
