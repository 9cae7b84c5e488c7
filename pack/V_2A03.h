#pragma once
// Voices of the console's own sound chip (2A03): pulse (also used for the
// MMC5 pulses), triangle, noise and DPCM.

#include <cstdint>
#include <vector>

#include "pack/Voice.h"

namespace Packify {

class V_2A03Square : public Voice {
public:
    // duty 0..3 selects 1/8, 1/4, 1/2, 3/4; any other value plays 1/2.
    int16_t render() override;
};

class V_2A03Triangle : public Voice {
public:
    // Full level whenever volume is not 0: the channel only switches on and off.
    int16_t render() override;
};

// 15-bit shift register clocked at the noise rate; the output is the mean
// register output over the clocks of one output value.
class V_2A03Noise : public Voice {
public:
    explicit V_2A03Noise(bool shortNoise) : shortMode(shortNoise) {}

    int16_t lastValue = 0;
    int32_t shiftRegister = kInitialRegister;
    int32_t markedRegister = kInitialRegister; // shiftRegister at the loop mark
    bool shortMode = false;

    void reset() override;
    // The register clock rate follows the note (7046.3484 Hz at note 49);
    // step and pitchOffset are not used by this voice.
    void setNote(double newNote) override;
    int16_t render() override;
    // loopPhase counts register clocks since the mark (up to kLoopClocks).
    // The short (pitched) sequence repeats every 93 or 31 clocks, so it is
    // back at the loop when the register is, once the loop is long enough to
    // keep its pitch; the long one after kLoopClocks clocks.
    void markLoop() override;
    bool atLoop() const override;
    bool periodic() const override { return false; }

    // Register clocks a second at a note, or at the period a duty value
    // (anything but 128) chooses whatever the note.
    static double clockRate(double note, int32_t duty);

    static constexpr int32_t kInitialRegister = 0x5B47;
    static constexpr double kLoopClocks = 12000.0;
    static constexpr double kShortLoopValues = 8192.0;

private:
    bool shortSequence() const; // the register feeds back from bit 6
};

// 1-bit delta playback of a DPCM stream; phase is the fraction of a bit.
class V_2A03DPCM : public Voice {
public:
    // The generator's DPCM bits (bit 0 of each byte first) and its loop flag.
    struct Stream {
        const std::vector<uint8_t>& bytes;
        const bool& loop; // playback restarts at the first byte
    };

    V_2A03DPCM(const std::vector<uint8_t>& bytes, const bool& loop) : stream{bytes, loop} {}

    int32_t level = 32;   // delta counter, 0..63
    int32_t bitIndex = 0; // 0..7
    int32_t byteIndex = 0;
    const Stream stream;

    void reset() override;
    // One bit per output value at note 60 and rate 8372.
    void setNote(double newNote) override;
    int16_t render() override;
    // loopPhase is the stream position in bits.
    void markLoop() override;
    bool atLoop() const override;
    bool periodic() const override { return false; }

private:
    double bitPosition() const;
};

} // namespace Packify
