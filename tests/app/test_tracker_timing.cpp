// Pattern loops (SBx) and pattern delays (SEx) keep the tracker's timing in
// the NSF: a song converted in-process is played on the 6502 bench, and its
// notes must start on the frames at which libopenmpt starts their rows, at
// the notes libopenmpt reads.

#include <gtest/gtest.h>

#include <libopenmpt/libopenmpt.hpp>

#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "convert/PatternCells.h"
#include "convert/SongSet.h"
#include "io/Console.h"
#include "module/ItWriter.h"
#include "nsf/NsfWriter.h"
#include "render/NesBench.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTempo = 150; // one tick per 1/60 s: one tick per play call
constexpr int kSpeed = 3;
constexpr int kRate = 48000;

struct Effect {
    int row;
    int parameter; // of an S command, or of `letter`
    int channel = 1;
    char letter = 'S';
};

// One pattern of `rows` rows with a note on channel 1 in every row, and
// commands (on channel 2 unless said otherwise).
std::unique_ptr<ItPattern> pattern(int rows, const std::vector<Effect>& effects)
{
    std::vector<ItRow> cells(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        cells[static_cast<size_t>(r)][0].note = static_cast<int16_t>(60 + r % 5);
        cells[static_cast<size_t>(r)][0].instrument = 1;
    }
    for (const Effect& e : effects) {
        ItCell& cell = cells[static_cast<size_t>(e.row)][static_cast<size_t>(e.channel)];
        cell.command = static_cast<int16_t>(e.letter - 'A' + 1);
        cell.parameter = static_cast<uint8_t>(e.parameter);
    }
    return std::make_unique<ItPattern>(packPattern(cells));
}

// The map of the tracker channels; channel 1 plays the notes on pulse 1.
const std::string kThreeChannels = "squ sq2 tri";

ItModule makeSong(const std::vector<int>& orders, std::vector<std::unique_ptr<ItPattern>> patterns,
                  const std::string& map = kThreeChannels)
{
    ItModule module;
    std::snprintf(module.title, sizeof module.title, "%s", "loops and delays");
    module.initialTempo = kTempo;
    module.initialSpeed = kSpeed;
    module.channelPan.fill(32);
    module.channelVolume.fill(64);
    for (size_t i = 0; i < orders.size(); ++i)
        module.orders[i] = orders[i];
    module.orderCount = static_cast<uint16_t>(orders.size());
    const std::string message = "[[QUAVIN]]\rmap " + map + "\rinstr lead\rvol 15\r";
    module.message = message;
    module.messageLength = static_cast<int32_t>(message.size());
    module.patterns = std::move(patterns);
    // Both channels sound a sample in the tracker.
    auto sample = std::make_unique<ItSample>();
    for (int i = 0; i < 64; ++i)
        sample->data.push_back(static_cast<int16_t>(i < 32 ? 100 : -100));
    sample->length = 64;
    sample->loop = true;
    sample->loopEnd = 64;
    sample->c5Speed = 8363;
    module.samples.push_back(std::move(sample));
    module.useInstruments = false;
    return module;
}

