#pragma once
// Tuning: the offset the driver adds to every note of an instrument so that
// its sound source plays in tune. Each chip turns a pitch into a period or a
// frequency register value by its own clock and divider; the offset moves
// the driver's one pitch table onto that chip's scale, the definition's
// detune included.

#include <cstdint>

#include "mml/MmlData.h"

// Signed offset in 1/64 semitones that makes the instrument's sound source
// play in tune, its detune included.
int16_t computePitchOffset(const MmlInstrument& instrument);
