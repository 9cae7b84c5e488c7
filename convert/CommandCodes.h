#pragma once
// The codes the driver plays the lowered commands as. Where a command's
// parameter chooses the ticks it acts on or how it steps (D's slides, E's
// and F's fine slides, G's speed, S's kind), the conversion writes the
// driver's code of that case with the amount as its parameter, so the
// driver tests nothing at play time; the vibratos and the tremolo get their
// nibbles in the order the driver reads them.

#include "convert/EffectMemory.h"

// `command` as the driver plays it; command 0 where it does nothing.
DriverCommand driverCode(const DriverCommand& command);
