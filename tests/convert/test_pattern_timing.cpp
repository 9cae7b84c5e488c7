// Pattern loops (SBx) and pattern delays (SEx) are written out by the
// conversion as Impulse Tracker plays them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/PatternCells.h"
#include "convert/SongWalk.h"
#include "convert/SongSet.h"
#include "io/Console.h"
#include "tests/convert/ConvertTestKit.h"

namespace {

struct Command {
    int row;
    int channel;
    char letter;
    int parameter;
};

std::vector<ItRow> rowsWith(int count, const std::vector<Command>& commands)
{
    std::vector<ItRow> rows(static_cast<size_t>(count));
    for (int r = 0; r < count; ++r) // a note on every row, to tell the rows apart
        rows[static_cast<size_t>(r)][0].note = static_cast<int16_t>(48 + r);
    for (const Command& c : commands) {
        ItCell& cell = rows[static_cast<size_t>(c.row)][static_cast<size_t>(c.channel)];
        cell.command = static_cast<int16_t>(c.letter - 'A' + 1);
        cell.parameter = static_cast<uint8_t>(c.parameter);
    }
    return rows;
}

// The played rows as text: "0 1 1* 2", * for a repeated (delayed) row.
std::string sequence(const std::vector<PlayedRow>& played)
{
    std::string text;
    for (const PlayedRow& p : played)
        text += (text.empty() ? "" : " ") + std::to_string(p.row) + (p.repeat ? "*" : "");
    return text;
}

// The module, named m.it, and its conversion (whose title points into it).
struct Converted {
    ModuleList modules;
    SongSet set;
};

Converted convertOne(std::unique_ptr<ItModule> module, MessageLog& log)
{
    Converted c;
    c.modules.push_back(std::move(module));
    testing::internal::CaptureStdout();
    c.set = buildSongSet(c.modules, nullptr, nullptr, nullptr, log, {"m.it"});
    testing::internal::GetCapturedStdout();
    return c;
}

TEST(PatternTiming, RowsInTheOrderTheTrackerPlaysThem)
{
    const struct {
        const char* what;
        int rows;
        std::vector<Command> commands;
        const char* played;
    } cases[] = {
        {"plain", 3, {}, "0 1 2"},
        {"loop from the pattern start", 4, {{1, 2, 'S', 0xB1}}, "0 1 0 1 2 3"},
        {"loop from SB0", 4, {{1, 1, 'S', 0xB0}, {2, 1, 'S', 0xB2}}, "0 1 2 1 2 1 2 3"},
        {"an ended loop starts the next after it", 4, {{1, 0, 'S', 0xB1}, {3, 0, 'S', 0xB1}}, "0 1 0 1 2 3 2 3"},
        {"delay", 3, {{1, 3, 'S', 0xE2}}, "0 1 1* 1* 2"},
        {"first delay of a row counts", 2, {{0, 1, 'S', 0xE1}, {0, 2, 'S', 0xE3}}, "0 0* 1"},
        {"delay inside a loop", 3, {{0, 0, 'S', 0xE1}, {1, 0, 'S', 0xB1}}, "0 0* 1 0 0* 1 2"},
        {"break ends the pattern", 4, {{1, 0, 'S', 0xE1}, {1, 1, 'C', 0}}, "0 1 1*"},
        {"jump ends the pattern", 4, {{2, 0, 'B', 3}}, "0 1 2"},
        {"loops of two channels", 3, {{1, 0, 'S', 0xB1}, {2, 1, 'S', 0xB1}}, "0 1 0 1 2 0 1 2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sequence(playedRows(rowsWith(c.rows, c.commands), 1000)), c.played) << c.what;
    }
    EXPECT_EQ(playedRows(rowsWith(2, {{0, 0, 'S', 0xEF}}), 5).size(), 5u) << "stops at the limit";
}

TEST(PatternTiming, OnlyTheSlotsTheOrdersNameAreWalked)
{
    // 300 slots, each one row long with an A command of its number.
    ItModule module;
    for (int slot = 0; slot < 300; ++slot)
        module.patterns.push_back(testkit::packedPattern(1, testkit::packCells(1, {{0, 0, -1, 0, 'A', slot & 0xFF}})));
    module.patterns[1].reset();
    const uint8_t orders[] = {7, kOrderSkip, 1, 7, 2, kOrderEnd, 250};
    const std::vector<PatternCommands> commands = timingCommands(module, orders, 5);
    ASSERT_EQ(commands.size(), 8u);
    for (size_t slot = 0; slot < commands.size(); ++slot) {
        SCOPED_TRACE(slot);
        if (slot == 2 || slot == 7) {
            ASSERT_EQ(commands[slot].size(), 1u);
            ASSERT_EQ(commands[slot][0].size(), 1u);
            EXPECT_EQ(commands[slot][0][0].parameter, slot);
        } else {
            EXPECT_TRUE(commands[slot].empty()); // not named, or an empty slot
        }
    }
}

TEST(PatternTiming, WrittenOutRowsRepeatWithoutTheirNote)
{
    std::vector<ItRow> rows = rowsWith(2, {{0, 1, 'S', 0xE1}, {0, 2, 'D', 0x01}});
    rows[0][0].instrument = 1;
    rows[0][0].volume = 40;
    const std::vector<ItRow> out = writeOutLoopsAndDelays(rows, playedRows(rows, 100));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0][0].note, 48);
    EXPECT_EQ(out[0][0].instrument, 1);
    EXPECT_TRUE(out[0][1].empty()) << "the delay itself is written out, not kept";
    EXPECT_EQ(out[1][0].note, -1);
    EXPECT_EQ(out[1][0].instrument, -1);
    EXPECT_EQ(out[1][0].volume, 40);
    EXPECT_EQ(out[1][2].command, 4) << "effects go on in the repeated row";
    EXPECT_EQ(out[2][0].note, 49);
}

