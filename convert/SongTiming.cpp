// The song edited for the driver: pattern loops and delays written out as
// the tracker plays them, and the silent ending of a song that stops.

#include "convert/SongSet.h"

#include <algorithm>

#include "convert/PatternCells.h"
#include "convert/RowStream.h"
#include "convert/SongWalk.h"
#include "io/Console.h"

namespace {

// Rows the driver plays in one pattern; entries of the order list, its end
// marker included.
constexpr size_t kMaxDriverRows = patternrecord::kMaxRows;
constexpr size_t kMaxOrders = moduleinfo::kMaxEntries;
constexpr size_t kMaxSlots = moduleinfo::kMaxEntries;

// The silent ending is one tick long (speed A01, one row): the driver stops
// at the end of that tick, and the play call's output writes the cuts.
constexpr uint8_t kSilentEndTicks = 1;

// One way a pattern plays, and the slots of its pieces.
struct Way {
    std::vector<PlayedRow> played;
    std::vector<size_t> slots;
    bool cut = false; // played cut somewhere, and said so
};

bool samePlay(const std::vector<PlayedRow>& a, const std::vector<PlayedRow>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const PlayedRow& x, const PlayedRow& y) { return x.row == y.row && x.repeat == y.repeat; });
}

// Points every B command of the patterns at the orders' new positions.
void moveJumps(const ItModule& module, std::vector<std::optional<ItPattern>>& timed, const std::vector<size_t>& newIndex)
{
    for (size_t slot = 0; slot < timed.size(); ++slot) {
        const ItPattern* pattern = timed[slot] ? &*timed[slot]
                                   : slot < module.patterns.size() ? module.patterns[slot].get()
                                                                    : nullptr;
        if (!pattern)
            continue;
        std::vector<ItRow> rows = unpackPattern(*pattern);
        bool moved = false;
        for (ItRow& row : rows) {
            for (ItCell& cell : row) {
                if (cell.command != kItCommandB)
                    continue;
                // An order past the end of the list was order 0, and stays it
                // in the longer list.
                const size_t target = cell.parameter < newIndex.size() ? newIndex[cell.parameter] : 0;
                if (target != cell.parameter) {
                    cell.parameter = static_cast<uint8_t>(target);
                    moved = true;
                }
            }
        }
        if (moved)
            timed[slot] = packPattern(rows);
    }
}

// How each order plays the first time the song reaches it, in the order the
// song plays (the loop state carries from order to order, jumps included);
// nothing for an order the song never reaches. The song may come back to an
// order with another loop state (as it loops, mostly): the order keeps its
// first way, which is the one a single pass through the song plays.
std::vector<std::optional<std::vector<PlayedRow>>> firstWays(const ItModule& module, const ConvertedSong& song)
{
    std::vector<std::optional<std::vector<PlayedRow>>> ways(song.orderCount);
    forEachOrderVisit(song.orders.data(), song.orderCount, song.stopsAtEnd,
                      timingCommands(module, song.orders.data(), song.orderCount),
                      [&](int order, const std::vector<PlayedRow>& rows) {
                          if (!ways[static_cast<size_t>(order)])
                              ways[static_cast<size_t>(order)] = rows;
                      });
    return ways;
}

} // namespace

