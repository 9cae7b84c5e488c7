#pragma once
// One note of an instrument definition played frame by frame as the driver
// plays it: the three envelopes through the driver's stepping and the
// instrument vibrato with its delay, sweep and wave table. The generator
// turns every frame into a voice's pitch, duty and volume.

#include <array>
#include <compare>
#include <cstdint>

#include "convert/EnvelopeStepper.h"
#include "mml/MmlData.h"
#include "pack/Voice.h"

namespace Packify {

// What one frame asks of the voice.
struct FrameSound {
    int32_t volume = 16;      // 0..16; 16 without a volume node
    int32_t duty = kNoDuty;   // without a duty node
    double pitchOffset = 0.0; // semitones: pitch envelope, vibrato and detune
};

class Playback {
public:
    explicit Playback(const MmlInstrument& definition);

    // The next frame; the first call is the note's first frame. `held` is
    // false from the note-off on.
    FrameSound next(bool held);

    // Everything that decides the frames to come. Two equal states give the
    // same frames from there on (for the same held flag). A vibrato that
    // cannot move the pitch (no depth or no rate) is left out.
    struct State {
        bool started = false;
        std::array<uint8_t, 3> envelopes{};
        std::array<uint8_t, 4> vibrato{}; // active, counter, level, wave phase
        auto operator<=>(const State&) const = default;
    };
    State state() const;

    // A note-off changes how an envelope goes on: one of them has a loop
    // that only a held note repeats.
    bool releaseChanges() const;
    // A note-off before the next frame would change that frame's course: an
    // envelope is at its loop pair.
    bool releaseTurns() const;

private:
    double vibratoOffset() const;

    EnvelopeStepper volume_, pitch_, duty_;
    bool started_ = false; // the first frame (the retrigger) has been played
    bool vibratoActive_ = false;
    uint8_t counter_ = 0;
    uint8_t level_ = 0;
    uint8_t phase_ = 0;
    uint8_t modDelay_, modSweep_, modDepth_, modRate_;
    double detune_;
};

} // namespace Packify
