// What a song asks for that the NSF does not play as the tracker does is
// warned about once per kind, with its first place and its number of places.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/PatternCells.h"
#include "convert/SongSet.h"
#include "io/Console.h"
#include "tests/convert/ConvertTestKit.h"

namespace {

const char kMap[] = "map squ sq2 tri nse dmc\rinstr lead\rinstr bass\rtype tri\r";

// The messages of converting the module, named song.it.
std::vector<std::string> messagesOf(std::unique_ptr<ItModule> module)
{
    ModuleList modules;
    modules.push_back(std::move(module));
    MessageLog log(false);
    testing::internal::CaptureStdout();
    buildSongSet(modules, nullptr, nullptr, nullptr, log, {"song.it"});
    testing::internal::GetCapturedStdout();
    return log.lines();
}

// A song whose order 0 plays pattern 1 (cell at row 7, channel 3) and order
// 1 plays pattern 0 (the cell at rows 2 and 5, channel `channel`), so the
// first place is order 0, pattern 1, row 7.
std::vector<std::string> warningsFor(const ItCell& cell, int channel = 3)
{
    auto module = testkit::makeModule("m", {1, 0}, kMap);
    std::vector<ItRow> first(8), second(8);
    first[2][static_cast<size_t>(channel - 1)] = cell;
    first[5][static_cast<size_t>(channel - 1)] = cell;
    second[7][static_cast<size_t>(channel - 1)] = cell;
    module->patterns.push_back(std::make_unique<ItPattern>(packPattern(first)));
    module->patterns.push_back(std::make_unique<ItPattern>(packPattern(second)));
    return messagesOf(std::move(module));
}

ItCell command(char letter, int parameter)
{
    ItCell cell;
    cell.command = static_cast<int16_t>(letter - 'A' + 1);
    cell.parameter = static_cast<uint8_t>(parameter);
    return cell;
}

ItCell volume(int v)
{
    ItCell cell;
    cell.volume = static_cast<int16_t>(v);
    return cell;
}

ItCell note(int n, int instrument)
{
    ItCell cell;
    cell.note = static_cast<int16_t>(n);
    cell.instrument = static_cast<int16_t>(instrument);
    return cell;
}

const char kPlaces[] = " (first at song 1, order 0, pattern 1, row 7, channel 3; 3 places)";

TEST(SongWarnings, OnePerUnplayedEffectWithFirstPlaceAndCount)
{
    const struct {
        ItCell cell;
        const char* text; // empty: played, no warning
    } cases[] = {
        {command('P', 0x01), "effect Pxx (panning slide) is not played"},
        {command('X', 0x80), "effect Xxx (set panning) is not played"},
        {command('Y', 0x11), "effect Yxx (panbrello) is not played"},
        {command('Z', 0x01), "effect Zxx (MIDI macro) is not played"},
        {command('S', 0x80), "effect S8x (set panning) is not played"},
        {command('S', 0x91), "effect S9x (sound control) is not played"},
        {volume(150), "volume column Px (set panning) is not played"},
        // Played: no warning.
        {command('D', 0x0F), ""},
        {command('M', 0x20), ""},
        {command('S', 0x61), ""},
        {command('N', 0x01), ""},
        {command('V', 0x40), ""},
        {command('W', 0x01), ""},
        {command('U', 0x11), ""},
        {command('S', 0x31), ""},
        {command('S', 0x42), ""},
        {command('O', 0x10), ""}, // no sample to offset on the triangle
        {command('C', 0x00), ""},
        {command('S', 0xC2), ""},
        {command('S', 0xD1), ""},
        {command('S', 0xB0), ""},
        {volume(64), ""},
        {volume(100), ""},
        {command('L', 0x01), ""},
        {volume(110), ""},
        {volume(120), ""},
        {volume(195), ""},
        {volume(205), ""},
        {[] {
             ItCell c = command('K', 0x01);
             c.volume = 205;
             return c;
         }(),
         "volume column Hx (vibrato depth, beside Kxx or Lxx) is not played"},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> lines = warningsFor(c.cell);
        if (!*c.text) {
            EXPECT_TRUE(lines.empty()) << lines.front();
            continue;
        }
        ASSERT_EQ(lines.size(), 1u) << c.text;
        EXPECT_EQ(lines[0], std::string("quavin: song.it: warning: ") + c.text + kPlaces);
    }
}

// Only what the song plays is warned about: the rows after a break and an
// order that a jump goes past are never played.
TEST(SongWarnings, OnlyWhatTheSongPlays)
{
    ItCell breakPanned = command('C', 0x10);
    breakPanned.volume = 160; // panning, which is not played
    const std::vector<std::string> lines = warningsFor(breakPanned);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "quavin: song.it: warning: volume column Px (set panning) is not played (first at song 1, "
                        "order 0, pattern 1, row 7, channel 3; 2 places)");

