#pragma once
// A module set to Amiga slides: its E, F and G move the sample's period
// (IT: 1712 * 8363 / frequency) by a fixed amount a tick, so a slide's step
// in semitones grows as the pitch rises. The driver's pitch is logarithmic;
// the conversion, walking the song as it plays, knows each channel's pitch
// as a row starts and writes each of these rows as a slide at one rate in
// pitch units (1/64 semitone) per tick, the one that follows the tracker's
// over the row most closely, or a tone portamento that arrives on the
// tracker's tick. The tracker's pitch is followed on its own, so the
// difference does not add up from row to row.

#include <array>
#include <cstdint>
#include <functional>
#include <utility>

#include "convert/PatternCells.h"

struct DriverCell;

// A channel's pitch, in pitch units, as the driver and as the tracker holds it.
struct AmigaPitch {
    bool known = false; // a note has started since the walk began
    int pitch = 0;      // the driver's
    int quarters = 0;   // the driver's quarter units left over by its slides
    double exact = 0;   // the tracker's
    int target = 0;     // the tone portamento's
    double c5Speed = 0; // the note's sample's
    uint8_t speed = 0;  // ticks of a row (0: the song's initial speed)

    bool operator==(const AmigaPitch&) const = default;
};

class AmigaSlides {
public:
    // `c5Speed(instrument, note)`: the C5 speed of the sample the note plays.
    AmigaSlides(int initialSpeed, std::function<double(int instrument, int note)> c5Speed)
        : initialSpeed_(initialSpeed), c5Speed_(std::move(c5Speed))
    {
    }

    // The row's ticks (A and S6x on any channel), kept in each channel's pitch.
    int rowTicks(const ItRow& row, std::array<AmigaPitch, kItChannels>& pitch) const;

    // Writes the cell's E, F and G (lowered, with `instrument` the channel's)
    // as the driver's slides in pitch units and moves the channel's pitch
    // over the row's `ticks`. Before the channel's first note the slides stay
    // as they are (the driver's linear ones).
    void lower(DriverCell& cell, int instrument, int ticks, AmigaPitch& pitch) const;

private:
    int initialSpeed_;
    std::function<double(int, int)> c5Speed_;
};
