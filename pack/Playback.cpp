#include "pack/Playback.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "convert/SongSet.h"

namespace Packify {

namespace {

EnvelopeStepper stepperFor(const MmlEnvelope& envelope)
{
    std::vector<uint8_t> bytes;
    convertEnvelope(envelope, bytes);
    return EnvelopeStepper(std::move(bytes));
}

// The driver's vibrato wave W(i, d) = round(4 d sin(i pi / 32)), in 1/64
// semitone.
double waveAt(int i, int depth)
{
    return std::round(4.0 * depth * std::sin(i * std::numbers::pi / 32.0));
}

} // namespace

Playback::Playback(const MmlInstrument& definition)
    : volume_(stepperFor(definition.volumeEnvelope)), pitch_(stepperFor(definition.pitchEnvelope)),
      duty_(stepperFor(definition.dutyEnvelope)), modDelay_(definition.modDelay), modSweep_(definition.modSweep),
      modDepth_(definition.modDepth), modRate_(definition.modRate),
      detune_(std::isfinite(definition.detune) ? definition.detune : 0.0)
{
}

FrameSound Playback::next(bool held)
{
    // Vibrato: the note's first frame restarts it; then modDelay frames of
    // delay (0 counts 256), and the depth grows by one every modSweep frames.
    bool waving = false;
    if (!started_) {
        started_ = true;
        vibratoActive_ = false;
        counter_ = modDelay_;
        phase_ = 0;
        level_ = 0;
    } else if (!vibratoActive_) {
        if (--counter_ == 0) {
            vibratoActive_ = true;
            counter_ = modSweep_;
        }
    } else {
        if (level_ > modDepth_) {
            level_ = modDepth_;
        } else if (level_ < modDepth_ && --counter_ == 0) {
            ++level_;
            counter_ = modSweep_;
        }
        phase_ = static_cast<uint8_t>(phase_ + modRate_);
        waving = true;
    }

    FrameSound sound;
    if (const auto node = volume_.step(held))
        sound.volume = *node;
    double pitch = waving ? vibratoOffset() : 0.0;
    if (const auto node = pitch_.step(held))
        pitch += (*node - 128) * 0.25;
    if (const auto node = duty_.step(held))
        sound.duty = *node;
    sound.pitchOffset = pitch + detune_;
    return sound;
}

double Playback::vibratoOffset() const
{
    int i = phase_ & 15;
    if (phase_ & 16)
        i = 15 - i;
    if (i == 0)
        return 0.0;
    const double w = waveAt(i, level_ & 15) / 64.0;
    return (phase_ & 32) ? -w : w;
}

Playback::State Playback::state() const
{
    State s;
    s.started = started_;
    s.envelopes = {volume_.position(), pitch_.position(), duty_.position()};
    if (modDepth_ != 0 && modRate_ != 0) {
        const bool settled = vibratoActive_ && level_ == modDepth_;
        s.vibrato[0] = vibratoActive_;
        s.vibrato[1] = settled ? 0 : counter_; // a full depth no longer counts
        s.vibrato[2] = level_;
        s.vibrato[3] = phase_ & 63;
    }
    return s;
}

bool Playback::releaseTurns() const
{
    Playback held = *this;
    Playback released = *this;
    held.next(true);
    released.next(false);
    return held.state() != released.state();
}

bool Playback::releaseChanges() const
{
    return volume_.releaseLeavesLoop() || pitch_.releaseLeavesLoop() || duty_.releaseLeavesLoop();
}

} // namespace Packify
