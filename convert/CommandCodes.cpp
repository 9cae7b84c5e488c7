#include "convert/CommandCodes.h"

#include <algorithm>

#include "convert/PatternCells.h"
#include "driver/DriverLayout.h"

namespace {

constexpr int kNibble = 15;
constexpr uint8_t kFine = 0xF0;      // EFx, FFx: 4x on tick 0
constexpr uint8_t kExtraFine = 0xE0; // EEx, FEx: x on tick 0

DriverCommand code(int command, int amount)
{
    return amount ? DriverCommand{static_cast<uint8_t>(command), static_cast<uint8_t>(amount)} : DriverCommand{};
}

// Dxy, IT's cases in IT's order: x0 up and 0y down on the later ticks (F0
// and 0F on every tick), xF up and Fy down on tick 0, any other pair nothing.
DriverCommand volumeSlide(uint8_t parameter)
{
    using namespace patternrecord;
    const int x = parameter >> 4, y = parameter & kNibble;
    if (y == 0)
        return code(x == kNibble ? kVolumeUpEveryTick : kVolumeUp, x);
    if (x == 0)
        return code(y == kNibble ? kVolumeDownEveryTick : kVolumeDown, y);
    if (y == kNibble)
        return code(kFineVolumeUp, x);
    if (x == kNibble)
        return code(kFineVolumeDown, y);
    return {};
}

} // namespace

DriverCommand driverCode(const DriverCommand& command)
{
    using namespace patternrecord;
    const uint8_t p = command.parameter;
    switch (command.command) {
    case kItCommandD:
        return volumeSlide(p);
    case kItCommandE:
    case kItCommandF: {
        const bool up = command.command == kItCommandF;
        if (p >= kFine)
            return code(up ? kFinePitchUp : kFinePitchDown, (p & kNibble) * kPitchStep);
        if (p >= kExtraFine)
            return code(up ? kFinePitchUp : kFinePitchDown, p & kNibble);
        return code(command.command, p);
    }
    case kItCommandS: {
        // SCx and SDx (x = 0 acts as 1, as in IT); the others do nothing in
        // the driver.
        const int tick = std::max(p & kNibble, 1);
        if (p >> 4 == kItNoteCut)
            return code(kCutOnTick, tick);
        if (p >> 4 == kItNoteDelay)
            return code(kDelayToTick, tick);
        return {};
    }
    case kItCommandH:
    case kItCommandU:
    case kItCommandR:
    case kVibratoInWave:
    case kTremoloInWave:
        // The driver reads the depth from the high nibble, the speed from the low.
        return {command.command, static_cast<uint8_t>(p << 4 | p >> 4)};
    case kItCommandG:
        // A speed the pitch units hold slides by them; G0 (an empty memory)
        // stays, its note being the target all the same.
        return p > 0 && p * kPitchStep <= 0xFF ? code(kPortamentoUnits, p * kPitchStep) : command;
    default:
        return command;
    }
}
