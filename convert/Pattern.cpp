#include "convert/SongSet.h"

#include <algorithm>
#include <optional>

#include "convert/CommandCodes.h"
#include "convert/EffectMemory.h"
#include "convert/PatternCells.h"
#include "convert/RowStream.h"

namespace {

// The values a channel's last block left in the driver, within the
// pattern: a value the same as the last is played again without its bytes.
struct LastValues {
    std::optional<uint8_t> note, instrument, volume;
    std::optional<std::array<DriverCommand, 2>> commands;
};

template <typename T>
bool give(std::optional<T>& last, const T& value)
{
    const bool changed = last != value;
    last = value;
    return changed;
}

} // namespace

DriverPattern convertPattern(const std::vector<DriverRow>& rows, int channelCount)
{
    using namespace patternrecord;
    DriverPattern result;
    // Longer patterns are played in pieces (writeOutTiming); one the song
    // never plays keeps its first rows.
    result.rows = static_cast<uint8_t>(std::min<size_t>(rows.size(), kMaxRows));
    RowStreamWriter writer(channelCount);
    std::array<LastValues, kMaxChannels> last;
    int highest = 0;
    for (int r = 0; r < result.rows; ++r) {
        for (int channel = 0; channel < kItChannels; ++channel) {
            const DriverCell& cell = rows[static_cast<size_t>(r)][static_cast<size_t>(channel)];
            // In the driver's codes; commands the driver has not, it plays as none.
            std::array<DriverCommand, 2> commands{};
            size_t n = 0;
            for (const DriverCommand& c : cell.commands)
                if (const DriverCommand d = driverCode(c); patternrecord::playsCommand(d.command))
                    commands[n++] = d;
            if (cell.note < 0 && cell.instrument < 0 && cell.volume < 0 && n == 0)
                continue;
            // Channels past the driver's count towards channelsUsed only.
            highest = std::max(highest, channel + 1);
            if (channel >= kMaxChannels)
                continue;
            LastValues& l = last[static_cast<size_t>(channel)];
            StreamBlock block{.channel = channel};
            uint8_t played = 0, given = 0;
            if (cell.note >= 0) {
                // A note under a tone portamento is its target: given, not
                // played (the note does not start).
                block.note = static_cast<uint8_t>(cell.note);
                const bool target = cell.note < kNoteFade && (commands[0].command == kItCommandG ||
                                                               commands[0].command == patternrecord::kPortamentoUnits);
                played |= target ? 0 : kNote;
                given |= give(l.note, block.note) ? kNote : 0;
            }
            if (cell.instrument >= 0) {
                block.instrument = static_cast<uint8_t>(cell.instrument - 1);
                played |= kInstrument;
                given |= give(l.instrument, block.instrument) ? kInstrument : 0;
            }
            if (cell.volume >= 0) {
                block.volume = static_cast<uint8_t>(cell.volume);
                played |= kVolume;
                given |= give(l.volume, block.volume) ? kVolume : 0;
            }
            if (n > 0) {
                block.command = commands[0].command;
                block.parameter = commands[0].parameter;
                block.command2 = commands[1].command;
                block.parameter2 = commands[1].parameter;
                played |= kCommand;
                given |= give(l.commands, commands) ? kCommand : 0;
            }
            // A note that starts with all four values and a volume column
            // volume plays the column's volume, not the instrument's: such a
            // block gives all its values, and the driver reads it without
            // testing its mask.
            if (played == kFullBlock && block.note < kNoteFade && block.volume <= kVolumeSetLast) {
                played = kReadyBlock >> kEventShift;
                given = kFullBlock;
            }
            block.mask = static_cast<uint8_t>(given | eventsOf(played));
            writer.add(block);
        }
        writer.endRow();
    }
    result.stream = std::move(writer.stream());
    result.channelsUsed = static_cast<uint8_t>(std::min(highest, channelCount));
    return result;
}

DriverPattern convertPattern(const ItPattern& pattern, int channelCount)
{
    return convertPattern(lowerRows(unpackPattern(pattern), false), channelCount);
}
