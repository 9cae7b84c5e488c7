#pragma once
// The walk through a song in the order it plays: order by order as the
// order list and the jumps (B, C) lead, row by row with the pattern loops
// (SBx) and pattern delays (SEx) as Impulse Tracker plays them. The
// conversion follows it to write the loops and delays out, and the song
// timing to find the song's length and loop point.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "convert/PatternCells.h"

// Each channel's pattern loop as Impulse Tracker keeps it: the row SBx goes
// back to and the passes still to go. IT does not reset them when a new
// pattern starts, so they carry from one pattern to the next.
struct PatternLoops {
    std::array<int, kItChannels> start{};
    std::array<int, kItChannels> count{};

    auto operator<=>(const PatternLoops&) const = default;
};

// One command of a row that moves the song along (A, B, C, S or T), with
// the channel (from 0) it is on.
struct RowCommand {
    uint8_t channel;
    uint8_t command;
    uint8_t parameter;
};

// Per row of a pattern, its commands in channel order.
using PatternCommands = std::vector<std::vector<RowCommand>>;

// The commands of the IT rows that move the song along.
PatternCommands timingCommands(const std::vector<ItRow>& rows);

// The same for the pattern slots the orders name (none for the other slots
// and for empty ones): only those are walked, whatever the module holds.
std::vector<PatternCommands> timingCommands(const ItModule& module, const uint8_t* orders, int orderCount);

// The order the song plays from `position` on: "+++" skipped, at the end of
// the `orderCount` orders (or at "---") order 0 again, or -1 for a song that
// stops there (or has no order to play).
int playedOrder(const uint8_t* orders, int orderCount, int position, bool stopsAtEnd);

class SongWalk {
public:
    // `orders` as the driver reads them ("+++" skipped, "---" the end);
    // `patterns` by slot, a slot past them (or one without rows) being an
    // empty pattern of `emptyRows` rows (1 or more). A song that stops ends at the end of its orders, one
    // that loops goes on at order 0 (the walk then never ends by itself).
    SongWalk(const uint8_t* orders, int orderCount, bool stopsAtEnd, const std::vector<PatternCommands>& patterns,
             int emptyRows);

    // True when the song has ended: the rest of the state means nothing.
    bool over() const { return over_; }

    // The row that plays now: its order, its row in the pattern, and whether
    // it is a repetition of a delayed row (SEx), which starts no new note.
    int order() const { return order_; }
    int row() const { return row_; }
    bool repeat() const { return repeat_; }
    // True on the first row of every visit of an order.
    bool startsOrder() const { return startsOrder_; }
    // The row's commands.
    const std::vector<RowCommand>& commands() const { return (*pattern_)[static_cast<size_t>(row_)]; }
    // The pattern loops as the row starts.
    const PatternLoops& loops() const { return loops_; }

    // On to the row that plays next: the row's repetitions first, then its
    // loops (the first channel's going back wins; a loop goes before a jump
    // on its row), then the row's jump (the last B's order; a C alone, the
    // next order), then the next row, and after the last row the next order.
    void next();

private:
    void startOrder(int position);

    const uint8_t* orders_;
    int orderCount_;
    bool stopsAtEnd_;
    const std::vector<PatternCommands>& patterns_;
    PatternCommands empty_;
    const PatternCommands* pattern_ = &empty_;
    int order_ = 0;
    int row_ = 0;
    bool repeat_ = false;
    bool startsOrder_ = true;
    int delayLeft_ = -1; // repetitions of the row still to play; -1 before its first
    bool over_ = false;
    PatternLoops loops_;
};

// The rows of one pattern as a song that plays it first plays them, until
// the pattern ends (a jump, a break or its last row) or `limit` rows.
std::vector<PlayedRow> playedRows(const std::vector<ItRow>& rows, size_t limit);

// Rows of one visit of an order followed at most.
inline constexpr size_t kMaxVisitRows = 65536;

// Calls visit(order, rows) for every visit of an order, in the order the
// song plays them, with the rows the visit plays (at most kMaxVisitRows:
// the walk ends there), until the song comes back to an order with the loop
// state of an earlier visit there (from then on it plays as before) or ends.
// The arguments are the walk's.
void forEachOrderVisit(const uint8_t* orders, int orderCount, bool stopsAtEnd,
                       const std::vector<PatternCommands>& patterns,
                       const std::function<void(int order, const std::vector<PlayedRow>& rows)>& visit);
