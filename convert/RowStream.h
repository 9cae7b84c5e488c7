#pragma once
// Reading a pattern's row stream back (its layout: patternrecord in
// driver/DriverLayout.h). A block mask's low nibble says which values
// follow, its high nibble which of them the row plays; a value played but
// not given repeats the channel's last one.

#include <cstddef>
#include <cstdint>

#include "convert/SongSet.h"

// A block mask's events: the values the row plays (its high nibble).
inline constexpr uint8_t playsValue(uint8_t value)
{
    return static_cast<uint8_t>(value << patternrecord::kEventShift);
}

struct RowBlock {
    int channel = 0;
    uint8_t mask = 0;
    // Valid where the mask's low nibble has the value's bit.
    uint8_t note = 0;
    uint8_t instrument = 0;
    uint8_t volume = 0;
    uint8_t command = 0;
    uint8_t parameter = 0;
    size_t commandPosition = 0; // of the command byte in the stream; the parameter follows it
};

// Calls visit(row, block) for every block of the pattern, row by row and
// channel by channel; a stream that ends early ends the walk.
template <typename Visit>
void forEachBlock(const DriverPattern& pattern, int channelCount, Visit visit)
{
    using namespace patternrecord;
    const auto& s = pattern.stream;
    size_t p = 0;
    auto next = [&]() -> uint8_t { return p < s.size() ? s[p++] : 0; };
    const int groups = groupCount(channelCount);
    for (int row = 0; row < pattern.rows && p < s.size(); ++row) {
        for (int g = 0; g < groups; ++g) {
            const uint8_t rowMask = next();
            for (int bit = 0; bit < kChannelsPerGroup; ++bit) {
                if (!(rowMask & (1 << bit)))
                    continue;
                RowBlock block;
                block.channel = g * kChannelsPerGroup + bit;
                block.mask = next();
                if (block.mask & kNote)
                    block.note = next();
                if (block.mask & kInstrument)
                    block.instrument = next();
                if (block.mask & kVolume)
                    block.volume = next();
                if (block.mask & kCommand) {
                    block.commandPosition = p;
                    block.command = next();
                    block.parameter = next();
                }
                visit(row, block);
            }
        }
    }
}
