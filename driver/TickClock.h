#pragma once
// The driver's tick clock. Every play call adds kTickClockPerFrame to the
// clock and first runs one tick after another while the clock is not
// negative, each tick taking tickStep(tempo) off it: 2 x tempo / 5 ticks a
// second at 60 play calls a second. The driver's tick step table is made
// from tickStep for the tempi kLowestTempo..255.

inline constexpr int kTickClockPerFrame = 4096;
inline constexpr int kLowestTempo = 32;

// round(614400 / tempo), tempo 1 and above.
constexpr int tickStep(int tempo)
{
    return (2 * 614400 + tempo) / (2 * tempo);
}
