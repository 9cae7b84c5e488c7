#include <gtest/gtest.h>

#include "convert/PatternCells.h"
#include "convert/SongSet.h"
#include "io/Console.h"
#include "tests/convert/ConvertTestKit.h"

using testkit::Bytes;
using testkit::makeModule;
using testkit::makeSample;
using testkit::listOf;
using testkit::packedPattern;

namespace {

struct Built {
    SongSet set;
    std::string output;
    std::string errors;
};

// Converts the modules, named a.it, b.it, ...; `errors` gets the messages,
// one per line.
Built build(const ModuleList& modules, const char* title = nullptr)
{
    MessageLog log(false);
    std::vector<std::string> names;
    for (size_t i = 0; i < modules.size(); ++i)
        names.push_back(std::string(1, static_cast<char>('a' + i)) + ".it");
    testing::internal::CaptureStdout();
    SongSet set = buildSongSet(modules, title, "someone", nullptr, log, names);
    std::string output = testing::internal::GetCapturedStdout();
    std::string errors;
    for (const std::string& line : log.lines())
        errors += line + "\n";
    return {std::move(set), output, errors};
}

const char kDrums[] = "map squ sq2 tri nse dmc\rinstr kick\rtype dpcm\rsample 1\r";

} // namespace

TEST(BuildSongSet, TitleRule)
{
    const struct {
        const char* what;
        const char* option;
        const char* first;
        const char* second;
        const char* title;
    } cases[] = {
        {"option wins", "given", "one", "two", "given"},
        {"first module title", nullptr, "one", "two", "one"},
        {"empty first title", nullptr, "", "two", "two"},
        {"empty option", "", "one", "two", "one"},
        {"all empty", nullptr, "", "", ""},
    };
    for (const auto& c : cases) {
        ModuleList modules = listOf(makeModule(c.first, {0}, "map squ\r"), makeModule(c.second, {0}, "map squ\r"));
        Built built = build(modules, c.option);
        ASSERT_NE(built.set.title, nullptr) << c.what;
        EXPECT_STREQ(built.set.title, c.title) << c.what;
        EXPECT_STREQ(built.set.author, "someone");
        EXPECT_EQ(built.set.copyright, nullptr);
    }
}

TEST(BuildSongSet, SongsInOrderSharingOneDpcmList)
{
    auto first = makeModule("one", {0}, kDrums);
    first->samples.push_back(makeSample(std::vector<int16_t>(64, 90)));
    auto second = makeModule("two", {0}, std::string(kDrums) + "instr snare\rtype dpcm\rsample 2\r");
    second->samples.push_back(makeSample(std::vector<int16_t>(64, 90))); // the same data as song 1's
    second->samples.push_back(makeSample(std::vector<int16_t>(64, -90)));
    ModuleList modules = listOf(std::move(first), std::move(second));
    Built built = build(modules);

    ASSERT_EQ(built.set.songs.size(), 2u);
    EXPECT_EQ(built.set.dpcmSamples.size(), 2u);
    EXPECT_EQ(built.set.songs[0].instruments[0].dpcmIndex, 0);
    EXPECT_EQ(built.set.songs[1].instruments[0].dpcmIndex, 0);
    EXPECT_EQ(built.set.songs[1].instruments[1].dpcmIndex, 1);
    EXPECT_EQ(built.output, "-------------------\nAdding module, title=one\nparsing mml...\n"
                            "-------------------\nAdding module, title=two\nparsing mml...\n");
    EXPECT_EQ(built.errors, "");
}

