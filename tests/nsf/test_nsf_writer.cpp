#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "driver/DriverImage.h"
#include "io/Console.h"
#include "nsf/NsfWriter.h"
#include "tests/convert/ConvertTestKit.h"

using testkit::Bytes;

namespace {

constexpr size_t kHeader = 128;
// Song data starts behind the driver's tables block, on a bank boundary.
constexpr int32_t kData = tablesblock::kEnd;
constexpr uint8_t kDataBank = kData / 4096;

// Songs put together record by record, with chosen record sizes.
struct SetBuilder {
    SongSet set;

    ConvertedSong& addSong(Bytes orders = {0, 255})
    {
        ConvertedSong song;
        std::copy(orders.begin(), orders.end(), song.orders.begin());
        song.orderCount = static_cast<uint8_t>(orders.size());
        song.channelCount = 1;
        set.songs.push_back(std::move(song));
        return set.songs.back();
    }

    // An instrument record of exactly size bytes (kEnvelopes + 1 or more, or
    // kEnvelopes: 33).
    static void addInstrument(ConvertedSong& song, size_t size)
    {
        DriverInstrument instrument;
        if (size > instrumentrecord::kEnvelopes) {
            instrument.envelopeFlags = envelopeblock::kVolumeFlag;
            instrument.volumeBytes.assign(size - instrumentrecord::kEnvelopes - 1, 1);
        }
        song.instruments.push_back(std::move(instrument));
    }

    // A pattern record of exactly size bytes (the rows byte and the stream).
    static void addPattern(ConvertedSong& song, size_t size, uint8_t fill = 0)
    {
        DriverPattern pattern;
        pattern.rows = 1;
        pattern.stream.assign(size - 1, fill);
        song.patterns.push_back(std::move(pattern));
    }
};

struct Exported {
    bool written = false;
    SetPlacement placement; // where exportNsf put the records
    Bytes file;
    std::string output;
    std::string errors;

    // Data-area bytes [position, position + count).
    Bytes at(size_t position, size_t count) const
    {
        return Bytes(file.begin() + static_cast<long>(kHeader + position),
                     file.begin() + static_cast<long>(kHeader + position + count));
    }
};

Exported exportSet(const SongSet& set, std::string path = "")
{
    if (path.empty())
        path = (testkit::scratchDirectory() / "out.nsf").string();
    Exported result;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    MessageLog log;
    const std::optional<SetPlacement> placement = exportNsf(set, path, log);
    result.written = placement.has_value();
    if (placement)
        result.placement = *placement;
    result.errors = testing::internal::GetCapturedStderr();
    result.output = testing::internal::GetCapturedStdout();
    if (std::filesystem::exists(path))
        result.file = testkit::readFileBytes(path);
    EXPECT_EQ(testkit::leftTemporaries(std::filesystem::path(path).parent_path()), std::vector<std::string>());
    return result;
}

} // namespace

