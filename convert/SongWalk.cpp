#include "convert/SongWalk.h"

#include <set>
#include <utility>

#include "driver/DriverLayout.h"

PatternCommands timingCommands(const std::vector<ItRow>& rows)
{
    PatternCommands commands(rows.size());
    for (size_t row = 0; row < rows.size(); ++row) {
        for (int channel = 0; channel < kItChannels; ++channel) {
            const ItCell& cell = rows[row][static_cast<size_t>(channel)];
            if (cell.command == kItCommandA || cell.command == kItCommandB || cell.command == kItCommandC ||
                cell.command == kItCommandS || cell.command == kItCommandT)
                commands[row].push_back({static_cast<uint8_t>(channel), static_cast<uint8_t>(cell.command),
                                         cell.parameter});
        }
    }
    return commands;
}

std::vector<PatternCommands> timingCommands(const ItModule& module, const uint8_t* orders, int orderCount)
{
    std::vector<PatternCommands> patterns;
    for (int i = 0; i < orderCount; ++i) {
        const size_t slot = orders[i];
        if (slot >= kOrderSkip || slot >= module.patterns.size() || !module.patterns[slot])
            continue;
        if (slot >= patterns.size())
            patterns.resize(slot + 1);
        if (patterns[slot].empty())
            patterns[slot] = timingCommands(unpackPattern(*module.patterns[slot]));
    }
    return patterns;
}

SongWalk::SongWalk(const uint8_t* orders, int orderCount, bool stopsAtEnd,
                   const std::vector<PatternCommands>& patterns, int emptyRows)
    : orders_(orders), orderCount_(orderCount), stopsAtEnd_(stopsAtEnd), patterns_(patterns),
      empty_(static_cast<size_t>(emptyRows))
{
    startOrder(0);
}

// As the driver: skips "+++", goes back to order 0 at "---" (a song that
// stops has ended there instead; so has a list with nothing to play) and
// plays a missing or empty pattern as the empty one.
int playedOrder(const uint8_t* orders, int orderCount, int position, bool stopsAtEnd)
{
    for (int n = position, passes = stopsAtEnd ? 1 : 2;;) {
        const int value = n < orderCount ? orders[n] : kOrderEnd;
        if (value == kOrderSkip) {
            ++n;
        } else if (value == kOrderEnd) {
            if (--passes == 0)
                return -1;
            n = 0;
        } else {
            return n;
        }
    }
}

void SongWalk::startOrder(int position)
{
    order_ = playedOrder(orders_, orderCount_, position, stopsAtEnd_);
    if (order_ < 0) {
        over_ = true;
        return;
    }
    const int value = orders_[order_];
    const bool stored = static_cast<size_t>(value) < patterns_.size() && !patterns_[value].empty();
    pattern_ = stored ? &patterns_[value] : &empty_;
    row_ = 0;
    repeat_ = false;
    delayLeft_ = -1;
    startsOrder_ = true;
}

void SongWalk::next()
{
    if (over_)
        return;
    startsOrder_ = false;
    const std::vector<RowCommand>& cells = commands();
    if (delayLeft_ < 0) { // the row's first play: the first SE of the row counts
        delayLeft_ = 0;
        for (const RowCommand& c : cells) {
            if (c.command == kItCommandS && c.parameter >> 4 == kItPatternDelay) {
                delayLeft_ = c.parameter & 0x0F;
                break;
            }
        }
    }
    if (delayLeft_ > 0) {
        --delayLeft_;
        repeat_ = true;
        return;
    }
    repeat_ = false;
    delayLeft_ = -1;

    // SB0 marks the channel's loop start (an ended loop moves it behind
    // itself), SBx goes back there x times; IT keeps both from pattern to
    // pattern.
    int loopTo = -1;
    int jumpTo = -1;  // the last B's order
    bool breaks = false; // a C: without a B, the next order
    for (const RowCommand& c : cells) {
        if (c.command == kItCommandS && c.parameter >> 4 == kItPatternLoop) {
            const int times = c.parameter & 0x0F;
            int& count = loops_.count[c.channel];
            int& start = loops_.start[c.channel];
            if (times == 0) {
                start = row_;
            } else if (count == 0) {
                count = times;
                if (loopTo < 0)
                    loopTo = start;
            } else if (--count != 0) {
                if (loopTo < 0)
                    loopTo = start;
            } else {
                start = row_ + 1;
            }
        } else if (c.command == kItCommandB) {
            jumpTo = c.parameter < orderCount_ ? c.parameter : 0; // past the end: order 0
        } else if (c.command == kItCommandC) {
            breaks = true;
        }
    }
    if (jumpTo < 0 && breaks)
        jumpTo = order_ + 1; // at row 0, as the driver plays it
    const int rows = static_cast<int>(pattern_->size());
    if (loopTo >= 0 && loopTo < rows)
        row_ = loopTo;
    else if (loopTo >= 0) // a start carried from a longer pattern: this one ends
        startOrder(order_ + 1);
    else if (jumpTo >= 0)
        startOrder(jumpTo);
    else if (++row_ >= rows)
        startOrder(order_ + 1);
}

std::vector<PlayedRow> playedRows(const std::vector<ItRow>& rows, size_t limit)
{
    if (rows.empty())
        return {};
    const std::vector<PatternCommands> patterns{timingCommands(rows)};
    const uint8_t orders[] = {0, kOrderEnd};
    std::vector<PlayedRow> played;
    for (SongWalk walk(orders, 2, true, patterns, 1); !walk.over() && played.size() < limit; walk.next()) {
        if (walk.startsOrder() && !played.empty())
            break;
        played.push_back({walk.row(), walk.repeat()});
    }
    return played;
}

void forEachOrderVisit(const uint8_t* orders, int orderCount, bool stopsAtEnd,
                       const std::vector<PatternCommands>& patterns,
                       const std::function<void(int order, const std::vector<PlayedRow>& rows)>& visit)
{
    // Rows walked at most, whatever the loops do: about 19 hours at speed 1.
    constexpr size_t kMaxWalkedRows = size_t{1} << 22;
    std::set<std::pair<int, PatternLoops>> visits;
    std::vector<PlayedRow> played;
    int visiting = -1;
    auto endVisit = [&] {
        if (visiting >= 0)
            visit(visiting, played);
        played.clear();
        visiting = -1;
    };
    SongWalk walk(orders, orderCount, stopsAtEnd, patterns, patternrecord::kEmptyRows);
    for (size_t walked = 0; !walk.over() && walked < kMaxWalkedRows; ++walked, walk.next()) {
        if (walk.startsOrder()) {
            endVisit();
            if (!visits.emplace(walk.order(), walk.loops()).second)
                break;
            visiting = walk.order();
        }
        if (played.size() == kMaxVisitRows)
            break;
        played.push_back({walk.row(), walk.repeat()});
    }
    endVisit();
}