TEST(PatternTiming, PackedCellsRoundTrip)
{
    // IT's own packing with remembered values: channel 1 note + instrument,
    // then the same values again through the "last value" bits.
    auto pattern = testkit::packedPattern(2, {0x81, 0x03, 0x3C, 0x02, 0x00, 0x81, 0x30, 0x00});
    const std::vector<ItRow> rows = unpackPattern(*pattern);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][0].note, 0x3C);
    EXPECT_EQ(rows[1][0].instrument, 2);
    const std::vector<ItRow> again = unpackPattern(packPattern(rows));
    ASSERT_EQ(again.size(), 2u);
    for (size_t r = 0; r < 2; ++r) {
        EXPECT_EQ(again[r][0].note, rows[r][0].note);
        EXPECT_EQ(again[r][0].instrument, rows[r][0].instrument);
        EXPECT_TRUE(again[r][1].empty());
    }
}

// A pattern that plays more than the driver's 255 rows is split into pieces
// in consecutive orders, and jumps to later orders follow them.
TEST(PatternTiming, LongPatternsAreSplitIntoPiecesAndJumpsFollow)
{
    auto module = testkit::makeModule("m", {0, 1, 2}, "map squ sq2\rinstr lead\r");
    module->patterns.push_back(std::make_unique<ItPattern>(packPattern(rowsWith(4, {{1, 0, 'S', 0xB2}}))));
    module->patterns.push_back(
        std::make_unique<ItPattern>(packPattern(rowsWith(64, {{63, 0, 'S', 0xEF}, {62, 0, 'S', 0xBF}}))));
    module->patterns.push_back(std::make_unique<ItPattern>(packPattern(rowsWith(1, {{0, 1, 'B', 2}}))));
    MessageLog log(false);
    const Converted converted = convertOne(std::move(module), log);
    const ConvertedSong& song = converted.set.songs[0];
    // Pattern 0's ended loop left channel 1's loop start at row 2: pattern 1
    // plays rows 0..62, then 2..62 fifteen times, then row 63 held for 16
    // rows: 994 rows in four pieces, in slots 1, 3, 4 and 5.
    EXPECT_EQ(std::vector<uint8_t>(song.orders.begin(), song.orders.begin() + song.orderCount),
              (std::vector<uint8_t>{0, 1, 3, 4, 5, 2, 255}));
    ASSERT_EQ(song.patterns.size(), 6u);
    const int rows[] = {8, 255, 1, 255, 255, 229};
    for (size_t slot = 0; slot < 6; ++slot)
        EXPECT_EQ(song.patterns[slot].rows, rows[slot]) << slot;
    // B02 (order 2, pattern 2) now names order 5: mask 3, note C-4 on
    // channel 1, command B on channel 2.
    EXPECT_EQ(song.patterns[2].stream, (std::vector<uint8_t>{0x03, 0x00, 0x11, 48, 0x88, 2, 5}));
    EXPECT_TRUE(log.lines().empty());
}

// Every row of a long pattern plays, in pieces of at most 255 rows; a
// break ends it where it is, at the last piece.
TEST(PatternTiming, PatternsOfMoreThan255RowsPlayInPieces)
{
    auto module = testkit::makeModule("m", {0, 1, 2}, "map squ\rinstr lead\r");
    for (const auto& rows : {rowsWith(256, {}), rowsWith(600, {{520, 0, 'C', 0}}), rowsWith(1100, {})})
        module->patterns.push_back(std::make_unique<ItPattern>(packPattern(rows)));
    MessageLog log(false);
    const Converted converted = convertOne(std::move(module), log);
    const ConvertedSong& song = converted.set.songs[0];
    EXPECT_EQ(std::vector<uint8_t>(song.orders.begin(), song.orders.begin() + song.orderCount),
              (std::vector<uint8_t>{0, 3, 1, 4, 5, 2, 6, 7, 8, 9, 255}));
    const int rows[] = {255, 255, 255, 1, 255, 11, 255, 255, 255, 4};
    ASSERT_EQ(song.patterns.size(), std::size(rows));
    for (size_t slot = 0; slot < std::size(rows); ++slot)
        EXPECT_EQ(song.patterns[slot].rows, rows[slot]) << slot;
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"quavin: m.it: warning: pattern 2 has 1100 rows: only its first 1024 are played"});
}

