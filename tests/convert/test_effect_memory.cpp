#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "convert/EffectMemory.h"

namespace {

// "D04" as an IT cell's command; "" none.
ItCell cell(const char* effect, int volume = -1)
{
    ItCell c;
    c.volume = static_cast<int16_t>(volume);
    if (effect[0]) {
        c.command = static_cast<int16_t>(effect[0] - 'A' + 1);
        c.parameter = static_cast<uint8_t>(std::stoi(effect + 1, nullptr, 16));
    }
    return c;
}

// The cell's commands as the driver gets them: "H8F D04"; a volume as "v70".
std::string played(const DriverCell& c)
{
    std::string text;
    char part[8];
    if (c.volume >= 0) {
        std::snprintf(part, sizeof part, "v%d", c.volume);
        text = part;
    }
    for (const DriverCommand& d : c.commands) {
        if (d.command == 0)
            continue;
        std::snprintf(part, sizeof part, "%c%02X", 'A' + d.command - 1, d.parameter);
        text += (text.empty() ? "" : " ") + std::string(part);
    }
    return text;
}

// Volume-column bytes.
constexpr int kA = 65, kB = 75, kD = 95, kE = 105, kF = 115, kG = 193, kH = 203;

} // namespace

// One channel's cells in turn, each as the driver plays it.
TEST(EffectMemory, EachCommandTakesItsOwnMemory)
{
    const struct {
        const char* what;
        bool linked; // G shares E and F's memory
        std::vector<ItCell> cells;
        std::vector<std::string> played;
    } cases[] = {
        {"D00 repeats the last D", true, {cell("D04"), cell("D00")}, {"D04", "D04"}},
        {"K and L: the vibrato or portamento, then D with D's memory", true,
         {cell("H46"), cell("G10"), cell("D23"), cell("K00"), cell("L00")}, {"H46", "G10", "D23", "H46 D23", "G10 D23"}},
        {"W and N are not D's", true, {cell("D05"), cell("W00"), cell("N00")}, {"D05", "W00", "N00"}},
        {"E and F share", true, {cell("E10"), cell("F00")}, {"E10", "F10"}},
        {"G takes E and F's memory", true, {cell("F08"), cell("G00"), cell("G20"), cell("E00")},
         {"F08", "G08", "G20", "E20"}},
        {"compatible Gxx: G its own", false, {cell("F08"), cell("G00"), cell("G20"), cell("E00")},
         {"F08", "G00", "G20", "E08"}},
        {"volume column e and f: E and F by x * 4, sharing their memory", true,
         {cell("", kF + 2), cell("E00"), cell("", kE + 0)}, {"F08", "E08", "E08"}},
        {"volume column e and f after a fine slide: the largest coarse one", true,
         {cell("FF4"), cell("", kF + 0), cell("F00")}, {"FF4", "FDF", "FF4"}},
        {"volume column g: IT's speeds, sharing G's memory", false,
         {cell("", kG + 4), cell("G00"), cell("G05"), cell("", kG + 0), cell("", kG + 9)},
         {"G10", "G10", "G05", "G05", "GFF"}},
        {"volume column h: the depth, with H's speed", true, {cell("H81"), cell("", kH + 3)}, {"H81", "H83"}},
        {"H by nibble", true, {cell("H28"), cell("H40"), cell("H03")}, {"H28", "H48", "H43"}},
        {"U shares H's, its depth a quarter of H's", true,
         {cell("H44"), cell("U00"), cell("U43"), cell("H00"), cell("U48")}, {"H44", "H44", "U43", "U43", "H42"}},
        {"R is not H's", true, {cell("H8F"), cell("R00"), cell("R44"), cell("H00")}, {"H8F", "R00", "R44", "H8F"}},
        {"S3x and S4x: the driver's wave commands (40 and 41), the wave * 64; above 3 the sine", true,
         {cell("S31"), cell("S43"), cell("S37"), cell("S00")}, {"h40", "iC0", "h00", "h00"}},
        {"H, K's vibrato and R in another wave than the sine: the driver's 47 (o) and 48 (p) until the sine again",
         true,
         {cell("S31"), cell("H44"), cell("K00"), cell("S42"), cell("R22"), cell("S30"), cell("H00"), cell("S40"),
          cell("R00")},
         {"h40", "o44", "o44 D00", "i80", "p22", "h00", "H44", "i00", "R22"}},
        {"Q as a whole", true, {cell("Q32"), cell("Q00"), cell("Q05")}, {"Q32", "Q32", "Q05"}},
        {"J, I, O and T remember", true, {cell("J37"), cell("J00"), cell("I21"), cell("I00"), cell("T05"), cell("T00")},
         {"J37", "J37", "I21", "I21", "T05", "T05"}},
        {"S00 repeats the S, not a loop or delay", true, {cell("SD2"), cell("S00"), cell("SB1"), cell("S00")},
         {"SD2", "SD2", "SB1", "S00"}},
        {"volume column slides share one memory", true,
         {cell("", kA + 0), cell("", kA + 5), cell("", kB + 0), cell("", kD + 0)}, {"", "v70", "v80", "v100"}},
        {"a tone portamento goes first", true, {cell("G10", kE + 1)}, {"G10 E04"}},
        {"the effect column's parameter is remembered first", true, {cell("F04", kF + 0)}, {"F04 F04"}},
        {"beside K the volume column's effect is left out, its memory kept", true,
         {cell("K04", kH + 2), cell("H00")}, {"H00 D04", "H02"}},
    };
    for (const auto& c : cases) {
        ChannelMemory memory;
        std::vector<std::string> result;
        for (const ItCell& in : c.cells)
            result.push_back(played(lowerCell(in, memory, c.linked)));
        EXPECT_EQ(result, c.played) << c.what;
    }
}