std::vector<std::optional<ItPattern>> writeOutTiming(const ItModule& module, ConvertedSong& song, size_t& slotCount,
                                                     MessageLog& log)
{
    const std::vector<std::optional<std::vector<PlayedRow>>> firstWay = firstWays(module, song);
    std::vector<std::optional<ItPattern>> timed(slotCount);
    std::vector<std::vector<Way>> ways(module.patterns.size()); // per module pattern
    std::vector<uint8_t> orders;                                 // the new order list
    std::vector<size_t> newIndex(song.orderCount);               // old order position -> new
    std::vector<OrderSource> sources;                            // new order position -> old
    for (int i = 0; i < song.orderCount; ++i) {
        newIndex[i] = orders.size();
        const size_t number = song.orders[i];
        const ItPattern* pattern =
            number < kOrderSkip && number < module.patterns.size() ? module.patterns[number].get() : nullptr;
        const std::vector<ItRow> rows = pattern && firstWay[i] ? unpackPattern(*pattern) : std::vector<ItRow>{};
        if (!pattern || !firstWay[i] || (!hasLoopsOrDelays(rows) && rows.size() <= kMaxDriverRows)) {
            orders.push_back(song.orders[i]);
            sources.push_back({i, {}});
            continue;
        }

        std::vector<PlayedRow> played = *firstWay[i];
        std::vector<Way>& known = ways[number];
        if (known.empty() && pattern->rows > kItMaxRows)
            log.report(Message::PatternTooLong, static_cast<int>(number), static_cast<int>(pattern->rows), kItMaxRows);
        // The orders after this one must still fit: at least 1 is free, this
        // order's own entry, as every order before took no more than it left.
        const size_t freeOrders = kMaxOrders - orders.size() - static_cast<size_t>(song.orderCount - i - 1);
        auto same = std::find_if(known.begin(), known.end(), [&](const Way& w) { return samePlay(w.played, played); });
        if (same == known.end()) {
            // The first way a pattern plays keeps its slot; pieces and later
            // ways take new ones.
            const size_t wanted = (played.size() + kMaxDriverRows - 1) / kMaxDriverRows;
            const size_t ownSlot = known.empty() ? 1 : 0;
            const size_t freeSlots = kMaxSlots - std::min(kMaxSlots, slotCount);
            const size_t pieces = std::min({wanted, ownSlot + freeSlots, freeOrders});
            if (pieces == 0) { // a later way, and no slot left
                log.report(Message::NoRoomForPatternCopy, static_cast<int>(number), i);
                same = known.begin();
            } else {
                if (pieces < wanted) {
                    log.report(Message::ExpandedPatternCut, static_cast<int>(number), static_cast<int>(played.size()),
                               static_cast<int>(pieces * kMaxDriverRows));
                    played.resize(pieces * kMaxDriverRows);
                }
                Way way{played, {}, pieces < wanted};
                const std::vector<ItRow> out = writeOutLoopsAndDelays(rows, played);
                for (size_t piece = 0; piece < pieces; ++piece) {
                    const size_t slot = piece == 0 && known.empty() ? number : slotCount++;
                    timed.resize(slotCount);
                    const auto from = out.begin() + static_cast<std::ptrdiff_t>(piece * kMaxDriverRows);
                    const auto to = out.begin() + static_cast<std::ptrdiff_t>(std::min(out.size(), (piece + 1) * kMaxDriverRows));
                    timed[slot] = packPattern(std::vector<ItRow>(from, to));
                    way.slots.push_back(slot);
                }
                known.push_back(std::move(way));
                same = known.end() - 1;
            }
        }
        // A way written out earlier in more pieces than fit here plays its
        // first pieces (said once a way).
        const size_t fit = std::min(same->slots.size(), freeOrders);
        if (fit < same->slots.size() && !same->cut)
            log.report(Message::ExpandedPatternCut, static_cast<int>(number), static_cast<int>(same->played.size()),
                       static_cast<int>(fit * kMaxDriverRows));
        same->cut = same->cut || fit < same->slots.size();
        for (size_t piece = 0; piece < fit; ++piece) {
            orders.push_back(static_cast<uint8_t>(same->slots[piece]));
            OrderSource source{i, {}};
            for (size_t r = piece * kMaxDriverRows; r < std::min(same->played.size(), (piece + 1) * kMaxDriverRows); ++r)
                source.rows.push_back(same->played[r].row);
            sources.push_back(std::move(source));
        }
    }

    if (orders.size() != song.orderCount)
        moveJumps(module, timed, newIndex);
    std::copy(orders.begin(), orders.end(), song.orders.begin());
    song.orderCount = static_cast<uint8_t>(orders.size());
    song.orderSources = std::move(sources);
    return timed;
}

bool addSilentEnd(ConvertedSong& song)
{
    const int end = song.orderCount - 1; // the end marker that copyOrders keeps
    const size_t slot = song.patterns.size();
    if (song.orderCount >= 255 || slot >= kOrderSkip)
        return false;

    // A jump past the last order would otherwise loop the song or stop it
    // without the silence.
    for (DriverPattern& pattern : song.patterns) {
        std::vector<size_t> jumpsPastEnd;
        forEachBlock(pattern.stream, pattern.rows, song.channelCount, [&](int, const StreamBlock& block) {
            if (!(block.mask & patternrecord::kCommand))
                return;
            if (block.command == kItCommandB && block.parameter > end)
                jumpsPastEnd.push_back(block.commandPosition + 1);
            if (block.command2 == kItCommandB && block.parameter2 > end)
                jumpsPastEnd.push_back(block.command2Position + 1);
        });
        for (size_t position : jumpsPastEnd)
            pattern.stream[position] = static_cast<uint8_t>(end);
    }

    // One row: a cut on every mapped channel, and on channel 0 the speed
    // that ends the row after kSilentEndTicks ticks.
    const int mapped = std::min<int>(song.channelCount, kMaxChannels);
    DriverPattern silent;
    silent.rows = 1;
    silent.channelsUsed = static_cast<uint8_t>(mapped);
    RowStreamWriter writer(song.channelCount);
    for (int c = 0; c < std::max(mapped, 1); ++c) {
        const bool cut = c < mapped;
        const bool speed = c == 0;
        StreamBlock block{.channel = c,
                          .mask = playedMask((cut ? patternrecord::kNote : 0) | (speed ? patternrecord::kCommand : 0)),
                          .note = patternrecord::kNoteCut,
                          .command = kItCommandA,
                          .parameter = kSilentEndTicks};
        writer.add(block);
    }
    writer.endRow();
    silent.stream = std::move(writer.stream());
    song.patterns.push_back(std::move(silent));
    song.orders[end] = static_cast<uint8_t>(slot);
    song.orders[end + 1] = kOrderEnd;
    ++song.orderCount;
    return true;
}
