#include <gtest/gtest.h>

#include "convert/PatternCells.h"
#include "convert/RowStream.h"
#include "convert/SongCommands.h"
#include "convert/SongSet.h"
#include "tests/convert/ConvertTestKit.h"

using testkit::Bytes;
using testkit::packedPattern;

namespace {

struct Converted {
    DriverPattern pattern;
};

Converted convert(const ItPattern& pattern, int channelCount)
{
    return {convertPattern(pattern, channelCount)};
}

} // namespace

TEST(ConvertPattern, WorkedExampleWithOneAndTwoMaskBytes)
{
    auto pattern = packedPattern(2, {0x81, 0x03, 0x3C, 0x01, 0x83, 0x04, 0x20, 0x00, 0x00});
    Converted four = convert(*pattern, 4);
    EXPECT_EQ(four.pattern.rows, 2);
    EXPECT_EQ(four.pattern.channelsUsed, 3);
    EXPECT_EQ(four.pattern.stream, (Bytes{0x05, 0x00, 0x33, 0x3C, 0x00, 0x44, 0x20, 0x00}));

    Converted eight = convert(*pattern, 8);
    EXPECT_EQ(eight.pattern.stream, (Bytes{0x05, 0x00, 0x33, 0x3C, 0x00, 0x44, 0x20, 0x00, 0x00, 0x00}));
}

TEST(ConvertPattern, PatternWithoutDataIsEmptyRows)
{
    auto pattern = packedPattern(64, {});
    EXPECT_EQ(convert(*pattern, 5).pattern.stream, Bytes(64, 0));
    EXPECT_EQ(convert(*pattern, 8).pattern.stream, Bytes(128, 0));
    EXPECT_EQ(convert(*pattern, 5).pattern.channelsUsed, 0);
}