TEST(ConvertSong, OrderLists)
{
    const struct {
        const char* what;
        std::vector<int32_t> orders; // makeModule appends 255
        Bytes kept;
    } cases[] = {
        {"plain", {0, 1, 2}, {0, 1, 2, 255}},
        {"skip marker kept", {0, 254, 1}, {0, 254, 1, 255}},
    };
    for (const auto& c : cases) {
        ModuleList modules = listOf(makeModule("m", c.orders, "map squ\r"));
        Built built = build(modules);
        const ConvertedSong& song = built.set.songs[0];
        EXPECT_EQ(Bytes(song.orders.begin(), song.orders.begin() + song.orderCount), c.kept) << c.what;
    }

    // Without any end marker the list still ends with one, so the driver loops.
    auto endless = makeModule("m", {}, "map squ\r");
    endless->orders.fill(0);
    endless->orderCount = 256;
    auto shorter = makeModule("m", {}, "map squ\r");
    shorter->orders[0] = 3;
    shorter->orderCount = 1;
    auto none = makeModule("m", {}, "map squ\r");
    none->orderCount = 0;
    ModuleList modules;
    modules.push_back(std::move(endless));
    modules.push_back(std::move(shorter));
    modules.push_back(std::move(none));
    Built built = build(modules);
    EXPECT_EQ(built.set.songs[0].orderCount, 255);
    EXPECT_EQ(built.set.songs[0].orders[253], 0);
    EXPECT_EQ(built.set.songs[0].orders[254], 255);
    EXPECT_EQ(built.set.songs[1].orderCount, 2);
    EXPECT_EQ(built.set.songs[1].orders[1], 255);
    EXPECT_EQ(built.set.songs[2].orderCount, 1);
    EXPECT_EQ(built.set.songs[2].orders[0], 255);
}

TEST(ConvertSong, HeaderFieldsChannelMapAndChips)
{
    auto module = makeModule("m", {0}, "map squ sq2 tri\rmap v61\r");
    module->globalVolume = 100;
    module->initialTempo = 150;
    module->initialSpeed = 3;
    auto slow = makeModule("n", {0}, "map squ sq2 tri\r");
    slow->initialTempo = 20; // below the lowest tempo the driver plays
    ModuleList modules = listOf(std::move(module), std::move(slow));
    Built built = build(modules);
    const ConvertedSong& song = built.set.songs[0];
    EXPECT_EQ(song.globalVolume, 100);
    EXPECT_EQ(song.initialTempo, 150);
    EXPECT_EQ(song.initialSpeed, 3);
    EXPECT_EQ(song.channelCount, 1);
    EXPECT_EQ(song.expansionChips, kChipVrc6);
    EXPECT_EQ(song.channelMap[0], kChanVrc6Pulse1);
    EXPECT_EQ(song.channelMap[1], 0); // entries past the count are 0
    EXPECT_EQ(song.n106Wave, defaultN106Wave());

    const ConvertedSong& plain = built.set.songs[1];
    EXPECT_EQ(plain.initialTempo, 32);
    EXPECT_EQ(plain.channelCount, 3);
    std::array<uint8_t, 16> map{0, 1, 2};
    EXPECT_EQ(plain.channelMap, map);
}

TEST(ConvertSong, OnePatternPerSlot)
{
    auto module = makeModule("m", {0, 2, 5}, "map squ\rinstr lead\r");
    module->patterns.push_back(packedPattern(2, {0x81, 0x03, 0x3C, 0x01, 0x00, 0x00}));
    module->patterns.push_back(nullptr);
    module->patterns.push_back(packedPattern(1, {0x00}));
    ModuleList modules = listOf(std::move(module));
    Built built = build(modules);
    const ConvertedSong& song = built.set.songs[0];

    // Slots 0..2 as stored, 3..5 because the orders name slot 5.
    ASSERT_EQ(song.patterns.size(), 6u);
    EXPECT_EQ(song.patterns[0].stream, (Bytes{0x01, 0x00, 0x33, 0x3C, 0x00, 0x00})); // IT instrument 1 is 0
    for (size_t slot : {1, 3, 4, 5}) {
        EXPECT_TRUE(song.patterns[slot].stream.empty()) << slot;
        EXPECT_EQ(song.patterns[slot].rows, 64) << slot;
    }
    EXPECT_EQ(song.patterns[2].stream, Bytes{0x00});
    EXPECT_EQ(song.instruments.size(), 1u);
    EXPECT_EQ(built.errors, "");
}

