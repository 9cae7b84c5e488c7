#pragma once
// Renders the samples of one instrument definition: chooses the notes and
// rates, plays the definition's envelopes and vibrato frame by frame through
// a voice as the NES driver would play one long note, finds a loop, and fills
// the IT instrument's keyboard table.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "convert/Dpcm.h"
#include "mml/MmlData.h"
#include "module/ItModule.h"

namespace Packify {

// Playback state of one envelope.
struct EnvelopeCursor {
    int32_t loopPosition = 0; // position saved when the loop start was marked
    int32_t position = 0;     // current node
    int32_t defaultValue = 0; // value when the envelope is not defined
    MmlEnvelope envelope;
    int32_t value = 0;        // value of the current frame
    bool reached = false;     // the envelope has reached its hold part
};

// An envelope is constant when it is not defined or all its nodes are equal,
// and settled when it is not defined or all nodes of the part a held note
// repeats (its loop, else from the release point to the last node) are equal.
// A defined envelope without nodes counts as not defined.
bool isConstantEnvelope(const MmlEnvelope& envelope);
bool isConstantFromRepeat(const MmlEnvelope& envelope);

// One sample of an instrument's note table.
struct TableNote {
    int32_t note = 0; // IT note, 60 = middle C
    double rate = 0.0; // sample rate in Hz
};

// The notes and rates an instrument's samples are rendered at, in order.
std::vector<TableNote> noteTable(const MmlInstrument& instrument);

class Generator {
public:
    Generator();

    int32_t type = 0;
    int32_t modSweepCounter = 0;
    int32_t modLevel = 0;
    int32_t modPhase = 0;
    int32_t loopModPhase = 0;
    int32_t modDelayCounter = 0;
    int16_t modDepthMax = 0;
    int16_t modSweepPeriod = 0;
    int16_t modRateStep = 0;
    double modOffset = 0.0;
    bool modSettled = false;
    EnvelopeCursor volumeCursor;
    EnvelopeCursor pitchCursor;
    EnvelopeCursor dutyCursor;
    std::array<uint8_t, 128> n106Wave{};
    std::array<uint8_t, 64> fdsWave{};
    DpcmSample dpcmData;
    MmlInstrument instrument;

    // Copies the definition that the next samples are made from.
    void load(const MmlInstrument& definition);

    // Renders one sample per note table entry, appends them to the module's
    // samples and fills target's keyboard. Sample numbers are one byte: the
    // entries whose numbers would pass kMaxSampleNumber are left out, and the
    // result is false when any was.
    bool generate(ItModule& module, ItInstrument& target);

    // One sample for IT note `note` rendered at `rate` samples per second.
    std::unique_ptr<ItSample> renderSample(int32_t note, double rate);

    static constexpr int32_t kMaxSampleNumber = 255;
};

} // namespace Packify
