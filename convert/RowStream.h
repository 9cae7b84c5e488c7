#pragma once
// The driver's pattern row stream (patternrecord in driver/DriverLayout.h),
// written and read here only: per row one channel mask per group of eight
// channels (one other than 0 followed by the group's later mask) and, for
// each bit set, the channel's block: its mask, then the values the mask gives.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "convert/PatternCells.h"
#include "driver/DriverLayout.h"

// One channel's block in a row.
struct StreamBlock {
    int channel = 0;
    uint8_t mask = 0; // low nibble: the values given; high nibble: the values the row plays
    uint8_t note = 0;
    uint8_t instrument = 0;
    uint8_t volume = 0;
    uint8_t command = 0;
    uint8_t parameter = 0;
    uint8_t command2 = 0; // 0: none; given with the command
    uint8_t parameter2 = 0;
    size_t commandPosition = 0; // read: of the command byte in the stream; the parameter follows it
    size_t command2Position = 0;
    bool later = false; // read: its bit is set in the later mask
};

// The high-nibble bits of a block mask that say the row plays these values
// (patternrecord::kNote ...).
constexpr uint8_t eventsOf(uint8_t values) { return static_cast<uint8_t>(values << patternrecord::kEventShift); }

// The mask of a block that gives these values and plays them.
constexpr uint8_t playedMask(uint8_t values) { return static_cast<uint8_t>(values | eventsOf(values)); }

// Commands that act on a row's first tick only and leave the working pitch
// and volume at the channel's own: speed, jumps, tempo set, channel and
// global volume set, the fine volume and pitch slides, the wave choices
// (the S commands reach the driver as the note cut and delay only, which
// act on the later ticks).
constexpr bool firstTickOnly(uint8_t command, uint8_t parameter)
{
    using namespace patternrecord;
    switch (command) {
    case kItCommandA: case kItCommandB: case kItCommandC: case kItCommandM: case kItCommandV:
    case kFineVolumeUp: case kFineVolumeDown: case kFinePitchDown: case kFinePitchUp:
    case kVibratoWave: case kTremoloWave:
        return true;
    case kItCommandT:
        return parameter >= kItTempoSet;
    default:
        return false;
    }
}

// Whether the block does anything on the row's later ticks: a command that
// acts then, or a volume column slide of the later ticks (the others act on
// the first tick; its output then holds for the row).
constexpr bool runsLater(const StreamBlock& block)
{
    using namespace patternrecord;
    const bool commands = (block.mask & eventsOf(kCommand)) &&
                          !(firstTickOnly(block.command, block.parameter) &&
                            (!block.command2 || firstTickOnly(block.command2, block.parameter2)));
    return commands || ((block.mask & eventsOf(kVolume)) && block.volume >= kLaterVolumeSlides);
}

// Writes rows of blocks; the blocks of a row go in channel order.
class RowStreamWriter {
public:
    explicit RowStreamWriter(int channelCount);

    // Adds the block to the current row (a channel past the driver's is left out).
    void add(const StreamBlock& block);
    // Ends the current row: its masks and blocks go into the stream.
    void endRow();

    std::vector<uint8_t>& stream() { return stream_; }

private:
    int groups_;
    uint8_t masks_[2] = {0, 0};
    uint8_t later_[2] = {0, 0};
    std::vector<uint8_t> blocks_[2];
    std::vector<uint8_t> stream_;
};

// Calls visit(row, block) for every block of the first `rows` rows of the
// stream, row by row and channel by channel; a stream that ends early ends
// the walk (values past its end read as 0). True when the rows took the
// stream's bytes exactly, none missing and none left.
template <typename Visit>
bool forEachBlock(const std::vector<uint8_t>& s, int rows, int channelCount, Visit visit)
{
    using namespace patternrecord;
    size_t p = 0;
    bool missing = false;
    auto next = [&]() -> uint8_t {
        missing |= p == s.size();
        return p < s.size() ? s[p++] : 0;
    };
    int row = 0;
    for (; row < rows && p < s.size(); ++row) {
        for (int g = 0; g < groupCount(channelCount); ++g) {
            const uint8_t rowMask = next();
            const uint8_t laterMask = rowMask ? next() : 0;
            for (int bit = 0; bit < kChannelsPerGroup; ++bit) {
                if (!(rowMask & (1 << bit)))
                    continue;
                StreamBlock block;
                block.channel = g * kChannelsPerGroup + bit;
                block.later = laterMask & (1 << bit);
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
                    if (block.command & kSecondCommand) {
                        block.command &= static_cast<uint8_t>(~kSecondCommand);
                        block.command2Position = p;
                        block.command2 = next();
                        block.parameter2 = next();
                    }
                }
                visit(row, block);
            }
        }
    }
    return row == rows && p == s.size() && !missing;
}