TEST(ExportNsf, WorkedExample)
{
    SetBuilder b;
    ConvertedSong& song = b.addSong({0, 1, 255});
    SetBuilder::addInstrument(song, 39);
    SetBuilder::addInstrument(song, 39);
    SetBuilder::addPattern(song, 65, 1);
    SetBuilder::addPattern(song, 129, 1);
    Exported e = exportSet(b.set);

    ASSERT_TRUE(e.written) << e.errors;
    // The data ends at kData + 383; zeros fill the eight banks the header maps.
    ASSERT_EQ(e.file.size(), kHeader + 8 * 4096);
    EXPECT_EQ(e.at(kData + 383, 8 * 4096 - kData - 383), Bytes(8 * 4096 - kData - 383, 0));
    EXPECT_EQ(e.at(5206, 4), (Bytes{0x01, 0x00, 0xC0, kDataBank}));
    const SongPlacement& placed = e.placement.songs[0];
    EXPECT_EQ(placed.info, kData);
    EXPECT_EQ(moduleInfoSize(song), 111);
    EXPECT_EQ(placed.instruments, (std::vector<int32_t>{kData + 111, kData + 150}));
    EXPECT_EQ(placed.patterns, (std::vector<int32_t>{kData + 189, kData + 254}));
    EXPECT_EQ(e.at(kData + 99, 12), (Bytes{0xBD, 0xFE, 0xC0, 0xC0, kDataBank, kDataBank, 0x6F, 0x96, 0xD0, 0xD0, kDataBank, kDataBank}));
    // Module info head: tempo, global volume, speed, P, I, O, channels, chips.
    EXPECT_EQ(e.at(kData, 8), (Bytes{125, 128, 6, 2, 2, 3, 1, 0}));
    EXPECT_EQ(e.at(kData + 96, 3), (Bytes{0, 1, 255}));
    EXPECT_EQ(e.at(kData + 189, 2), (Bytes{1, 1})); // rows, then the stream

    EXPECT_EQ(e.errors, "");
    EXPECT_EQ(e.output, "exporting NSF...\n"
                        "driver version: ORBLIK v1.0 \n"
                        "exporting DPCM...\n"
                        "total data size (excluding alignments!): 387\n"
                        "(4 bytes module table)\n"
                        "(111 bytes module info)\n"
                        "(78 bytes instrument data)\n"
                        "(194 bytes pattern data)\n"
                        "(0 bytes dpcm sample data)\n"
                        "nsf driver size: 5206 bytes\n"
                        "exporting module info/instruments/patterns\n"
                        "writing address tables...\n"
                        "embedding animal...\n"
                        "operation success!\n");
}

// The driver maps the bank after the one it reads a pattern from; past the
// header's eight banks the file ends with that bank and one more for a
// pattern that ends on a bank's last byte.
TEST(ExportNsf, HoldsEveryBankTheDriverCanMap)
{
    const struct {
        size_t lastByte; // of the one pattern, behind the 101-byte module info
        size_t banks;
    } cases[] = {
        {kData + 200, 8},   // data in the first bank of song data
        {8 * 4096 - 2, 9},  // the pattern's last byte is the one before the last of bank 7
        {8 * 4096 - 1, 10}, // it is the last of bank 7: the driver moves on to bank 8
        {8 * 4096 + 99, 10}, // it ends in bank 8
        {256 * 4096 - 3000, 256}, // it ends in bank 255: the next bank wraps to bank 0
    };
    for (const auto& c : cases) {
        SetBuilder b;
        ConvertedSong& song = b.addSong();
        SetBuilder::addPattern(song, c.lastByte + 1 - kData - 101);
        Exported e = exportSet(b.set);
        ASSERT_TRUE(e.written) << c.lastByte << e.errors;
        EXPECT_EQ(e.placement.songs[0].patterns, std::vector<int32_t>{kData + 101});
        EXPECT_EQ(e.file.size(), kHeader + c.banks * 4096) << c.lastByte;
    }
}

TEST(WriteModuleInfo, RecordLayout)
{
    SetBuilder b;
    ConvertedSong& song = b.addSong({3, 254, 255});
    song.channelCount = 3;
    song.expansionChips = kChipN106;
    song.channelMap = {kChanSquare1, kChanTriangle, kChanN106First};
    song.n106Wave[0] = 1;
    song.n106Wave[1] = 2;
    song.n106Wave[126] = 15;
    song.n106Wave[127] = 3;
    SetBuilder::addPattern(song, 5);
    SetBuilder::addPattern(song, 5);
    SetBuilder::addInstrument(song, 25);
    int32_t position = -1;
    const Bytes record = testkit::writtenBytes([&](BinaryFile& file) { position = writeModuleInfo(song, file); });
    EXPECT_EQ(position, 0);

    Bytes expected{125, 128, 6, 2, 1, 3, 3, kChipN106, 0, 0, 0, 0, 0, 0, 0, 0};
    Bytes wave(64, 0);
    wave[0] = 0x21; // low nibble first
    wave[63] = 0x3F;
    expected.insert(expected.end(), wave.begin(), wave.end());
    Bytes map(16, 0);
    map[1] = kChanTriangle;
    map[2] = kChanN106First;
    expected.insert(expected.end(), map.begin(), map.end());
    expected.insert(expected.end(), {3, 254, 255});
    expected.resize(static_cast<size_t>(moduleInfoSize(song)), 0); // address tables, filled in later
    EXPECT_EQ(record, expected);

    song.stopsAtEnd = true; // byte 8: the song ends at its end marker
    EXPECT_EQ(testkit::writtenBytes([&](BinaryFile& file) { writeModuleInfo(song, file); })[8], 1);
}

