#pragma once
// How long each song plays, worked out from its orders and row streams the
// way the driver plays them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/Song.h"

// Length of one play call, as the NSF header asks players to call it.
inline constexpr int32_t kFrameMicroseconds = 16667;

// The longest stretch of a song searched for its loop point: one hour.
inline constexpr int32_t kLongestTimedFrames = 60 * 60 * 60;

// Plays the song through, tick by tick, on the driver's tick clock: rows at
// the current speed, A, T (set and slides), B, C and S6x as the driver plays
// them, along the walk of convert/SongWalk.h (the pattern loops and delays
// are written out in the song's patterns). The song loops at the first row
// it starts again with the same speed and tempo (as the row sets them); it
// ends where a song that stops reaches the end of its order list.
SongTime timeSong(const ConvertedSong& song);

// The order and row a play call plays (the row of its last tick).
struct RowPosition {
    int order = 0;
    int row = 0;
};

// For each play call of the song's time (SongTime::frames), in order.
std::vector<RowPosition> rowPositions(const ConvertedSong& song);

// Milliseconds of that many play calls, rounded.
int32_t frameMilliseconds(int32_t frames);

// Minutes, seconds and tenths: "1:23.4".
std::string formatDuration(int32_t milliseconds);

// The line that tells the composer how song `number` (from 1) plays:
// `song 2 "title": 1:23.4, loops to order 3`, or `..., ends`.
std::string songSummary(size_t number, const ConvertedSong& song);
