#pragma once
// The commands that move the whole song along, A (speed), B (jump), C
// (break) and T (tempo), act from every tracker channel, as in the tracker.
// The driver reads the blocks of tracker channels 1-8 only (1-16 when the
// song maps eight channels or more), so a row whose song commands lie on
// other channels has them moved onto channels it reads.

#include <cstdint>
#include <vector>

#include "convert/PatternCells.h"

// A row whose song commands found no channel to go to.
struct LostSongCommands {
    int row = 0;
    int count = 0;
};

// Rewrites the rows whose song commands the driver would not play as the
// tracker does: commands on channels it does not read, or both B and C in
// one row (B names the order, wherever the C is). Such a row's commands
// become at most one B or C (the last B, else the last C), the last A and
// every T in channel order, put on channels the driver reads: unmapped
// ones first (their commands play nothing), then mapped channels without a
// command of their own. True when a row changed; rows without room for all
// their commands go into `lost` (T first, then A, the jump last).
bool placeSongCommands(std::vector<ItRow>& rows, int channelCount, std::vector<LostSongCommands>& lost);

// True when a cell sets or slides a channel or the global volume (M, N, V,
// W).
bool changesVolumes(const std::vector<ItRow>& rows);

// The tracker channels the module mutes (bit n: channel n, from 0): they
// sound nothing, but their commands on the whole song act, as in the tracker.
uint64_t mutedChannels(const ItModule& module);

// The tracker channels that sound nothing in the NSF: those the module
// mutes and those past the first `channelCount`, which the song maps to no
// sound source.
uint64_t silentChannels(const ItModule& module, int channelCount);

// Empties the cells of the `silent` channels but for their commands on the
// whole song, so the driver reads and runs nothing of them that plays
// nothing. True when a row changed.
bool silenceChannels(std::vector<ItRow>& rows, uint64_t silent);