TEST(ConvertPattern, BlockMasksFromItMaskVariables)
{
    const struct {
        const char* what;
        uint16_t rows;
        Bytes packed;
        Bytes stream;
    } cases[] = {
        // a value the pattern never gave is no value
        {"last note again, none yet", 1, {0x81, 0x10, 0x00}, {0x00}},
        {"new note, no command yet", 1, {0x81, 0x81, 0x30, 0x00}, {0x01, 0x00, 0x11, 0x30}},
        // a note starting with all four values and a volume set plays the
        // column's volume, not the instrument's (the block the driver reads
        // without tests); a note off or a volume slide keeps the instrument's
        {"all values", 1, {0x81, 0x0F, 0x30, 0x02, 0x40, 0x01, 0x10, 0x00}, {0x01, 0x00, 0xDF, 0x30, 0x01, 0x40, 0x01, 0x10}},
        {"all values, note off", 1, {0x81, 0x0F, 0xFF, 0x02, 0x40, 0x01, 0x10, 0x00}, {0x01, 0x00, 0xFF, 0xFF, 0x01, 0x40, 0x01, 0x10}},
        {"all values, volume slide", 2, {0x81, 0x0F, 0x30, 0x02, 87, 0x01, 0x10, 0x00, 0x81, 0xF0, 0x00},
         {0x01, 0x01, 0xFF, 0x30, 0x01, 87, 0x01, 0x10, 0x01, 0x01, 0xF0}},
        {"instrument 0", 1, {0x81, 0x02, 0x00, 0x00}, {0x01, 0x00, 0x22, 0xFF}},
        {"no mask yet", 1, {0x01, 0x00}, {0x00}},
        {"mask remembered", 2, {0x81, 0x01, 0x30, 0x00, 0x01, 0x31, 0x00}, {0x01, 0x00, 0x11, 0x30, 0x01, 0x00, 0x11, 0x31}},
        // that block gives all its values, even those kept
        {"all values again", 2, {0x81, 0x0F, 0x30, 0x02, 0x40, 0x01, 0x10, 0x00, 0x81, 0xF0, 0x00},
         {0x01, 0x00, 0xDF, 0x30, 0x01, 0x40, 0x01, 0x10, 0x01, 0x00, 0xDF, 0x30, 0x01, 0x40, 0x01, 0x10}},
        // the same value given again plays again without its byte
        {"same note given twice", 2, {0x81, 0x01, 0x30, 0x00, 0x81, 0x01, 0x30, 0x00}, {0x01, 0x00, 0x11, 0x30, 0x01, 0x00, 0x10}},
        // the later mask: a command or a volume slide of the later ticks runs then
        {"volume slide on the later ticks", 1, {0x81, 0x04, 87, 0x00}, {0x01, 0x01, 0x44, 87}},
        {"fine volume slide on the first tick", 1, {0x81, 0x04, 67, 0x00}, {0x01, 0x00, 0x44, 67}},
        {"tempo slide on the later ticks", 1, {0x81, 0x08, kItCommandT, 0x11, 0x00}, {0x01, 0x01, 0x88, kItCommandT, 0x11}},
        {"tempo set on the first tick", 1, {0x81, 0x08, kItCommandT, 0x80, 0x00}, {0x01, 0x00, 0x88, kItCommandT, 0x80}},
        {"note delay on the later ticks", 1, {0x81, 0x08, kItCommandS, 0xD2, 0x00}, {0x01, 0x01, 0x88, patternrecord::kDelayToTick, 2}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(convert(*packedPattern(c.rows, c.packed), 4).pattern.stream, c.stream) << c.what;
}

TEST(ConvertPattern, CommandsInTheDriversCodes)
{
    // One cell with the command alone: the row's mask, the block mask with
    // the command, the driver's code and its parameter; a command that does
    // nothing leaves no block.
    using namespace patternrecord;
    const struct {
        const char* what;
        uint8_t command, parameter;
        Bytes stream;
    } cases[] = {
        {"D0F down 15 on every tick", kItCommandD, 0x0F, {0x01, 0x01, 0x88, kVolumeDownEveryTick, 15}},
        {"D0E down 14 later", kItCommandD, 0x0E, {0x01, 0x01, 0x88, kVolumeDown, 14}},
        {"D20 up 2 later", kItCommandD, 0x20, {0x01, 0x01, 0x88, kVolumeUp, 2}},
        {"DF0 up 15 on every tick", kItCommandD, 0xF0, {0x01, 0x01, 0x88, kVolumeUpEveryTick, 15}},
        {"DF2 fine down 2", kItCommandD, 0xF2, {0x01, 0x00, 0x88, kFineVolumeDown, 2}},
        {"D3F fine up 3", kItCommandD, 0x3F, {0x01, 0x00, 0x88, kFineVolumeUp, 3}},
        {"DFF fine up 15", kItCommandD, 0xFF, {0x01, 0x00, 0x88, kFineVolumeUp, 15}},
        {"D32 nothing", kItCommandD, 0x32, {0x00}},
        {"D00 with nothing remembered", kItCommandD, 0x00, {0x00}},
        {"EF2 fine down 8 units", kItCommandE, 0xF2, {0x01, 0x00, 0x88, kFinePitchDown, 8}},
        {"FE3 extra fine up 3 units", kItCommandF, 0xE3, {0x01, 0x00, 0x88, kFinePitchUp, 3}},
        {"FF0 nothing", kItCommandF, 0xF0, {0x00}},
        {"E20 stays E", kItCommandE, 0x20, {0x01, 0x01, 0x88, kItCommandE, 0x20}},
        {"G10 by 64 units", kItCommandG, 0x10, {0x01, 0x01, 0x88, kPortamentoUnits, 64}},
        {"G3F by 252 units", kItCommandG, 0x3F, {0x01, 0x01, 0x88, kPortamentoUnits, 252}},
        {"G40 stays G", kItCommandG, 0x40, {0x01, 0x01, 0x88, kItCommandG, 0x40}},
        {"SC2 cut on tick 2", kItCommandS, 0xC2, {0x01, 0x01, 0x88, kCutOnTick, 2}},
        {"SC0 cut on tick 1", kItCommandS, 0xC0, {0x01, 0x01, 0x88, kCutOnTick, 1}},
        {"SD3 delay to tick 3", kItCommandS, 0xD3, {0x01, 0x01, 0x88, kDelayToTick, 3}},
        {"SD0 delay to tick 1", kItCommandS, 0xD0, {0x01, 0x01, 0x88, kDelayToTick, 1}},
        {"S91 nothing", kItCommandS, 0x91, {0x00}},
        {"K0F: H, then down 15 on every tick", kItCommandK, 0x0F,
         {0x01, 0x01, 0x88, kItCommandH | kSecondCommand, 0x00, kVolumeDownEveryTick, 15}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(convert(*packedPattern(1, {0x81, 0x08, c.command, c.parameter, 0x00}), 4).pattern.stream, c.stream)
            << c.what;
}

TEST(ConvertPattern, ChannelsBeyondTheMap)
{
    const struct {
        const char* what;
        Bytes packed;
        int channelCount;
        Bytes stream;
        int channelsUsed;
    } cases[] = {
        // channel 20 is read and skipped, no bit, but it counts for the warning
        {"channel 20", {0x95, 0x8F, 1, 2, 3, 4, 5, 0x00}, 4, {0x00}, 4},
        // channel 5 beyond 3 mapped channels keeps its block
        {"channel 5 of 3", {0x86, 0x81, 0x30, 0x00}, 3, {0x20, 0x00, 0x11, 0x30}, 3},
        // channel 9 with fewer than 8 mapped: bytes dropped, no second mask
        {"channel 9 of 6", {0x8A, 0x81, 0x30, 0x81, 0x81, 0x31, 0x00}, 6, {0x01, 0x00, 0x11, 0x31}, 6},
        // channel 9 with 10 mapped goes into the second group
        {"channel 9 of 10", {0x8A, 0x81, 0x30, 0x00}, 10, {0x00, 0x02, 0x00, 0x11, 0x30}, 10},
    };
    for (const auto& c : cases) {
        auto pattern = packedPattern(1, c.packed);
        Converted result = convert(*pattern, c.channelCount);
        EXPECT_EQ(result.pattern.stream, c.stream) << c.what;
        EXPECT_EQ(result.pattern.channelsUsed, c.channelsUsed) << c.what;
    }
}

TEST(ConvertPattern, RowCountsAndTruncatedData)
{
    auto big = packedPattern(200, {0x00});
    EXPECT_EQ(convert(*big, 2).pattern.rows, 200);
    EXPECT_EQ(convert(*big, 2).pattern.stream, Bytes(200, 0));

    // A longer pattern plays in pieces (PatternTiming); on its own it keeps
    // the rows one record holds.
    auto longer = packedPattern(257, {0x00});
    EXPECT_EQ(convert(*longer, 2).pattern.rows, 255);

    // Data ending inside a cell: the missing bytes read as 0 (instrument 0,
    // volume 0, command 0: none), so missing rows are empty.
    auto cut = packedPattern(3, {0x81, 0x0F, 0x30});
    EXPECT_EQ(convert(*cut, 2).pattern.stream, (Bytes{0x01, 0x00, 0x77, 0x30, 0xFF, 0x00, 0x00, 0x00}));
}

// The reader gives back what the writer wrote, at the stream's own bytes:
// a row with channels in both groups (each mask followed by its later
// mask: the slide runs on the later ticks), a channel past the driver's
// left out.
TEST(RowStream, ARowOfTwoGroupsWrittenAndReadBack)
{
    RowStreamWriter writer(9);
    writer.add({.channel = 0, .mask = playedMask(patternrecord::kNote), .note = 60});
    writer.add({.channel = 8, .mask = playedMask(patternrecord::kCommand), .command = kItCommandE, .parameter = 3});
    writer.add({.channel = 20, .mask = playedMask(patternrecord::kNote), .note = 1});
    writer.endRow();
    writer.endRow();
    const Bytes expected{0x01, 0x00, 0x11, 60, 0x01, 0x01, 0x88, kItCommandE, 3, 0x00, 0x00};
    EXPECT_EQ(writer.stream(), expected);

    std::vector<std::pair<int, StreamBlock>> read;
    forEachBlock(writer.stream(), 2, 9, [&](int row, const StreamBlock& block) { read.push_back({row, block}); });
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].first, 0);
    EXPECT_EQ(read[0].second.channel, 0);
    EXPECT_EQ(read[0].second.note, 60);
    EXPECT_FALSE(read[0].second.later);
    EXPECT_TRUE(read[1].second.later);
    EXPECT_EQ(read[1].second.channel, 8);
    EXPECT_EQ(read[1].second.parameter, 3);
    EXPECT_EQ(read[1].second.commandPosition, 7u);
}

// Speed, tempo and jump commands on channels the driver does not read go
// onto channels it reads: unmapped ones first, then mapped ones without a
// command; B and C become one jump, the B's order.
TEST(SongCommandPlacement, OntoChannelsTheDriverReads)
{
    struct Placed {
        int channel;
        char letter;
        int parameter;
    };
    const struct {
        const char* what;
        int channelCount;
        std::vector<Placed> before; // on row 0
        std::vector<Placed> after;  // every command of row 0 afterwards
        int lost;
    } cases[] = {
        {"B on channel 14, 7 mapped: onto channel 8", 7, {{13, 'B', 1}}, {{7, 'B', 1}}, 0},
        {"A and T beyond both groups, 9 mapped: over unmapped channel 10's own command", 9,
         {{9, 'D', 1}, {20, 'T', 0x10}, {40, 'A', 3}}, {{9, 'T', 0x10}, {10, 'A', 3}}, 0},
        {"B beside C, both read: one B", 3, {{0, 'B', 2}, {1, 'C', 0}}, {{3, 'B', 2}}, 0},
        {"16 mapped: a mapped channel without a command", 16, {{0, 'H', 1}, {30, 'A', 2}}, {{0, 'H', 1}, {15, 'A', 2}}, 0},
        {"B and C on read channels, C first: unchanged but for the jump", 5, {{1, 'C', 0}, {2, 'B', 4}}, {{5, 'B', 4}}, 0},
        {"nothing beyond the read channels, no B beside C: as it was", 3, {{5, 'A', 2}, {1, 'C', 0}},
         {{1, 'C', 0}, {5, 'A', 2}}, 0},
    };
    for (const auto& c : cases) {
        std::vector<ItRow> rows(2);
        for (const Placed& p : c.before) {
            rows[0][static_cast<size_t>(p.channel)].command = static_cast<int16_t>(p.letter - 'A' + 1);
            rows[0][static_cast<size_t>(p.channel)].parameter = static_cast<uint8_t>(p.parameter);
        }
        std::vector<LostSongCommands> lost;
        placeSongCommands(rows, c.channelCount, lost);
        std::vector<std::tuple<int, int, int>> after, expected;
        for (int channel = 0; channel < kItChannels; ++channel)
            if (rows[0][static_cast<size_t>(channel)].command >= 0)
                after.emplace_back(channel, rows[0][static_cast<size_t>(channel)].command,
                                   rows[0][static_cast<size_t>(channel)].parameter);
        for (const Placed& p : c.after)
            expected.emplace_back(p.channel, p.letter - 'A' + 1, p.parameter);
        EXPECT_EQ(after, expected) << c.what;
        EXPECT_TRUE(lost.empty()) << c.what;
    }

    // Every channel the driver reads has a command of its own: the jump
    // and the speed go before the tempo, the rest is lost.
    std::vector<ItRow> full(1);
    for (int channel = 0; channel < 16; ++channel)
        full[0][static_cast<size_t>(channel)].command = 4; // D
    full[0][15].command = -1;
    full[0][20].command = 20; // T
    full[0][21].command = 2;  // B
    std::vector<LostSongCommands> lost;
    EXPECT_TRUE(placeSongCommands(full, 16, lost));
    EXPECT_EQ(full[0][15].command, 2);
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0].row, 0);
    EXPECT_EQ(lost[0].count, 1);
}


