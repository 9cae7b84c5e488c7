/*
 * Prepares unpacked rows so that commands steering the whole song reach channels the driver reads,
 * and empties channels that sound nothing. convertSong first silences the muted and unmapped
 * channels, then checks for volume commands, and only then moves the song commands. That order
 * matters, since the placement overwrites the command column of unmapped channels without looking
 * at what is there.
 */
#include "convert/SongCommands.h"

#include <algorithm>

#include "driver/DriverLayout.h"
#include "module/ItLayout.h"

bool placeSongCommands(std::vector<ItRow>& rows, int channelCount, std::vector<LostSongCommands>& lost)
{
    const int read = patternrecord::groupCount(channelCount) * patternrecord::kChannelsPerGroup;
    const int mapped = std::clamp(channelCount, 0, read);
    bool changed = false;
    for (size_t r = 0; r < rows.size(); ++r) {
        ItRow& row = rows[r];
        bool outside = false, hasB = false, hasC = false;
        for (int channel = 0; channel < kItChannels; ++channel) {
            const ItCell& cell = row[static_cast<size_t>(channel)];
            if (!cell.movesSong())
                continue;
            outside = outside || channel >= read;
            hasB = hasB || cell.command == kItCommandB;
            hasC = hasC || cell.command == kItCommandC;
        }
        if (!outside && !(hasB && hasC))
            continue;

        // In the order they go onto the channels: the tempo commands in
        // channel order (slides add up), the speed, the jump.
        std::vector<ItCell> commands;
        ItCell speed, jumpB, jumpC;
        for (ItCell& cell : row) {
            if (!cell.movesSong())
                continue;
            if (cell.command == kItCommandT)
                commands.push_back(cell);
            else
                (cell.command == kItCommandA ? speed : cell.command == kItCommandB ? jumpB : jumpC) = cell;
            // Only the command column is cleared, so the rest of the cell stays, and a mapped
            // channel that gave up its command counts as free below.
            cell.command = -1;
            cell.parameter = 0;
        }
        if (speed.command >= 0)
            commands.push_back(speed);
        if (jumpB.command >= 0 || jumpC.command >= 0)
            commands.push_back(jumpB.command >= 0 ? jumpB : jumpC);

        // With 5 mapped channels of 8 read, the list starts 5, 6, 7 and goes on from 4 down to 0
        // where no command stands.
        std::vector<int> free;
        for (int channel = mapped; channel < read; ++channel)
            free.push_back(channel);
        for (int channel = mapped - 1; channel >= 0; --channel)
            if (row[static_cast<size_t>(channel)].command < 0)
                free.push_back(channel);
        const size_t placed = std::min(free.size(), commands.size());
        if (placed < commands.size()) {
            lost.push_back({static_cast<int>(r), static_cast<int>(commands.size() - placed)});
            // Cutting from the front gives up tempo commands first: T, T, T, A, B with room for 3
            // leaves T, A, B and reports 2 lost.
            commands.erase(commands.begin(), commands.end() - static_cast<std::ptrdiff_t>(placed));
        }
        free.resize(placed);
        // The channels are chosen by now; sorting them keeps the commands' own order from left to
        // right, the jump last.
        std::sort(free.begin(), free.end());
        for (size_t i = 0; i < placed; ++i) {
            ItCell& cell = row[static_cast<size_t>(free[i])];
            cell.command = commands[i].command;
            cell.parameter = commands[i].parameter;
        }
        changed = true;
    }
    return changed;
}

bool changesVolumes(const std::vector<ItRow>& rows)
{
    return std::any_of(rows.begin(), rows.end(), [](const ItRow& row) {
        return std::any_of(row.begin(), row.end(), [](const ItCell& c) {
            return c.command == kItCommandM || c.command == kItCommandN || c.command == kItCommandV ||
                   c.command == kItCommandW;
        });
    });
}

uint64_t mutedChannels(const ItModule& module)
{
    // The 64-bit one is needed for channels from 32 up, where shifting a plain int is undefined.
    uint64_t muted = 0;
    for (int channel = 0; channel < kItChannels; ++channel)
        if (module.channelPan[static_cast<size_t>(channel)] & itfile::kChannelMuted)
            muted |= uint64_t{1} << channel;
    return muted;
}

uint64_t silentChannels(const ItModule& module, int channelCount)
{
    // A shift by 64 is undefined, hence the separate case. With 5 channels the mask is 0x1F, and
    // channels 5 and up come out silent.
    const uint64_t mapped = channelCount >= kItChannels ? ~uint64_t{0} : (uint64_t{1} << std::max(channelCount, 0)) - 1;
    return mutedChannels(module) | ~mapped;
}

bool silenceChannels(std::vector<ItRow>& rows, uint64_t silent)
{
    bool changed = false;
    for (ItRow& row : rows) {
        for (int channel = 0; channel < kItChannels; ++channel) {
            ItCell& cell = row[static_cast<size_t>(channel)];
            if (!(silent >> channel & 1) || cell.empty())
                continue;
            // The command is copied aside because the reset below wipes the whole cell.
            const ItCell kept = cell.actsOnTheSong() ? cell : ItCell{};
            cell = ItCell{};
            cell.command = kept.command;
            cell.parameter = kept.parameter;
            changed = true;
        }
    }
    return changed;
}