std::vector<uint8_t> readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A note start: its frame and IT note.
struct Onset {
    int frame;
    int note;
    bool operator==(const Onset&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Onset& o) { return out << o.note << "@" << o.frame; }

// The notes libopenmpt starts, through the song once: one at every new row
// (a delayed row held for more rows starts once), at the frame of its start,
// with channel 1's note as libopenmpt reads the row (its notes count from 1).
std::vector<Onset> trackerOnsets(const std::vector<uint8_t>& it, int passes)
{
    std::ostringstream quiet;
    openmpt::module player(it, quiet);
    player.set_repeat_count(passes - 1);
    std::vector<Onset> onsets;
    std::vector<float> buffer(kRate / 600);
    int lastOrder = -1, lastRow = -1;
    for (size_t done = 0;; done += buffer.size()) {
        const int order = player.get_current_order();
        const int row = player.get_current_row();
        if (order != lastOrder || row != lastRow)
            onsets.push_back({static_cast<int>(std::lround(static_cast<double>(done) * 60 / kRate)),
                              player.get_pattern_row_channel_command(player.get_current_pattern(), row, 0,
                                                                     openmpt::module::command_note) - 1});
        lastOrder = order;
        lastRow = row;
        if (player.read(kRate, buffer.size(), buffer.data()) == 0)
            break;
    }
    return onsets;
}

// The notes the NSF starts on pulse 1 (the driver writes 0 to $4000 at every
// note start), with the note its period gives.
std::vector<Onset> nsfOnsets(const std::vector<uint8_t>& nsf, int frames)
{
    std::string error;
    auto file = nesbench::parseNsf(nsf, error);
    EXPECT_TRUE(file) << error;
    nesbench::NsfBench bench(file ? *file : nesbench::NsfFile{});
    EXPECT_TRUE(bench.run(0, frames)) << bench.error;
    std::vector<Onset> onsets;
    for (const auto& w : bench.writesTo(0x4000)) {
        if (w.value != 0 || w.frame < 0)
            continue;
        const int period = bench.lastValue(0x4002, w.frame).value_or(0) | (bench.lastValue(0x4003, w.frame).value_or(0) & 7) << 8;
        const double hz = 1789772.5 / (16.0 * (period + 1));
        onsets.push_back({w.frame, static_cast<int>(std::lround(69 + 12 * std::log2(hz / 440)))});
    }
    return onsets;
}

// The note starts of the tracker (libopenmpt) and of the NSF on the bench,
// over the tracker's one pass through the song.
struct BothOnsets {
    std::vector<Onset> tracker;
    std::vector<Onset> nsf;
};

// Over `passes` passes of the tracker through the song.
BothOnsets playBoth(const std::vector<int>& orders, const std::function<std::vector<std::unique_ptr<ItPattern>>()>& patterns,
                    const std::string& map = kThreeChannels, int passes = 1)
{
    const fs::path dir = fs::temp_directory_path() / ("quavin_timing_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    EXPECT_TRUE(writeModule(makeSong(orders, patterns(), map), (dir / "song.it").string()));
    BothOnsets onsets;
    onsets.tracker = trackerOnsets(readBytes(dir / "song.it"), passes);

    ModuleList modules;
    modules.push_back(std::make_unique<ItModule>(makeSong(orders, patterns(), map)));
    MessageLog log(false);
    testing::internal::CaptureStdout();
    SongSet set = buildSongSet(modules, nullptr, nullptr, nullptr, log, {"song.it"});
    const bool written = exportNsf(set, (dir / "song.nsf").string(), log).has_value();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(written);
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
    const std::vector<uint8_t> nsf = readBytes(dir / "song.nsf");
    fs::remove_all(dir);
    if (written && !onsets.tracker.empty())
        onsets.nsf = nsfOnsets(nsf, onsets.tracker.back().frame + 1);
    return onsets;
}

TEST(TrackerTiming, LoopsAndDelaysStartNotesOnTheTrackersFrames)
{
    const BothOnsets onsets = playBoth({0, 1, 2, 3, 255}, [] {
        std::vector<std::unique_ptr<ItPattern>> patterns;
        // Pattern 0: rows 2..4 loop three times, row 6 is held for three rows.
        patterns.push_back(pattern(10, {{2, 0xB0}, {4, 0xB2}, {6, 0xE2}}));
        // Pattern 1: a loop from the pattern's start, and a delay inside a loop.
        // Of two delays in a row, the first channel's counts.
        patterns.push_back(pattern(8, {{1, 0xB1}, {3, 0xB0}, {4, 0xE3}, {4, 0xE1, 2}, {5, 0xB1}}));
        // Pattern 2 plays its 64 rows four times: more than one driver pattern holds.
        patterns.push_back(pattern(64, {{0, 0xB0}, {63, 0xB3}}));
        // Pattern 3: loops of two channels, one inside the other.
        patterns.push_back(pattern(5, {{0, 0xB0}, {1, 0xB1}, {0, 0xB0, 2}, {3, 0xB1, 2}}));
        return patterns;
    });
    // Pattern 0: rows 0..4, 2..4 twice more, 5, 6 held for three rows, 7..9.
    // Pattern 1 starts its first loop from row 5, where pattern 0's loop
    // left channel 2's loop start. Pattern 2: 256 rows.
    const std::vector<Onset>& tracker = onsets.tracker;
    ASSERT_GE(tracker.size(), 20u + 256);
    EXPECT_EQ(onsets.nsf, tracker);
    EXPECT_EQ(tracker[13].frame - tracker[12].frame, 3 * kSpeed) << "row 6 is held for three rows";
}

// The loop state carries along the order the song plays, not along the
// order list: order 1 is jumped over, so its loop leaves nothing behind.
TEST(TrackerTiming, LoopsFollowTheJumpsOfTheSong)
{
    const BothOnsets onsets = playBoth({0, 1, 2, 3, 255}, [] {
        std::vector<std::unique_ptr<ItPattern>> patterns;
        // Pattern 0: B02 on its last row jumps over order 1.
        patterns.push_back(pattern(4, {{3, 2, 2, 'B'}}));
        // Pattern 1 would leave channel 2's loop start at row 3.
        patterns.push_back(pattern(4, {{1, 0xB0}, {2, 0xB1}}));
        // Pattern 2: its loop goes back to row 0 (nothing moved the start),
        // before the break on the same row ends the pattern.
        patterns.push_back(pattern(6, {{4, 0xB1}, {4, 0, 2, 'C'}}));
        patterns.push_back(pattern(2, {}));
        return patterns;
    });
    // 4 rows, 0..4 twice, 2 rows, and order 0 again as the song ends.
    ASSERT_EQ(onsets.tracker.size(), 4u + 10 + 2 + 1) << testing::PrintToString(onsets.tracker);
    EXPECT_EQ(onsets.nsf, onsets.tracker);
}

// Speed, tempo and jumps act from every tracker channel, mapped or not, in
// either of the driver's channel groups, as the tracker plays them: patterns
// of 3, 5 and 4 rows, the commands on channels 9 and beyond, 1 to 9 channels
// mapped, twice through the song.
TEST(TrackerTiming, SongCommandsActFromEveryChannel)
{
    struct Case {
        const char* name;
        std::string map;
        std::vector<Effect> effects; // in pattern 2, the last
    };
    const std::string seven = "squ sq2 tri nse dmc v61 v62";
    const std::vector<Case> cases = {
        {"B01 on channel 14, 7 mapped: the loop goes to order 1", seven, {{3, 1, 13, 'B'}}},
        {"B01 on channel 9, 1 mapped", "squ", {{3, 1, 8, 'B'}}},
        {"A05 on channel 10, 3 mapped", kThreeChannels, {{1, 5, 9, 'A'}}},
        {"T4B (tempo 75) on channel 20, 2 mapped", "squ sq2", {{0, 0x4B, 19, 'T'}}},
        {"SB loop on channel 12, 5 mapped", "squ sq2 tri nse dmc", {{1, 0xB0, 11}, {2, 0xB2, 11}}},
        {"SE delay on channel 16, 7 mapped", seven, {{2, 0xE3, 15}}},
        {"B01 on channel 2 beside C00 on channel 3: the order of the B", kThreeChannels,
         {{3, 1, 1, 'B'}, {3, 0, 2, 'C'}}},
        {"C00 on channel 2 beside B01 on channel 12", kThreeChannels, {{3, 0, 1, 'C'}, {3, 1, 11, 'B'}}},
        {"B01 on channel 17 and A02 on channel 30, 9 mapped (two groups)", seven + " v6s n61",
         {{2, 2, 29, 'A'}, {3, 1, 16, 'B'}}},
    };
    for (const Case& c : cases) {
        const BothOnsets onsets = playBoth(
            {0, 1, 2, 255},
            [&] {
                std::vector<std::unique_ptr<ItPattern>> patterns;
                patterns.push_back(pattern(3, {}));
                patterns.push_back(pattern(5, {}));
                patterns.push_back(pattern(4, c.effects));
                return patterns;
            },
            c.map, 2);
        ASSERT_GE(onsets.tracker.size(), 12u) << c.name;
        EXPECT_EQ(onsets.nsf, onsets.tracker) << c.name;
    }
}

// Every row of a pattern plays, however long: 300, 256 and 512 rows, a
// jump at row 400 of the last.
TEST(TrackerTiming, LongPatternsPlayEveryRow)
{
    const BothOnsets onsets = playBoth({0, 1, 2, 255}, [] {
        std::vector<std::unique_ptr<ItPattern>> patterns;
        patterns.push_back(pattern(300, {}));
        patterns.push_back(pattern(256, {}));
        patterns.push_back(pattern(512, {{400, 1, 1, 'B'}}));
        return patterns;
    });
    ASSERT_GE(onsets.tracker.size(), 300u + 256 + 401);
    EXPECT_EQ(onsets.nsf, onsets.tracker);
}

// A row that names channel 1 twice, channel 2 between the two, as IT's
// packed format allows: each entry sets the values its mask names, so the
// row plays the second note with the first entry's instrument, and the rows
// after it, which take their mask and values from the channel's last ones,
// play as in the tracker.
TEST(TrackerTiming, ARowThatNamesAChannelTwice)
{
    const BothOnsets onsets = playBoth({0, 255}, [] {
        const std::vector<uint8_t> data = {
            0x81, 0x03, 70, 1, 0x82, 0x03, 50, 1, 0x81, 0x01, 60, 0, // note 70 and instrument, then note 60
            0x01, 62, 0,                                             // the second entry's mask again
            0x01, 64, 0x81, 0x10, 0,                                 // note 64, then the last note again
            0x81, 0x01, 63, 0, 0x01, 61, 0, 0x01, 65, 0, 0x01, 67, 0, 0x01, 59, 0,
        };
        auto doubled = std::make_unique<ItPattern>();
        doubled->rows = 8;
        doubled->data = data;
        doubled->dataLength = static_cast<uint16_t>(data.size());
        std::vector<std::unique_ptr<ItPattern>> patterns;
        patterns.push_back(std::move(doubled));
        return patterns;
    });
    // Eight rows of kSpeed frames, and row 0 again as the song ends.
    const std::vector<Onset> tracker = {{0, 60},  {3, 62},  {6, 64},  {9, 63}, {12, 61},
                                        {15, 65}, {18, 67}, {21, 59}, {24, 60}};
    EXPECT_EQ(onsets.tracker, tracker);
    EXPECT_EQ(onsets.nsf, onsets.tracker);
}

} // namespace

// S6x adds x ticks to its row, on every repetition of a delayed row (SEx),
// beside a speed change on the row, and from a channel without a sound
// source; two on one row: as the tracker plays them.
TEST(TrackerTiming, FinePatternDelaysLengthenTheirRows)
{
    const BothOnsets onsets = playBoth({0, 1, 255}, [] {
        std::vector<std::unique_ptr<ItPattern>> patterns;
        patterns.push_back(pattern(8, {{1, 0x62}, {3, 0x61}, {3, 0xE2, 2}, {5, 0x63}, {5, 4, 2, 'A'}, {6, 0x61, 5}}));
        patterns.push_back(pattern(4, {{0, 0x62}, {0, 0x63, 2}, {2, 0x65}}));
        return patterns;
    });
    ASSERT_EQ(onsets.tracker.size(), 8u + 4 + 1) << testing::PrintToString(onsets.tracker);
    EXPECT_EQ(onsets.nsf, onsets.tracker);
    EXPECT_EQ(onsets.tracker[2].frame - onsets.tracker[1].frame, kSpeed + 2) << "row 1 lasts two ticks more";
}

// A break to a row (Cxx) starts the order the song goes on to at that row,
// as libopenmpt plays it: orders 0, 1 and 2 of 4, 64 and 6 rows, twice
// through the song.
TEST(TrackerTiming, BreaksStartTheNextOrderAtTheirRow)
{
    struct Case {
        const char* name;
        std::vector<Effect> first; // in pattern 0
        std::vector<Effect> last;  // in pattern 2
    };
    const std::vector<Case> cases = {
        {"C05 into the 64 rows of order 1", {{3, 5, 1, 'C'}}, {}},
        {"C with a row past the end of order 1's pattern (row 80)", {{1, 0x50, 1, 'C'}}, {}},
        {"C02 on the last order: order 0 from row 2", {}, {{4, 2, 1, 'C'}}},
        {"B02 beside C03: order 2 from row 3", {{2, 2, 1, 'B'}, {2, 3, 2, 'C'}}, {}},
        {"C03 beside B02 on a later channel", {{2, 3, 1, 'C'}, {2, 2, 2, 'B'}}, {}},
        {"two Cs to order 1, rows 5 and 10", {{3, 5, 1, 'C'}}, {{2, 1, 1, 'B'}, {2, 10, 2, 'C'}}},
        {"C01 in order 2 after a break into its pattern", {{3, 0x3E, 1, 'C'}}, {{5, 1, 1, 'C'}}},
    };
    for (const Case& c : cases) {
        const BothOnsets onsets = playBoth(
            {0, 1, 2, 255},
            [&] {
                std::vector<std::unique_ptr<ItPattern>> patterns;
                patterns.push_back(pattern(4, c.first));
                patterns.push_back(pattern(64, {}));
                patterns.push_back(pattern(6, c.last));
                return patterns;
            },
            kThreeChannels, 2);
        ASSERT_GE(onsets.tracker.size(), 8u) << c.name;
        EXPECT_EQ(onsets.nsf, onsets.tracker) << c.name;
    }
}