// A channel the module mutes, and one past those the song maps, keep only
// their commands on the whole song; the mapped channels keep everything.
TEST(SongCommandPlacement, SilentChannelsKeepOnlyTheirSongCommands)
{
    auto module = testkit::makeModule("m", {0}, "map squ\r");
    module->channelPan[1] = 32 | 0x80;
    module->channelPan[40] = 0x80 | 0x20;
    ASSERT_EQ(mutedChannels(*module), (uint64_t{1} << 1) | (uint64_t{1} << 40));
    const uint64_t silent = silentChannels(*module, 3);
    EXPECT_EQ(silent, (uint64_t{1} << 1) | ~uint64_t{7});
    EXPECT_EQ(silentChannels(*module, 64), mutedChannels(*module));

    const struct {
        ItCell cell;
        int16_t command; // what a silent channel keeps (-1: nothing)
    } cases[] = {
        {{.note = 60, .instrument = 1, .volume = 32, .command = 4, .parameter = 1}, -1}, // D
        {{.note = 60, .command = kItCommandT, .parameter = 0x80}, kItCommandT},
        {{.volume = 10, .command = kItCommandV, .parameter = 0x40}, kItCommandV},
        {{.command = kItCommandS, .parameter = 0x62}, kItCommandS}, // S62
        {{.command = kItCommandS, .parameter = 0xC1}, -1},          // SC1
        {{.command = 13, .parameter = 0x10}, -1},                   // M
    };
    for (const auto& c : cases) {
        std::vector<ItRow> rows(1);
        for (size_t channel : {0, 1, 2, 3})
            rows[0][channel] = c.cell;
        EXPECT_TRUE(silenceChannels(rows, silent));
        for (size_t channel : {0, 2}) {
            EXPECT_EQ(rows[0][channel].note, c.cell.note);
            EXPECT_EQ(rows[0][channel].command, c.cell.command);
        }
        for (size_t channel : {1, 3}) { // muted, unmapped
            const ItCell& kept = rows[0][channel];
            EXPECT_TRUE(kept.note < 0 && kept.instrument < 0 && kept.volume < 0);
            EXPECT_EQ(kept.command, c.command) << c.cell.command;
            if (c.command >= 0) {
                EXPECT_EQ(kept.parameter, c.cell.parameter);
            }
        }
    }
    std::vector<ItRow> mapped(1);
    mapped[0][0].note = 60;
    mapped[0][2].note = 60;
    EXPECT_FALSE(silenceChannels(mapped, silent));
}