TEST(PatternTiming, WithoutRoomInTheOrderListTheRestIsCut)
{
    std::vector<int32_t> orders(254, 1);
    orders[0] = 0;
    auto module = testkit::makeModule("m", orders, "map squ\rinstr lead\r");
    module->patterns.push_back(std::make_unique<ItPattern>(packPattern(rowsWith(64, {{63, 0, 'S', 0xB3}}))));
    module->patterns.push_back(std::make_unique<ItPattern>(packPattern(rowsWith(1, {}))));
    MessageLog log(false);
    const Converted converted = convertOne(std::move(module), log);
    const ConvertedSong& song = converted.set.songs[0];
    EXPECT_EQ(song.orderCount, 255);
    EXPECT_EQ(song.patterns[0].rows, 255);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"quavin: m.it: warning: pattern 0 plays 256 rows: only 255 fit in "
                                                     "the orders and pattern slots left, the rest is cut"});
}

// A pattern written out in two pieces takes two entries at every order that
// plays it: once the order list is full, the later orders play its first
// piece, said once.
TEST(PatternTiming, APatternInPiecesAtManyOrdersKeepsTheOrderListWithinItsSize)
{
    auto module = testkit::makeModule("m", std::vector<int32_t>(200, 0), "map squ\rinstr lead\r");
    module->patterns.push_back(
        std::make_unique<ItPattern>(packPattern(rowsWith(64, {{0, 0, 'S', 0xB0}, {63, 0, 'S', 0xB3}}))));
    MessageLog log(false);
    const Converted converted = convertOne(std::move(module), log);
    const ConvertedSong& song = converted.set.songs[0];
    // 54 orders of both pieces (slots 0 and 1), then 146 of the first: 255
    // entries with the end.
    std::vector<uint8_t> expected;
    for (int i = 0; i < 200; ++i) {
        expected.push_back(0);
        if (i < 54)
            expected.push_back(1);
    }
    expected.push_back(255);
    EXPECT_EQ(std::vector<uint8_t>(song.orders.begin(), song.orders.begin() + song.orderCount), expected);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"quavin: m.it: warning: pattern 0 plays 256 rows: only 255 fit in "
                                                     "the orders and pattern slots left, the rest is cut"});
}

// The loop state carries from order to order, so one pattern can play two
// ways: the second way gets a pattern slot of its own.
TEST(PatternTiming, APatternThatPlaysDifferentlyLaterGetsACopy)
{
    auto module = testkit::makeModule("m", {0, 0, 0}, "map squ\rinstr lead\r");
    module->patterns.push_back(std::make_unique<ItPattern>(packPattern(rowsWith(4, {{1, 0, 'S', 0xB1}}))));
    MessageLog log(false);
    const Converted converted = convertOne(std::move(module), log);
    const SongSet& set = converted.set;
    const ConvertedSong& song = set.songs[0];
    // Order 0: 0 1 0 1 2 3, leaving the loop start at row 2. Order 1: SB1 goes
    // to row 2 (0 1 2 3) and leaves one pass to go, which order 2 uses up
    // without going back (0 1 2 3 again).
    ASSERT_EQ(song.patterns.size(), 2u);
    EXPECT_EQ(song.patterns[0].rows, 6);
    EXPECT_EQ(song.patterns[1].rows, 4);
    EXPECT_EQ(std::vector<uint8_t>(song.orders.begin(), song.orders.begin() + song.orderCount),
              (std::vector<uint8_t>{0, 1, 1, 255}));
    EXPECT_TRUE(log.lines().empty());
}

// The loops are written out along the order the song plays: order 1 is
// jumped over, so its loop moves no loop start and its pattern stays as
// stored.
TEST(PatternTiming, WrittenOutAlongTheJumpsOfTheSong)
{
    auto module = testkit::makeModule("m", {0, 1, 2}, "map squ sq2\rinstr lead\r");
    module->patterns.push_back(std::make_unique<ItPattern>(packPattern(rowsWith(2, {{1, 1, 'B', 2}}))));
    module->patterns.push_back(
        std::make_unique<ItPattern>(packPattern(rowsWith(4, {{1, 1, 'S', 0xB0}, {2, 1, 'S', 0xB1}}))));
    module->patterns.push_back(std::make_unique<ItPattern>(packPattern(rowsWith(5, {{4, 1, 'S', 0xB1}}))));
    MessageLog log(false);
    const Converted converted = convertOne(std::move(module), log);
    const ConvertedSong& song = converted.set.songs[0];
    ASSERT_EQ(song.patterns.size(), 3u);
    EXPECT_EQ(song.patterns[1].rows, 4) << "never played: as stored";
    EXPECT_EQ(song.patterns[2].rows, 10) << "rows 0..4 twice: the loop starts at row 0";
    EXPECT_TRUE(log.lines().empty());
}

} // namespace