    auto module = testkit::makeModule("m", {0, 1, 2}, kMap);
    std::vector<ItRow> jump(2), skipped(2), played(2);
    jump[1][1] = command('B', 2);
    skipped[0][1] = command('X', 0x20);
    played[1][1] = command('P', 0x01);
    for (const auto* rows : {&jump, &skipped, &played})
        module->patterns.push_back(std::make_unique<ItPattern>(packPattern(*rows)));
    EXPECT_EQ(messagesOf(std::move(module)),
              std::vector<std::string>{"quavin: song.it: warning: effect Pxx (panning slide) is not played "
                                       "(first at song 1, order 2, pattern 2, row 1, channel 2; 1 place)"});
}

// Counts count what the NSF plays: a pattern at three orders is three
// places. A channel without a sound source is warned about once, for what
// it holds besides commands on the song; its own effects are not.
TEST(SongWarnings, CountsWhatTheNsfPlaysOnTheMappedChannels)
{
    auto module = testkit::makeModule("m", {0, 1, 0, 0}, kMap);
    std::vector<ItRow> rows(1), empty(1);
    rows[0][0] = command('X', 0x80);
    rows[0][0].note = 60;
    rows[0][5] = command('M', 0x20);
    rows[0][6] = command('T', 0x80);
    rows[0][7] = command('V', 0x40);
    module->patterns.push_back(std::make_unique<ItPattern>(packPattern(rows)));
    module->patterns.push_back(std::make_unique<ItPattern>(packPattern(empty)));
    EXPECT_EQ(messagesOf(std::move(module)),
              (std::vector<std::string>{
                  "quavin: song.it: warning: effect Xxx (set panning) is not played "
                  "(first at song 1, order 0, pattern 0, row 0, channel 1; 3 places)",
                  "quavin: song.it: warning: a pattern uses more channels than it's supposed to... the map has 5 "
                  "(first at song 1, order 0, pattern 0, row 0, channel 6; 3 places)",
              }));
}

// Rows past 255 are looked at as they play.
TEST(SongWarnings, RowsOfLongPatterns)
{
    auto module = testkit::makeModule("m", {0}, kMap);
    std::vector<ItRow> rows(600);
    rows[300][1] = command('X', 0x20);
    rows[599][1] = command('X', 0x20);
    module->patterns.push_back(std::make_unique<ItPattern>(packPattern(rows)));
    EXPECT_EQ(messagesOf(std::move(module)),
              std::vector<std::string>{"quavin: song.it: warning: effect Xxx (set panning) is not played "
                                       "(first at song 1, order 0, pattern 0, row 300, channel 2; 2 places)"});
}

TEST(SongWarnings, SampleOffsetOnTheDpcmChannel)
{
    const std::vector<std::string> lines = warningsFor(command('O', 0x10), 5);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "quavin: song.it: warning: effect Oxx (sample offset) is not played on the DPCM channel "
                        "(first at song 1, order 0, pattern 1, row 7, channel 5; 3 places)");
}

TEST(SongWarnings, NotesOutOfRangeAndInstrumentsOnAnotherKindOfChannel)
{
    const struct {
        ItCell cell;
        int channel;
        std::string text;
    } cases[] = {
        {note(33, 1), 1, ""}, // A-2, the lowest 2A03 pulse note
        {note(32, 1), 1, "note G#2 is outside what channel \"squ\" can play (A-2 to B-9)"},
        {note(20, 2), 3, "note G#1 is outside what channel \"tri\" can play (A-1 to B-9)"},
        {note(60, 2), 2, "instrument 2 (\"bass\") is a tri instrument but plays on channel \"sq2\": it plays a 50 % pulse, an "
                        "octave high"},
        {note(60, 1), 3, "instrument 1 (\"lead\") is a pulse instrument but plays on channel \"tri\": it plays a triangle, an "
                        "octave low"},
        {note(60, 9), 1, "instrument 9 is not defined: it plays silence"},
        {volume(64), 3, ""},
        {volume(0), 5, ""},
        {volume(32), 1, ""},
        {volume(32), 3, "volume column 32 on channel \"tri\" plays at full level: the channel has no volume steps "
                        "(the preview plays it quieter)"},
        {volume(1), 5, "volume column 1 on channel \"dmc\" plays at full level: the channel has no volume steps "
                       "(the preview plays it quieter)"},
        {note(60, 1), 7, "a pattern uses more channels than it's supposed to... the map has 5"},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> lines = warningsFor(c.cell, c.channel);
        if (c.text.empty()) {
            EXPECT_TRUE(lines.empty()) << lines.front();
            continue;
        }
        ASSERT_EQ(lines.size(), 1u) << c.text;
        EXPECT_EQ(lines[0], "quavin: song.it: warning: " + c.text + " (first at song 1, order 0, pattern 1, row 7, channel " +
                                std::to_string(c.channel) + "; 3 places)");
    }
}

