#pragma once
// Reading a pattern's row stream back: per row one channel mask (a second
// one for channels 8..15 when the song maps eight channels or more), then
// for each set bit the channel's block. A block starts with its mask: the
// low nibble says which values follow (note, instrument, volume, command
// with its parameter), the high nibble which of them the row plays; a value
// played but not given repeats the channel's last one.

#include <cstddef>
#include <cstdint>

#include "convert/SongSet.h"

// Bits of a block mask.
enum BlockBit : uint8_t {
    kBlockNote = 0x01,
    kBlockInstrument = 0x02,
    kBlockVolume = 0x04,
    kBlockCommand = 0x08,
    kPlaysNote = 0x10,
    kPlaysInstrument = 0x20,
    kPlaysVolume = 0x40,
    kPlaysCommand = 0x80,
};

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
    const auto& s = pattern.stream;
    size_t p = 0;
    auto next = [&]() -> uint8_t { return p < s.size() ? s[p++] : 0; };
    const int groups = channelCount >= 8 ? 2 : 1;
    for (int row = 0; row < pattern.rows && p < s.size(); ++row) {
        for (int g = 0; g < groups; ++g) {
            const uint8_t rowMask = next();
            for (int bit = 0; bit < 8; ++bit) {
                if (!(rowMask & (1 << bit)))
                    continue;
                RowBlock block;
                block.channel = g * 8 + bit;
                block.mask = next();
                if (block.mask & kBlockNote)
                    block.note = next();
                if (block.mask & kBlockInstrument)
                    block.instrument = next();
                if (block.mask & kBlockVolume)
                    block.volume = next();
                if (block.mask & kBlockCommand) {
                    block.commandPosition = p;
                    block.command = next();
                    block.parameter = next();
                }
                visit(row, block);
            }
        }
    }
}