TEST(ConvertSong, WarnsAboutUnmappedSongsAndUndefinedInstruments)
{
    auto silent = makeModule("quiet one", {0}, "");
    silent->patterns.push_back(packedPattern(1, {0x81, 0x03, 0x3C, 0x05, 0x00})); // no definitions at all
    // An undefined instrument is warned about where a mapped channel plays
    // a note with it: not for a note cut, a channel without a sound source
    // or an instrument given without a note.
    auto module = makeModule("m", {0}, "map squ sq2\rinstr lead\r");
    std::vector<ItRow> rows(4);
    auto cell = [&](int row, int channel, int note, int instrument) {
        ItCell& c = rows[static_cast<size_t>(row)][static_cast<size_t>(channel - 1)];
        c.note = static_cast<int16_t>(note);
        c.instrument = static_cast<int16_t>(instrument);
    };
    cell(0, 1, 60, 3);
    cell(1, 1, 62, -1); // instrument 3 again
    cell(1, 2, 254, 2);
    cell(1, 3, 60, 4);
    cell(2, 2, -1, 2);
    cell(3, 2, 60, -1);
    module->patterns.push_back(std::make_unique<ItPattern>(packPattern(rows)));
    ModuleList modules = listOf(std::move(silent), std::move(module));
    Built built = build(modules);
    EXPECT_EQ(built.errors,
              "quavin: a.it: warning: the definitions map no channel: the song is silent\n"
              "quavin: a.it: warning: a pattern uses more channels than it's supposed to... the map has 0 "
              "(first at song 1, order 0, pattern 0, row 0, channel 1; 1 place)\n"
              "quavin: b.it: warning: instrument 3 is not defined: it plays silence "
              "(first at song 2, order 0, pattern 0, row 0, channel 1; 2 places)\n"
              "quavin: b.it: warning: a pattern uses more channels than it's supposed to... the map has 2 "
              "(first at song 2, order 0, pattern 0, row 1, channel 3; 1 place)\n"
              "quavin: b.it: warning: instrument 2 is not defined: it plays silence "
              "(first at song 2, order 0, pattern 0, row 3, channel 2; 1 place)\n");
    EXPECT_EQ(built.set.songs[0].channelCount, 0);
    EXPECT_EQ(built.set.songs[0].patterns.size(), 1u);
}

TEST(ConvertSong, SlotsAndInstrumentsBeyondOneByteCountsAreLeftOut)
{
    const struct {
        int patterns;
        int instruments;
        size_t keptPatterns;
        size_t keptInstruments;
        bool warns;
    } cases[] = {
        {255, 255, 255, 255, false}, // both counts still fit their byte
        {300, 260, 255, 255, true},
    };
    for (const auto& c : cases) {
        std::string lines = "map squ\r";
        for (int i = 0; i < c.instruments; ++i)
            lines += "instr i" + std::to_string(i) + "\r";
        auto module = makeModule("big", {0}, lines);
        for (int i = 0; i < c.patterns; ++i)
            module->patterns.push_back(packedPattern(1, {0x00}));
        ModuleList modules = listOf(std::move(module));
        Built built = build(modules);
        EXPECT_EQ(built.set.songs[0].patterns.size(), c.keptPatterns) << c.patterns;
        EXPECT_EQ(built.set.songs[0].instruments.size(), c.keptInstruments) << c.instruments;
        EXPECT_EQ(built.errors.find("only the first 255 pattern slots are kept") != std::string::npos, c.warns)
            << built.errors;
        EXPECT_EQ(built.errors.find("only the first 255 instruments") != std::string::npos, c.warns)
            << built.errors;
    }
}
