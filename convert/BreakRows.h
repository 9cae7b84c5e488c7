#pragma once

#include <cstddef>
#include <vector>

#include "convert/PatternCells.h"
#include "convert/Song.h"

// Breaks to a row (Cxx, xx > 0), which the driver does not have: the rows
// from xx on of the pattern the break leads to (the next order the song
// plays, or its B's) become a pattern of their own at an order added behind
// the song's, the break a B to it; that order goes on as the one it was
// taken from, with a B on its last row. A pattern played at orders that
// break differently gets a copy. A row at or past the pattern's end starts
// it at row 0, as IT. `slots` by slot, after the timing is written out
// (the orders and their sources are the driver's); slots grow to `maxSlots`.
void writeOutBreakRows(std::vector<std::vector<ItRow>>& slots, std::vector<bool>& stored, ConvertedSong& song,
                       size_t maxSlots);