TEST(SongWarnings, ModuleSettingsOfTheMappedChannels)
{
    auto module = testkit::makeModule("m", {0}, "map squ sq2 tri nse\r");
    module->channelVolume[1] = 32; // played: no warning
    // A muted channel sounds nothing: its undefined instrument and its pitch
    // slide are no matter.
    module->channelPan[3] |= 0x80;
    // Amiga slides are played: no warning.
    module->linearSlides = false;
    std::vector<ItRow> rows(3);
    rows[0][0] = command('H', 0x44);
    rows[0][3] = note(60, 9);
    rows[1][3] = command('F', 0x01);
    rows[1][1] = command('F', 0x01);
    rows[2][2] = command('G', 0x08);
    module->patterns.push_back(std::make_unique<ItPattern>(packPattern(rows)));
    EXPECT_EQ(messagesOf(std::move(module)), std::vector<std::string>{});

    auto still = testkit::makeModule("m", {0}, "map squ sq2 tri\r");
    still->linearSlides = false;
    std::vector<ItRow> vibrato(1);
    vibrato[0][0] = command('H', 0x44);
    vibrato[0][4] = command('F', 0x01); // no sound source: nothing slides
    still->patterns.push_back(std::make_unique<ItPattern>(packPattern(vibrato)));
    EXPECT_EQ(messagesOf(std::move(still)),
              std::vector<std::string>{"quavin: song.it: warning: a pattern uses more channels than it's supposed to... "
                                       "the map has 3 (first at song 1, order 0, pattern 0, row 0, channel 5; 1 place)"});
}

// The N106 reaches up to where its 18-bit frequency register ends (A#8 in
// tune, less with a detune up, below C-0 with detune 128), the DPCM rates from C-4 to C-7 and the noise
// periods the whole keyboard; a duty envelope sets the noise period or the
// DPCM rate whatever the note. The VRC6 saw's 12-bit timer ends at 31.2 Hz,
// 19 cents above B-1.
TEST(SongWarnings, NoteRangesOfTheN106NoiseDpcmAndSaw)
{
    const char definitions[] = "map n61 nse dmc v6s\rinstr wave\rtype n106\rinstr up\rtype n106\rdetune 2\r"
                               "instr hiss\rtype noise\rinstr drum\rtype dpcm\rsample 1\r"
                               "instr rate\rtype dpcm\rsample 1\rduty 15\rinstr saw\rtype vrc6saw\r"
                               "instr far\rtype n106\rdetune 128\r";
    const struct {
        int channel;
        int note;
        int instrument;
        const char* text;
    } cases[] = {
        {1, 106, 1, ""},
        {1, 0, 1, ""},
        {1, 107, 1, "note B-8 is outside what channel \"n61\" can play (C-0 to A#8)"},
        {1, 104, 2, ""},
        {1, 105, 2, "note A-8 is outside what channel \"n61\" can play (C-0 to G#8)"},
        // Detuned past its top, the voice plays no note in tune.
        {1, 0, 7, "note C-0 is outside what channel \"n61\" can play (C-0 to D--2)"},
        {2, 0, 3, ""},
        {2, 119, 3, ""},
        {3, 48, 4, ""},
        {3, 84, 4, ""},
        {3, 47, 4, "note B-3 is outside what channel \"dmc\" can play (C-4 to C-7)"},
        {3, 85, 4, "note C#7 is outside what channel \"dmc\" can play (C-4 to C-7)"},
        {3, 20, 5, ""},
        {4, 23, 6, ""},
        {4, 22, 6, "note A#1 is outside what channel \"v6s\" can play (B-1 to B-9)"},
        // An instrument of another kind: that is the warning, not its notes.
        {3, 20, 3, "instrument 3 (\"hiss\") is a noise instrument but plays on channel \"dmc\": it plays nothing (the DPCM "
                "channel plays only dpcm instruments)"},
    };
    for (const auto& c : cases) {
        auto module = testkit::makeModule("m", {0}, definitions);
        module->samples.push_back(testkit::makeSample({0, 40, 80, 40}));
        std::vector<ItRow> rows(4);
        rows[1][static_cast<size_t>(c.channel - 1)] = note(c.note, c.instrument);
        module->patterns.push_back(std::make_unique<ItPattern>(packPattern(rows)));
        const std::vector<std::string> lines = messagesOf(std::move(module));
        if (!*c.text) {
            EXPECT_TRUE(lines.empty()) << c.note << ": " << lines.front();
            continue;
        }
        ASSERT_EQ(lines.size(), 1u) << c.text;
        EXPECT_EQ(lines[0], std::string("quavin: song.it: warning: ") + c.text + " (first at song 1, order 0, pattern 0, row 1, channel " +
                                std::to_string(c.channel) + "; 1 place)");
    }
}

} // namespace