TEST(ExportNsf, HeaderAndDriverImage)
{
    SetBuilder b;
    b.addSong().expansionChips = kChipVrc6;
    b.addSong().expansionChips = kChipN106 | kChipFds;
    const std::string longTitle(40, 'T');
    b.set.title = longTitle.c_str();
    b.set.copyright = "2026 us";
    Exported e = exportSet(b.set);
    ASSERT_TRUE(e.written) << e.errors;

    Bytes expected{'N', 'E', 'S', 'M', 0x1A, 1, 2, 1, 0x00, 0x80, 0x00, 0x80, 0x03, 0x80};
    EXPECT_EQ(Bytes(e.file.begin(), e.file.begin() + 14), expected);
    EXPECT_EQ(std::string(e.file.begin() + 14, e.file.begin() + 45), std::string(31, 'T'));
    EXPECT_EQ(e.file[45], 0);
    EXPECT_EQ(Bytes(e.file.begin() + 46, e.file.begin() + 78), Bytes(32, 0)); // author absent
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&e.file[78])), "2026 us");
    EXPECT_EQ(Bytes(e.file.begin() + 110, e.file.begin() + 128),
              (Bytes{0x1B, 0x41, 0, 1, 2, 3, 4, 5, 6, 7, 0x1B, 0x41, 0, kChipVrc6 | kChipN106 | kChipFds, 0, 0, 0, 0}));

    // The image as built, but for the animal at 6..15.
    EXPECT_EQ(e.at(0, 6), Bytes(kDriverImage, kDriverImage + 6));
    EXPECT_EQ(e.at(16, kDriverImageSize - 16), Bytes(kDriverImage + 16, kDriverImage + kDriverImageSize));
    // Two songs: count, then both entries, zeros to the end of the table's room.
    EXPECT_EQ(e.at(5206, 7), (Bytes{2, 0x00, 0xC0, kDataBank, 0x62, 0xC0, kDataBank}));
    EXPECT_EQ(e.at(5213, tablesblock::kPosition - 5213), Bytes(tablesblock::kPosition - 5213, 0));
    EXPECT_EQ(e.placement.songs[1].info, kData + 98);
    // The tables block at its place, zeros behind it up to the song data.
    const int32_t tablesEnd = tablesblock::kPosition + int32_t(kDriverTablesSize);
    EXPECT_EQ(e.at(tablesblock::kPosition, kDriverTablesSize), Bytes(kDriverTables, kDriverTables + kDriverTablesSize));
    EXPECT_EQ(e.at(tablesEnd, kData - tablesEnd), Bytes(kData - tablesEnd, 0));
}

TEST(ExportNsf, DpcmSamplesOnSixtyFourByteBoundaries)
{
    SetBuilder b;
    b.addSong();
    ConvertedSong& song = b.addSong();
    for (size_t length : {17, 3}) {
        DpcmSample sample;
        sample.bytes.assign(length, 0xAA);
        b.set.dpcmSamples.push_back(sample);
    }
    DriverInstrument drum;
    drum.type = kTypeDpcm;
    drum.dpcmIndex = 1;
    song.instruments.push_back(drum);
    Exported e = exportSet(b.set);
    ASSERT_TRUE(e.written) << e.errors;

    EXPECT_EQ(e.placement.dpcmSamples, (std::vector<int32_t>{kData, kData + 64}));
    EXPECT_EQ(e.at(kData, 17), Bytes(17, 0xAA));
    EXPECT_EQ(e.at(kData + 17, 47), Bytes(47, 0));
    // The module info records follow the last sample directly.
    EXPECT_EQ(e.placement.songs[0].info, kData + 67);

    // The drum's record names the second sample: offset 64 in the first bank of song data.
    EXPECT_EQ(e.at(static_cast<size_t>(e.placement.songs[1].instruments[0]) + 9, 4), (Bytes{kDataBank, 128 + 64 / 64, 0, 0}));
    EXPECT_NE(e.output.find("(20 bytes dpcm sample data)\n"), std::string::npos);
}

