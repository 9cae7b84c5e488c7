#pragma once
// Software voices of the sample-pack generator. A voice imitates one NES sound
// channel as a small numeric model (phase accumulator and waveform formula,
// shift register, delta counter). The generator makes one voice per rendered
// sample, gives it the output rate and the note, and then, once per 1/60 s
// frame, sets pitchOffset/step, duty and volume and pulls output values.

#include <cstdint>

namespace Packify {

// The duty a frame without a duty envelope node gives.
constexpr int32_t kNoDuty = 128;

class Voice {
public:
    Voice() = default;
    virtual ~Voice() = default;

    int32_t duty = 0;        // timbre from the duty envelope; 128 when there is none
    double note = 0.0;       // IT note given to setNote (60 = middle C)
    double rate = 0.0;       // output sample rate in Hz
    double phase = 0.0;      // position in the waveform cycle, 0 <= phase < 1
    double baseStep = 0.0;   // advance of phase per output value at the plain note
    double pitchOffset = 0.0; // semitones, set by the generator every frame
    double step = 0.0;       // baseStep * 2^(pitchOffset / 12), set by the generator
    bool pitchChanged = true; // set by the generator every frame; only V_VRC7 clears it
    bool dutyChanged = true;  // set by the generator every frame; only V_VRC7 clears it
    int32_t volume = 16;     // 0..16
    double loopPhase = 0.0;  // state saved by markLoop
    bool ended = false;      // no more sound (only the DPCM voice ends by itself)
    bool ready = true;       // the loop start may be marked now

    // Back to the values of a new voice.
    virtual void reset();
    // Stores the output rate.
    virtual void setRate(double newRate);
    // Stores the note; baseStep = step = one waveform cycle per unit of phase
    // at 261.625 Hz * 2^((note - 60) / 12); pitchOffset = 0.
    virtual void setNote(double newNote);
    // The next output value; advances the voice.
    virtual int16_t render() = 0;
    // Remembers the current state as the loop start.
    virtual void markLoop();
    // True when the voice is back in the state saved by markLoop.
    virtual bool atLoop() const;
    // The sound depends on nothing but the waveform phase: a loop closes
    // without a seam where the phase is back at the mark's.
    virtual bool periodic() const { return true; }
    // Values to render before the sound may be looped.
    virtual double settleValues() const { return 0.0; }
    // The step at a pitch offset (semitones) from the note: baseStep times
    // 2^(offset / 12), with the offset held within kMaxPitchOffset so that
    // every step is finite.
    double stepAt(double offset) const;
    // pitchOffset and step for this frame.
    void setPitchOffset(double offset);

    static constexpr double kMaxPitchOffset = 120.0;

    // Frees what the voice allocated; called right before the voice is destroyed.
    virtual void release() {}

protected:
    // phase += step, keeping only the fractional part.
    void advancePhase();
};

// floor(x + 0.5) as a signed 16-bit output value, x in units of full scale
// times 32767; values beyond the 16-bit range are clipped, never wrapped.
int16_t toOutputValue(double x);

} // namespace Packify