namespace {

// Patterns of one row, a command on channel 0.
std::vector<ItRow> oneRow(const char* effect)
{
    std::vector<ItRow> rows(1);
    rows[0][0] = cell(effect);
    return rows;
}

std::string firstCell(const std::vector<DriverRow>& rows) { return played(rows.at(0)[0]); }

} // namespace

// Pattern 0 plays at order 0 with an empty memory, at order 2 after
// pattern 1's D04: a copy in slot 2. The next pass brings D04 to order 0
// too: it plays at an order of its own behind the song's, which jumps back
// to order 1 (whose way on is the same in every pass).
TEST(EffectMemory, AnOrderPlayedWithAnotherMemoryGetsItsOwnPattern)
{
    const std::vector<std::vector<ItRow>> rows{oneRow("D00"), oneRow("D04")};
    const uint8_t orders[] = {0, 1, 0, 255};
    const LoweredSong song = lowerPlayedPatterns(rows, orders, 4, false, true, 4, 255);
    EXPECT_EQ(song.orders, (std::vector<uint8_t>{0, 1, 2, 3, 255}));
    EXPECT_EQ(song.sources, (std::vector<int>{0, 1, 2, 0, 3}));
    ASSERT_EQ(song.patterns.size(), 4u);
    EXPECT_EQ(firstCell(song.patterns[0]), "D00");
    EXPECT_EQ(firstCell(song.patterns[1]), "D04");
    EXPECT_EQ(firstCell(song.patterns[2]), "D04");
    EXPECT_EQ(firstCell(song.patterns[3]), "D04 B01");

    // A song that stops plays every order once: nothing to copy but order 2's.
    const LoweredSong once = lowerPlayedPatterns(rows, orders, 4, true, true, 4, 255);
    EXPECT_EQ(once.orders, (std::vector<uint8_t>{0, 1, 2, 255}));

    // No slot left: order 2 plays pattern 0 as order 0 does.
    const LoweredSong full = lowerPlayedPatterns(rows, orders, 4, true, true, 4, 2);
    EXPECT_EQ(full.orders, (std::vector<uint8_t>{0, 1, 0, 255}));
}