TEST(ExportNsf, GreedyPackingWithStrictlyLessThanTheFreeSpace)
{
    const struct {
        const char* what;
        std::vector<size_t> instruments;
        std::vector<size_t> patterns;
        std::vector<int> instrumentAt;
        std::vector<int> patternAt;
    } cases[] = {
        // info 103 bytes at the bank's start; 100 bytes left after the first
        // instrument, nothing else fits and no pattern waits: the bank is
        // filled with zeros.
        {"nothing fits", {3893, 150}, {}, {kData + 103, kData + 4096}, {}},
        // the same with a 3000-byte pattern waiting: it runs on into the next bank.
        {"pattern fills", {3890, 120}, {3000}, {kData + 106, kData + 6996}, {kData + 3996}},
        // a record of exactly the free space waits for the next bank.
        {"exact fit waits", {3843, 150}, {}, {kData + 103, kData + 4096}, {}},
        // a pattern written after everything else is placed.
        {"patterns last", {33}, {10, 20}, {kData + 106}, {kData + 139, kData + 149}},
        // the largest instrument that fits an empty bank.
        {"4095 bytes", {4095}, {}, {kData + 4096}, {}},
    };
    for (const auto& c : cases) {
        SetBuilder b;
        ConvertedSong& song = b.addSong(Bytes{255});
        for (size_t size : c.instruments)
            SetBuilder::addInstrument(song, size);
        for (size_t size : c.patterns)
            SetBuilder::addPattern(song, size, 1);
        Exported e = exportSet(b.set);
        ASSERT_TRUE(e.written) << c.what << e.errors;
        const SongPlacement& placed = e.placement.songs[0];
        EXPECT_EQ(placed.info, kData) << c.what;
        EXPECT_EQ(placed.instruments, std::vector<int32_t>(c.instrumentAt.begin(), c.instrumentAt.end())) << c.what;
        EXPECT_EQ(placed.patterns, std::vector<int32_t>(c.patternAt.begin(), c.patternAt.end())) << c.what;
        if (c.instrumentAt.size() > 1 && c.instrumentAt[1] == kData + 4096) {
            const int gapStart = c.instrumentAt[0] + static_cast<int>(c.instruments[0]);
            EXPECT_EQ(e.at(gapStart, kData + 4096 - gapStart), Bytes(kData + 4096 - gapStart, 0)) << c.what;
        }
    }
}

TEST(ExportNsf, EmptyStreamPatternsPlayTheDriversEmptyPattern)
{
    SetBuilder b;
    ConvertedSong& song = b.addSong(Bytes{0, 1, 255});
    DriverPattern blank;
    blank.rows = 64;
    song.patterns.push_back(blank);
    song.patterns.push_back(blank);
    Exported e = exportSet(b.set);
    ASSERT_TRUE(e.written) << e.errors;

    const int empty = kDriverEmptyPatternPosition;
    EXPECT_EQ(e.at(empty, 1), Bytes{64});
    EXPECT_EQ(e.at(empty + 1, 128), Bytes(128, 0));
    const Bytes low(2, static_cast<uint8_t>(empty & 0xFF));
    const Bytes high(2, static_cast<uint8_t>(0xC0 + (empty & 4095) / 256));
    const Bytes bank(2, static_cast<uint8_t>(empty / 4096));
    const int tables = kData + 96 + 3;
    EXPECT_EQ(e.at(tables, 2), low);
    EXPECT_EQ(e.at(tables + 2, 2), high);
    EXPECT_EQ(e.at(tables + 4, 2), bank);
    // The records themselves stay where the packing put them.
    const std::vector<int32_t>& patterns = e.placement.songs[0].patterns;
    ASSERT_EQ(patterns.size(), 2u);
    EXPECT_EQ(patterns[1], patterns[0] + 1);
    EXPECT_EQ(e.at(static_cast<size_t>(patterns[0]), 2), (Bytes{64, 64}));
    // Only empty patterns: the pattern sum is 0.
    EXPECT_EQ(e.at(6, 10), (Bytes{'a', 'n', 'g', 'l', 'e', 'r', 0, 0, 0, 0}));
}

