#include "convert/SongTime.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>
#include <vector>

#include "convert/SongWalk.h"
#include "driver/DriverLayout.h"

namespace {

// A block mask's events: the values the row plays (its high nibble).
constexpr uint8_t playsValue(uint8_t value)
{
    return static_cast<uint8_t>(value << patternrecord::kEventShift);
}

// The command of one channel's block in a row.
struct RowBlock {
    int channel = 0;
    uint8_t mask = 0;           // low nibble: the values given; high nibble: the values played
    uint8_t command = 0;        // when the mask gives one
    uint8_t parameter = 0;
    size_t commandPosition = 0; // of the command byte in the stream; the parameter follows it
};

// Calls visit(row, block) for every block of the pattern's row stream
// (layout: patternrecord in driver/DriverLayout.h), row by row and channel
// by channel; a stream that ends early ends the walk.
template <typename Visit>
void forEachBlock(const DriverPattern& pattern, int channelCount, Visit visit)
{
    using namespace patternrecord;
    const auto& s = pattern.stream;
    size_t p = 0;
    auto next = [&]() -> uint8_t { return p < s.size() ? s[p++] : 0; };
    for (int row = 0; row < pattern.rows && p < s.size(); ++row) {
        for (int g = 0; g < groupCount(channelCount); ++g) {
            const uint8_t rowMask = next();
            for (int bit = 0; bit < kChannelsPerGroup; ++bit) {
                if (!(rowMask & (1 << bit)))
                    continue;
                RowBlock block;
                block.channel = g * kChannelsPerGroup + bit;
                block.mask = next();
                p += ((block.mask & kNote) ? 1 : 0) + ((block.mask & kInstrument) ? 1 : 0) +
                     ((block.mask & kVolume) ? 1 : 0);
                if (block.mask & kCommand) {
                    block.commandPosition = p;
                    block.command = next();
                    block.parameter = next();
                }
                visit(row, block);
            }
        }
    }
}

// The silent ending is one tick long (speed A01, one row): the driver stops
// at the end of that tick, and the play call's output writes the cuts.
constexpr uint8_t kSilentEndTicks = 1;

// Per row of a driver pattern, the commands that move the song along (A, B,
// C and T), in channel order. A command repeated from the channel's last
// block takes that block's value from the pattern's earlier rows, as the
// tracker reads it. The driver plays no pattern loop or delay: the
// conversion has written them out, and an SB0 left in a pattern moves
// nothing.
PatternCommands driverTimingCommands(const DriverPattern& pattern, int channelCount)
{
    PatternCommands rows(pattern.stream.empty() ? patternrecord::kEmptyRows : pattern.rows);
    std::array<uint8_t, kMaxChannels> command{};
    std::array<uint8_t, kMaxChannels> parameter{};
    forEachBlock(pattern, channelCount, [&](int row, const RowBlock& block) {
        const int c = block.channel;
        if (block.mask & patternrecord::kCommand) {
            command[c] = block.command;
            parameter[c] = block.parameter;
        }
        if (!(block.mask & playsValue(patternrecord::kCommand)))
            return;
        switch (command[c]) {
        case kItCommandA:
        case kItCommandB:
        case kItCommandC:
        case kItCommandT:
            rows[row].push_back({static_cast<uint8_t>(c), command[c], parameter[c]});
            break;
        default:
            break;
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
    explicit SongPlayer(const ConvertedSong& song) : song(song)
    {
        for (const DriverPattern& pattern : song.patterns)
            patterns.push_back(driverTimingCommands(pattern, song.channelCount));
    }

    SongTime run()
    {
        speed = song.initialSpeed;
        tempo = std::max<int>(song.initialTempo, tickclock::kLowestTempo);
        SongWalk walk(song.orders.data(), song.orderCount, song.stopsAtEnd, patterns, patternrecord::kEmptyRows);
        int32_t clock = 0;
        for (int32_t frame = 0; frame < kLongestTimedFrames; ++frame) {
            while (clock >= 0) {
                if (walk.over())
                    return ending(frame);
                if (tick == 0 && !walk.repeat() && rowStarts(walk, frame))
                    return result;
                runTick(walk.commands());
                if (++tick >= speed) {
                    tick = 0;
                    walk.next();
                }
                clock -= tickclock::step(tempo);
            }
            clock += tickclock::kPerFrame;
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
            else if (c.command == kItCommandT && c.parameter >= 0x20)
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
        if (parameter >= 0x20)
            tempo = parameter;
        else if (!firstTick && parameter >= 0x10)
            tempo = std::min(255, tempo + (parameter & 15));
        else if (!firstTick)
            tempo = std::max(tickclock::kLowestTempo, tempo - parameter);
    }

    const ConvertedSong& song;
    std::vector<PatternCommands> patterns;
    int speed = 6;
    int tempo = 125;
    int tick = 0;
    std::set<RowState> visited;
    SongTime result;
};

} // namespace

SongTime timeSong(const ConvertedSong& song)
{
    return SongPlayer(song).run();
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
    line += ", loops to order " + std::to_string(time.loopOrder);
    if (time.loopRow != 0)
        line += " row " + std::to_string(time.loopRow);
    return line;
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
        forEachBlock(pattern, song.channelCount, [&](int, const RowBlock& block) {
            if ((block.mask & patternrecord::kCommand) && block.command == kItCommandB && block.parameter > end)
                jumpsPastEnd.push_back(block.commandPosition + 1);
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
    using patternrecord::kChannelsPerGroup;
    for (int g = 0; g < patternrecord::groupCount(song.channelCount); ++g) {
        const int first = g * kChannelsPerGroup;
        uint8_t rowMask = g == 0 ? 1 : 0;
        for (int c = first; c < std::min(mapped, first + kChannelsPerGroup); ++c)
            rowMask |= static_cast<uint8_t>(1 << (c - first));
        silent.stream.push_back(rowMask);
        for (int c = first; c < first + kChannelsPerGroup; ++c) {
            if (!(rowMask & (1 << (c - first))))
                continue;
            const bool cut = c < mapped;
            const bool speed = c == 0;
            const uint8_t values = (cut ? patternrecord::kNote : 0) | (speed ? patternrecord::kCommand : 0);
            silent.stream.push_back(static_cast<uint8_t>(values | playsValue(values)));
            if (cut)
                silent.stream.push_back(patternrecord::kNoteCut);
            if (speed) {
                silent.stream.push_back(kItCommandA);
                silent.stream.push_back(kSilentEndTicks);
            }
        }
    }
    song.patterns.push_back(std::move(silent));
    song.orders[end] = static_cast<uint8_t>(slot);
    song.orders[end + 1] = kOrderEnd;
    ++song.orderCount;
    return true;
}
