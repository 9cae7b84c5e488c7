// Breaks to a row (Cxx, xx > 0) written out for the driver, whose C always
// starts the next order at its first row: the rows from xx on of the
// pattern the break leads to become a pattern of their own, at an order
// added behind the song's, and the C becomes a B to that order.

#include "convert/BreakRows.h"

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <tuple>

#include "convert/PatternCells.h"
#include "convert/SongWalk.h"
#include "driver/DriverLayout.h"

namespace {

// An entry of the order list, with the order it follows the song from: an
// added entry goes on as the order whose rows it plays.
struct Entry {
    int position;
    int playsAs;
};

} // namespace

void writeOutBreakRows(std::vector<std::vector<ItRow>>& slots, std::vector<bool>& stored, ConvertedSong& song,
                       size_t maxSlots)
{
    const int end = song.orderCount - 1; // the end marker
    const std::vector<std::vector<ItRow>> base = slots;
    const std::vector<uint8_t> songOrders(song.orders.begin(), song.orders.begin() + end);
    std::vector<uint8_t> orders = songOrders; // grows by the added entries; their slots may become copies
    std::vector<OrderSource> sources = song.orderSources;
    const OrderSource endSource = sources.empty() ? OrderSource{end, {}} : sources[static_cast<size_t>(end)];
    sources.resize(static_cast<size_t>(end));
    if (song.orderSources.empty())
        for (int i = 0; i < end; ++i)
            sources[static_cast<size_t>(i)] = {i, {}};

    auto playedFrom = [&](int position) { return playedOrder(songOrders.data(), end, position, song.stopsAtEnd); };
    auto rowsOf = [&](size_t slot) {
        return slot < base.size() && stored[slot] ? base[slot]
                                                  : std::vector<ItRow>(static_cast<size_t>(patternrecord::kEmptyRows));
    };

    constexpr int kToEnd = -2; // a B to the end marker, placed once the orders are known
    std::map<std::pair<int, int>, int> tails; // (order, first row) -> the added entry
    std::vector<std::vector<size_t>> slotVersions(slots.size());
    std::set<std::tuple<size_t, size_t, size_t>> written; // (slot, row, channel) of the Bs put in
    std::vector<std::tuple<size_t, size_t, size_t>> toEnd;
    std::deque<Entry> work;
    for (int i = 0; i < end; ++i)
        work.push_back({i, i});

    // The entry a break to `row` of `order` goes to: the order itself for
    // row 0 or a row past its pattern's end, as IT.
    auto breakTo = [&](int order, int trackerRow) -> int {
        const OrderSource& source = sources[static_cast<size_t>(order)];
        int row = trackerRow;
        if (!source.rows.empty()) {
            auto found = std::find(source.rows.begin(), source.rows.end(), trackerRow);
            row = found == source.rows.end() ? 0 : static_cast<int>(found - source.rows.begin());
        }
        std::vector<ItRow> rows = rowsOf(songOrders[static_cast<size_t>(order)]);
        if (row <= 0 || static_cast<size_t>(row) >= rows.size())
            return order;
        if (auto known = tails.find({order, row}); known != tails.end())
            return known->second;
        if (orders.size() + 1 >= moduleinfo::kMaxEntries || slots.size() >= maxSlots)
            return order; // no room: from the first row
        const int position = static_cast<int>(orders.size());
        tails[{order, row}] = position;
        rows.erase(rows.begin(), rows.begin() + row);
        OrderSource tail{source.order, {}};
        for (size_t r = static_cast<size_t>(row); r < rows.size() + static_cast<size_t>(row); ++r)
            tail.rows.push_back(r < source.rows.size() ? source.rows[r] : static_cast<int>(r));
        sources.push_back(std::move(tail));
        orders.push_back(static_cast<uint8_t>(slots.size()));
        slots.push_back(std::move(rows));
        stored.push_back(true);
        slotVersions.emplace_back();
        work.push_back({position, order});
        return position;
    };

    while (!work.empty()) {
        const Entry entry = work.front();
        work.pop_front();
        const size_t slot = orders[static_cast<size_t>(entry.position)];
        if (slot >= slots.size() || !stored[slot])
            continue;
        const bool added = entry.position >= end;
        // Past the song's last order come the added ones: the song goes on
        // from it by a B, as from an added order.
        bool last = true;
        for (int n = entry.position + 1; n < end && last; ++n)
            last = songOrders[static_cast<size_t>(n)] == kOrderSkip || songOrders[static_cast<size_t>(n)] == kOrderEnd;
        const bool byJump = added || last;
        std::vector<ItRow> rows = added ? slots[slot] : base[slot];
        std::vector<std::tuple<size_t, size_t>> mine; // (row, channel) of the Bs put in
        for (size_t r = 0; r < rows.size(); ++r) {
            ItRow& row = rows[r];
            int jump = -1, breakRow = -1;
            for (const ItCell& c : row) {
                if (c.command == kItCommandB)
                    jump = c.parameter;
                if (c.command == kItCommandC)
                    breakRow = c.parameter;
            }
            const bool lastRow = r + 1 == rows.size();
            if (breakRow < 0 && !(byJump && lastRow && jump < 0))
                continue;
            if (breakRow <= 0 && !byJump)
                continue; // C00: the driver's own break
            // B's order wins, the row from C.
            const int order = jump >= 0 ? playedFrom(jump) : playedFrom(entry.playsAs + 1);
            const int target = order < 0 ? kToEnd : breakRow > 0 ? breakTo(order, breakRow) : order;
            bool set = false;
            for (size_t c = 0; c < row.size(); ++c) {
                ItCell& cell = row[c];
                if (cell.command == kItCommandB || cell.command == kItCommandC) {
                    cell.command = kItCommandB;
                    cell.parameter = static_cast<uint8_t>(std::max(target, 0));
                    mine.push_back({r, c});
                    set = true;
                }
            }
            for (size_t c = 0; c < row.size() && !set; ++c) {
                if (row[c].command < 0 || row[c].command == 0) {
                    row[c].command = kItCommandB;
                    row[c].parameter = static_cast<uint8_t>(std::max(target, 0));
                    mine.push_back({r, c});
                    set = true;
                }
            }
            if (target == kToEnd)
                for (auto [mr, mc] : mine)
                    if (mr == r)
                        toEnd.push_back({slot, mr, mc});
        }
        if (!added && rows == base[slot])
            continue;
        // A pattern played at two orders that break differently: a copy.
        size_t use = slot;
        if (!added) {
            std::vector<size_t>& known = slotVersions[slot];
            auto same = std::find_if(known.begin(), known.end(), [&](size_t v) { return slots[v] == rows; });
            if (same != known.end()) {
                use = *same;
            } else if (known.empty() || slots.size() < maxSlots) {
                use = known.empty() ? slot : slots.size();
                if (use == slots.size()) {
                    slots.emplace_back();
                    stored.push_back(true);
                    slotVersions.emplace_back();
                }
                slots[use] = rows;
                known.push_back(use);
            } else {
                use = known.front();
            }
        } else {
            slots[slot] = rows;
        }
        for (auto [r, c] : mine) {
            written.insert({use, r, c});
            for (auto& e : toEnd)
                if (e == std::tuple{slot, r, c})
                    std::get<0>(e) = use;
        }
        orders[static_cast<size_t>(entry.position)] = static_cast<uint8_t>(use);
    }
    if (tails.empty()) { // every break starts its order at row 0: the driver's own
        slots = base;
        stored.resize(base.size());
        return;
    }

    // The jumps past the song's orders stay past them.
    const int newEnd = static_cast<int>(orders.size());
    const int shift = newEnd - end;
    for (size_t s = 0; s < slots.size(); ++s)
        for (size_t r = 0; r < slots[s].size(); ++r)
            for (size_t c = 0; c < slots[s][r].size(); ++c) {
                ItCell& cell = slots[s][r][c];
                if (cell.command == kItCommandB && cell.parameter >= end && !written.count({s, r, c}))
                    cell.parameter = static_cast<uint8_t>(std::min(cell.parameter + shift, 255));
            }
    for (auto [s, r, c] : toEnd)
        slots[s][r][c].parameter = static_cast<uint8_t>(newEnd);
    orders.push_back(kOrderEnd);
    std::copy(orders.begin(), orders.end(), song.orders.begin());
    song.orderCount = static_cast<uint8_t>(orders.size());
    sources.push_back(endSource);
    song.orderSources = std::move(sources);
}
