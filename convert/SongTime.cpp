#include "convert/SongTime.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>
#include <vector>

#include "convert/RowStream.h"
#include "convert/SongWalk.h"
#include "driver/DriverLayout.h"

namespace {

// Per row of a driver pattern, the commands that move the song along (A, B,
// C, T and the fine delay), in channel order. A command repeated from the channel's last
// block takes that block's value from the pattern's earlier rows, as the
// tracker reads it. The driver plays no pattern loop or delay: the
// conversion has written them out, and an SB0 left in a pattern moves
// nothing.
PatternCommands driverTimingCommands(const DriverPattern& pattern, int channelCount)
{
    PatternCommands rows(pattern.stream.empty() ? patternrecord::kEmptyRows : pattern.rows);
    std::array<std::array<uint8_t, 4>, kMaxChannels> commands{}; // command, parameter, command2, parameter2
    forEachBlock(pattern.stream, pattern.rows, channelCount, [&](int row, const StreamBlock& block) {
        std::array<uint8_t, 4>& c = commands[static_cast<size_t>(block.channel)];
        if (block.mask & patternrecord::kCommand)
            c = {block.command, block.parameter, block.command2, block.parameter2};
        if (!(block.mask & eventsOf(patternrecord::kCommand)))
            return;
        for (size_t i = 0; i < c.size(); i += 2) {
            switch (c[i]) {
            case kItCommandA:
            case kItCommandB:
            case kItCommandC:
            case kItCommandT:
            case patternrecord::kFineDelay:
                rows[row].push_back({static_cast<uint8_t>(block.channel), c[i], c[i + 1]});
                break;
            default:
                break;
            }
        }
    });
    return rows;
}

// Where a row starts, with everything that decides how the song goes on
// from there.
struct RowState {
    uint8_t order;
    uint8_t row;
    uint8_t speed;
    uint8_t tempo;

    auto operator<=>(const RowState&) const = default;
};

class SongPlayer {
public:
    SongPlayer(const ConvertedSong& song, std::vector<RowPosition>* positions = nullptr)
        : song(song), positions(positions)
    {
        for (const DriverPattern& pattern : song.patterns)
            patterns.push_back(driverTimingCommands(pattern, song.channelCount));
    }

    SongTime run()
    {
        speed = song.initialSpeed;
        tempo = song.initialTempo;
        SongWalk walk(song.orders.data(), song.orderCount, song.stopsAtEnd, patterns, patternrecord::kEmptyRows);
        int32_t clock = 0;
        for (int32_t frame = 0; frame < kLongestTimedFrames; ++frame) {
            while (clock >= 0) {
                if (walk.over())
                    return ending(frame);
                if (tick == 0 && !walk.repeat() && rowStarts(walk, frame))
                    return result;
                current = {walk.order(), walk.row()};
                runTick(walk.commands());
                if (++tick >= speed + fineDelay) {
                    tick = 0;
                    fineDelay = 0;
                    walk.next();
                }
                clock -= tickclock::step(tempo);
            }
            clock += tickclock::kPerFrame;
            if (positions)
                positions->push_back(current);
        }
        result.frames = kLongestTimedFrames;
        result.loopFound = false;
        return result;
    }

private:
    SongTime ending(int32_t frame)
    {
        result.frames = frame;
        result.ends = true;
        return result;
    }

    // One tick of the row's speed and tempo commands; the walk plays the
    // jumps, loops and delays.
    void runTick(const std::vector<RowCommand>& commands)
    {
        const bool firstTick = tick == 0;
        for (const RowCommand& c : commands) {
            if (c.command == kItCommandA && firstTick)
                speed = c.parameter;
            else if (c.command == patternrecord::kFineDelay && firstTick)
                fineDelay += c.parameter; // the row's ticks more
            else if (c.command == kItCommandT)
                changeTempo(c.parameter, firstTick);
        }
    }

    // Ends the time at the loop point or at the silent ending.
    bool rowStarts(const SongWalk& walk, int32_t frame)
    {
        if (song.stopsAtEnd && walk.order() == song.orderCount - 2) {
            ending(frame);
            return true;
        }
        // The speed and tempo the row plays at: its own A and T set them.
        int rowSpeed = speed;
        int rowTempo = tempo;
        for (const RowCommand& c : walk.commands()) {
            if (c.command == kItCommandA)
                rowSpeed = c.parameter;
            else if (c.command == kItCommandT && c.parameter >= kItTempoSet)
                rowTempo = c.parameter;
        }
        const RowState state{static_cast<uint8_t>(walk.order()), static_cast<uint8_t>(walk.row()),
                             static_cast<uint8_t>(rowSpeed), static_cast<uint8_t>(rowTempo)};
        if (visited.insert(state).second)
            return false;
        result.frames = frame;
        result.loopOrder = walk.order();
        result.loopRow = walk.row();
        return true;
    }

    // The driver's T: set from $20 on every tick, slides ($0y down, $1y up)
    // on the ticks after the first, within 32..255.
    void changeTempo(uint8_t parameter, bool firstTick)
    {
        if (parameter >= kItTempoSet)
            tempo = parameter;
        else if (!firstTick && parameter >= 0x10)
            tempo = std::min(255, tempo + (parameter & 15));
        else if (!firstTick)
            tempo = std::max(tickclock::kLowestTempo, tempo - parameter);
    }

    const ConvertedSong& song;
    std::vector<RowPosition>* positions;
    RowPosition current;
    std::vector<PatternCommands> patterns;
    int speed = 6;
    int tempo = 125;
    int tick = 0;
    int fineDelay = 0;
    std::set<RowState> visited;
    SongTime result;
};

} // namespace

SongTime timeSong(const ConvertedSong& song)
{
    return SongPlayer(song).run();
}

std::vector<RowPosition> rowPositions(const ConvertedSong& song)
{
    std::vector<RowPosition> positions;
    SongPlayer(song, &positions).run();
    return positions;
}

int32_t frameMilliseconds(int32_t frames)
{
    return static_cast<int32_t>((static_cast<int64_t>(frames) * kFrameMicroseconds + 500) / 1000);
}

std::string formatDuration(int32_t milliseconds)
{
    const int32_t tenths = (milliseconds + 50) / 100;
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d.%d", tenths / 600, tenths / 10 % 60, tenths % 10);
    return text;
}

std::string songSummary(size_t number, const ConvertedSong& song)
{
    const SongTime& time = song.time;
    std::string line = "song " + std::to_string(number) + " \"" + song.title +
                       "\": " + formatDuration(frameMilliseconds(time.frames));
    if (time.ends)
        return line + ", ends";
    if (!time.loopFound)
        return line + " without repeating itself";
    int order = time.loopOrder, row = time.loopRow;
    if (static_cast<size_t>(order) < song.orderSources.size()) {
        const OrderSource& source = song.orderSources[static_cast<size_t>(order)];
        order = source.order;
        if (static_cast<size_t>(row) < source.rows.size())
            row = source.rows[static_cast<size_t>(row)];
    }
    line += ", loops to order " + std::to_string(order);
    if (row != 0)
        line += " row " + std::to_string(row);
    return line;
}