TEST(PickAnimal, SumOfThePatternStreams)
{
    const struct {
        Bytes stream;
        const char* name;
    } cases[] = {{{}, "angler"}, {{40, 2}, "DUCK."}, {{164}, "zebra"}, {{200, 130}, "angler"}, {{3}, "arctic fox"}};
    for (const auto& c : cases) {
        SetBuilder b;
        ConvertedSong& song = b.addSong();
        DriverPattern pattern;
        pattern.rows = 99; // rows bytes do not count
        pattern.stream = c.stream;
        song.patterns.push_back(pattern);
        EXPECT_STREQ(pickAnimal(b.set), c.name);
    }
    EXPECT_EQ(kAnimalNames.size(), 165u);
    EXPECT_STREQ(kAnimalNames[42], "DUCK.");
    for (const char* name : kAnimalNames)
        EXPECT_LE(std::strlen(name), 10u) << name;

    // A ten-letter name fills the field without a terminator.
    SetBuilder b;
    SetBuilder::addPattern(b.addSong(), 2, 3);
    Exported e = exportSet(b.set);
    EXPECT_EQ(e.at(6, 11), (Bytes{'a', 'r', 'c', 't', 'i', 'c', ' ', 'f', 'o', 'x', kDriverImage[16]}));
}

TEST(ExportNsf, RefusesWhatTheFileCannotHold)
{
    const auto dir = testkit::scratchDirectory();
    const std::string path = (dir / "kept.nsf").string();
    const struct {
        const char* what;
        void (*make)(SetBuilder&);
        const char* message;
    } cases[] = {
        {"256 songs",
         [](SetBuilder& b) {
             for (int i = 0; i < 256; ++i)
                 b.addSong();
         },
         "cannot export 256 songs: an NSF holds at most 255\n"},
        {"4096-byte instrument",
         [](SetBuilder& b) {
             b.addSong();
             ConvertedSong& song = b.addSong();
             SetBuilder::addInstrument(song, 25);
             SetBuilder::addInstrument(song, 4096);
             song.instruments[1].name = "huge";
         },
         "instrument 2 (\"huge\") of song 2 needs 4096 bytes: an instrument must fit in less than 4096\n"},
        {"more than 256 banks",
         [](SetBuilder& b) {
             ConvertedSong& song = b.addSong();
             for (int i = 0; i < 255; ++i)
                 SetBuilder::addPattern(song, 4200);
         },
         "the song data needs 1084151 bytes: an NSF holds at most 256 banks of 4096 bytes\n"},
    };
    for (const auto& c : cases) {
        {
            std::FILE* old = std::fopen(path.c_str(), "wb");
            std::fputs("old", old);
            std::fclose(old);
        }
        SetBuilder b;
        c.make(b);
        Exported e = exportSet(b.set, path);
        EXPECT_FALSE(e.written) << c.what;
        EXPECT_EQ(e.errors, "quavin: " + path + ": " + c.message) << c.what; // named after the NSF
        EXPECT_EQ(e.output.find("operation success!"), std::string::npos) << c.what;
        EXPECT_EQ(e.file, (Bytes{'o', 'l', 'd'})) << c.what; // the earlier file is left alone
    }
}

TEST(ExportNsf, OutputThatCannotBeCreated)
{
    SetBuilder b;
    b.addSong();
    const std::string path = (testkit::scratchDirectory() / "missing" / "out.nsf").string();
    Exported e = exportSet(b.set, path);
    EXPECT_FALSE(e.written);
    EXPECT_EQ(e.errors, "quavin: cannot write '" + path + "': No such file or directory\n");
    EXPECT_EQ(e.output.find("operation success!"), std::string::npos);
    EXPECT_TRUE(e.file.empty());
}

TEST(ExportNsf, QuietModePrintsNothing)
{
    SetBuilder b;
    b.addSong();
    quietMode = true;
    Exported e = exportSet(b.set);
    quietMode = false;
    EXPECT_TRUE(e.written);
    EXPECT_EQ(e.output, "");
}
