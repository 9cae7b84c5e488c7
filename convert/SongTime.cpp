#include "convert/SongTime.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>
#include <vector>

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

// Command numbers of the row stream (1 = A).
constexpr uint8_t kCommandA = 1;
constexpr uint8_t kCommandB = 2;
constexpr uint8_t kCommandC = 3;
constexpr uint8_t kCommandS = 19;
constexpr uint8_t kCommandT = 20;
// The silent ending is one tick long (speed A01, one row): the driver stops
// at the end of that tick, and the play call's output writes the cuts.
constexpr uint8_t kSilentEndTicks = 1;

struct RowCommand {
    uint8_t channel;
    uint8_t command;
    uint8_t parameter;
};

// Per row of a pattern, the commands that move the song along, in channel
// order. A command repeated from the channel's last block takes that
// block's value from the pattern's earlier rows, as the tracker reads it.
using PatternCommands = std::vector<std::vector<RowCommand>>;

PatternCommands timingCommands(const DriverPattern& pattern, int channelCount)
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
        case kCommandA:
        case kCommandB:
        case kCommandC:
        case kCommandS:
        case kCommandT:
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
    std::array<uint8_t, kMaxChannels> loopCount; // pattern loops under way

    auto operator<=>(const RowState&) const = default;
};

class SongPlayer {
public:
    explicit SongPlayer(const ConvertedSong& song) : song(song)
    {
        for (const DriverPattern& pattern : song.patterns)
            patterns.push_back(timingCommands(pattern, song.channelCount));
    }

    SongTime run()
    {
        speed = song.initialSpeed;
        tempo = std::max<int>(song.initialTempo, tickclock::kLowestTempo);
        startOrder(0);
        int32_t clock = 0;
        for (int32_t frame = 0; frame < kLongestTimedFrames; ++frame) {
            while (clock >= 0) {
                if (over)
                    return ending(frame);
                if (runTick(frame))
                    return result;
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

    // As the driver: skips "+++", goes back to order 0 at "---" (a song that
    // stops has ended there instead) and plays a missing pattern as the
    // empty one.
    void startOrder(int position)
    {
        int passes = song.stopsAtEnd ? 1 : 2;
        int n = position;
        for (;;) {
            const int value = n < song.orderCount ? song.orders[n] : kOrderEnd;
            if (value == kOrderSkip) {
                ++n;
            } else if (value == kOrderEnd) {
                if (--passes == 0) {
                    over = true;
                    return;
                }
                n = 0;
            } else {
                order = n;
                commands = static_cast<size_t>(value) < patterns.size() ? &patterns[value] : &emptyPattern;
                break;
            }
        }
        row = 0;
        tick = 0;
        loopTarget = -1;
        delayLeft = 0;
        repeating = false;
    }

    // One tick; true when the song's time is known.
    bool runTick(int32_t frame)
    {
        const bool firstTick = tick == 0;
        if (firstTick && !repeating && rowStarts(frame))
            return true;
        const bool rowEffects = firstTick && !repeating;
        bool delaySet = false;
        for (const RowCommand& c : (*commands)[row]) {
            switch (c.command) {
            case kCommandA:
                if (firstTick)
                    speed = c.parameter;
                break;
            case kCommandB:
                if (rowEffects)
                    jumpTo(c.parameter < song.orderCount ? c.parameter : 0);
                break;
            case kCommandC:
                if (rowEffects)
                    jumpTo(order + 1);
                break;
            case kCommandT:
                changeTempo(c.parameter, firstTick);
                break;
            case kCommandS:
                if (rowEffects)
                    runS(c, delaySet);
                break;
            }
        }
        if (++tick >= speed)
            endRow();
        return false;
    }

    // Ends the time at the loop point or at the silent ending.
    bool rowStarts(int32_t frame)
    {
        if (song.stopsAtEnd && order == song.orderCount - 2) {
            ending(frame);
            return true;
        }
        // The speed and tempo the row plays at: its own A and T set them.
        int rowSpeed = speed;
        int rowTempo = tempo;
        for (const RowCommand& c : (*commands)[row]) {
            if (c.command == kCommandA)
                rowSpeed = c.parameter;
            else if (c.command == kCommandT && c.parameter >= 0x20)
                rowTempo = c.parameter;
        }
        const RowState state{static_cast<uint8_t>(order), static_cast<uint8_t>(row), static_cast<uint8_t>(rowSpeed),
                             static_cast<uint8_t>(rowTempo), loopCount};
        if (visited.insert(state).second)
            return false;
        result.frames = frame;
        result.loopOrder = order;
        result.loopRow = row;
        return true;
    }

    void jumpTo(int target)
    {
        jumpTarget = target;
        jumpPending = true;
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

    // IT's SB and SE, as the conversion writes them out: SB0 marks the
    // channel's loop start (an ended loop moves it behind itself; starts and
    // passes carry from pattern to pattern), SBx goes back there x times, SEx
    // plays its row x more times (the first SE of a row counts).
    void runS(const RowCommand& c, bool& delaySet)
    {
        const int y = c.parameter & 15;
        switch (c.parameter >> 4) {
        case 0xB:
            if (y == 0) {
                loopRow[c.channel] = static_cast<uint8_t>(row);
            } else if (loopCount[c.channel] == 0) {
                loopCount[c.channel] = static_cast<uint8_t>(y);
                loopBack(c.channel);
            } else if (--loopCount[c.channel] == 0) {
                loopRow[c.channel] = static_cast<uint8_t>(row + 1);
            } else {
                loopBack(c.channel);
            }
            break;
        case 0xE:
            if (!delaySet) {
                delayLeft = y;
                delaySet = true;
            }
            break;
        default:
            break;
        }
    }

    // The first channel's loop on a row wins.
    void loopBack(int channel)
    {
        if (loopTarget < 0)
            loopTarget = loopRow[channel];
    }

    void endRow()
    {
        tick = 0;
        if (delayLeft > 0) {
            --delayLeft;
            repeating = true;
            return;
        }
        repeating = false;
        if (loopTarget >= 0) {
            row = loopTarget - 1;
            loopTarget = -1;
            jumpPending = false;
        }
        if (jumpPending) {
            jumpPending = false;
            startOrder(jumpTarget);
        } else if (++row >= static_cast<int>(commands->size())) {
            startOrder(order + 1);
        }
    }

    const ConvertedSong& song;
    std::vector<PatternCommands> patterns;
    const PatternCommands emptyPattern = PatternCommands(patternrecord::kEmptyRows);
    const PatternCommands* commands = &emptyPattern;
    int speed = 6;
    int tempo = 125;
    int tick = 0;
    int order = 0;
    int row = 0;
    bool jumpPending = false;
    int jumpTarget = 0;
    bool over = false;
    std::array<uint8_t, kMaxChannels> loopRow{};
    std::array<uint8_t, kMaxChannels> loopCount{};
    int loopTarget = -1;
    int delayLeft = 0;
    bool repeating = false;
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
            if ((block.mask & patternrecord::kCommand) && block.command == kCommandB && block.parameter > end)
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
                silent.stream.push_back(kCommandA);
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
