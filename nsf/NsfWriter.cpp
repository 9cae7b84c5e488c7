#include "nsf/NsfWriter.h"

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "driver/DriverImage.h"
#include "io/BinaryFile.h"
#include "io/Console.h"
#include "io/SafeWrite.h"

const std::array<const char*, kAnimalCount> kAnimalNames = {
    "angler", "ant", "antelope", "arctic fox", "armadillo", "ass", "baboon", "bacteria", "badger",
    "bandicoot", "bear", "beaver", "bison", "boar", "bobcat", "buffalo", "bunny", "camel",
    "canary", "capybara", "catfish", "centipede", "cerberus", "cheetah", "chinchilla", "chimp",
    "chipmunk", "cobra", "cockatoo", "cockroach", "cougar", "coyote", "crab", "crocodile", "crow",
    "cucumber", "dingo", "dog", "dogfish", "dolphin", "donkey", "dragon", "DUCK.", "elephant",
    "eel", "falcon", "ferret", "firefly", "fox", "frog", "'gator", "gecko", "gerbil", "giraffe",
    "goldfish", "goose", "gopher", "gorilla", "griffin", "ground hog", "guinea pig", "hamster",
    "hedgehog", "hippo", "horsey", "hydra", "hyena", "iguana", "jackal", "jaguar", "jelly fish",
    "jerboa", "kangaroo", "kinkajou", "kitten", "koala", "kraken", "leopard", "lion", "lionfish",
    "lizard", "llama", "lobster", "mandrill", "manta ray", "manticore", "mantis", "masked owl",
    "minotaur", "mole", "mongoose", "monkey", "mosquito", "mouse", "mule", "muskrat", "musk deer",
    "mustang", "narwhal", "nautilus", "newt", "ocelot", "octopus", "opossum", "ostridge", "otter",
    "panda", "panther", "parakeet", "parrot", "penguin", "pig", "piranha", "platypus", "pony",
    "porcupine", "puppy", "pygmy", "python", "quack", "quail", "raccoon", "raven", "rhino",
    "rodent", "rooster", "salamander", "scorpion", "seal", "serval", "shark", "sheep", "shrew",
    "shrimp", "skunk", "slug", "sphinx", "spider", "squid", "squirrel", "stallion", "stingray",
    "tiger", "toad", "tortoise", "turkey", "turtle", "t-rex", "unicorn", "vicuna", "vulture",
    "walrus", "warthog", "wasp", "waterbuck", "weasel", "whale", "wildcat", "wolf", "wolverine",
    "wombat", "woodchuck", "worm", "yak", "zebra",
};

namespace {

constexpr int32_t kBankSize = 4096;
constexpr int32_t kMaxBanks = 256;
constexpr int32_t kInitialBanks = 8; // mapped at $8000-$FFFF by the header
constexpr size_t kMaxSongs = 255;
constexpr size_t kMaxSlots = 255; // one-byte counts of the module info record
constexpr uint16_t kLoadAddress = 0x8000;
constexpr uint16_t kInitAddress = 0x8000;
constexpr uint16_t kPlayAddress = 0x8003;
constexpr uint16_t kFrameMicroseconds = 16667;
constexpr int32_t kAnimalPosition = 6;
constexpr int32_t kAnimalWidth = 10;
constexpr size_t kVersionPosition = 24;
constexpr size_t kVersionLength = 12;
constexpr int kModuleInfoHeadSize = 96;

struct Placement {
    uint16_t offset;
    uint8_t bank;
};

Placement placementOf(int32_t position)
{
    return {static_cast<uint16_t>(position & (kBankSize - 1)), static_cast<uint8_t>(position / kBankSize)};
}

void writeHeaderText(BinaryFile& file, const char* text)
{
    if (text) {
        file.writeFixedText(text, 31);
        file.writeByte(0);
    } else {
        file.skip(32);
    }
}

void writeHeader(const SongSet& set, BinaryFile& file)
{
    uint8_t chips = 0;
    for (const auto& song : set.songs)
        chips |= song->expansionChips;
    file.writeText("NESM");
    file.writeByte(0x1A);
    file.writeByte(1);
    file.writeByte(static_cast<uint8_t>(set.songs.size()));
    file.writeByte(1);
    file.writeWord(kLoadAddress);
    file.writeWord(kInitAddress);
    file.writeWord(kPlayAddress);
    writeHeaderText(file, set.title);
    writeHeaderText(file, set.author);
    writeHeaderText(file, set.copyright);
    file.writeWord(kFrameMicroseconds);
    for (uint8_t bank = 0; bank < kInitialBanks; ++bank)
        file.writeByte(bank);
    file.writeWord(kFrameMicroseconds);
    file.writeByte(0);
    file.writeByte(chips);
    file.skip(4);
}

// Refuses what the one-byte fields of the file cannot hold and what the
// bank packing cannot place; true when the set can be written.
bool checkLimits(const SongSet& set)
{
    if (set.songs.size() > kMaxSongs) {
        reportError("cannot export %zu songs: an NSF holds at most %zu", set.songs.size(), kMaxSongs);
        return false;
    }
    for (size_t s = 0; s < set.songs.size(); ++s) {
        const ConvertedSong& song = *set.songs[s];
        if (song.patterns.size() > kMaxSlots || song.instruments.size() > kMaxSlots) {
            reportError("song %zu has %zu patterns and %zu instruments: at most %zu of each fit", s + 1,
                        song.patterns.size(), song.instruments.size(), kMaxSlots);
            return false;
        }
        for (size_t i = 0; i < song.instruments.size(); ++i) {
            const int size = instrumentSize(song.instruments[i]);
            if (size >= kBankSize) {
                reportError("instrument %zu (\"%s\") of song %zu needs %d bytes: an instrument must fit in "
                            "less than %d",
                            i + 1, song.instruments[i].name.c_str(), s + 1, size, kBankSize);
                return false;
            }
        }
    }
    return true;
}

// Greedy packing: module info and instrument records lie wholly inside one
// bank (strictly less than the space left), patterns fill the rest and may
// run on into the following banks.
void packRecords(SongSet& set, BinaryFile& file)
{
    std::vector<ConvertedSong*> infos;
    std::vector<DriverInstrument*> instruments;
    std::deque<DriverPattern*> patterns;
    for (auto& song : set.songs) {
        infos.push_back(song.get());
        for (auto& instrument : song->instruments)
            instruments.push_back(&instrument);
        for (auto& pattern : song->patterns)
            patterns.push_back(&pattern);
    }

    while ((!infos.empty() || !instruments.empty()) && !file.writeFailed()) {
        const int free = kBankSize - (file.tell() & (kBankSize - 1));
        auto info = std::find_if(infos.begin(), infos.end(),
                                 [free](const ConvertedSong* song) { return moduleInfoSize(*song) < free; });
        if (info != infos.end()) {
            writeModuleInfo(**info, file);
            infos.erase(info);
            continue;
        }
        auto instrument = std::find_if(instruments.begin(), instruments.end(), [free](const DriverInstrument* i) {
            return instrumentSize(*i) < free;
        });
        if (instrument != instruments.end()) {
            writeInstrument(**instrument, file);
            instruments.erase(instrument);
            continue;
        }
        if (!patterns.empty()) {
            writePattern(*patterns.front(), file);
            patterns.pop_front();
            continue;
        }
        file.skip(free);
    }
    for (DriverPattern* pattern : patterns)
        writePattern(*pattern, file);
}

// Banks the file holds for data ending at dataEnd: every bank the driver can
// map. It maps the bank after the one it reads a pattern or DPCM sample from
// (and moves on to it when a pattern ends on a bank's last byte), and the
// player maps the header's eight banks at load. Whole banks of zeros fill
// the rest.
int32_t paddedBankCount(int32_t dataEnd)
{
    return std::clamp(dataEnd / kBankSize + 2, kInitialBanks, kMaxBanks);
}

} // namespace

int moduleInfoSize(const ConvertedSong& song)
{
    return static_cast<int>((song.patterns.size() + song.instruments.size() + 32) * 3) + song.orderCount;
}

void writeDpcmSample(DpcmSample& sample, BinaryFile& file)
{
    const int32_t misalignment = file.tell() & 63;
    if (misalignment != 0)
        file.skip(64 - misalignment);
    const Placement at = placementOf(file.tell());
    sample.offset = at.offset;
    sample.bank = at.bank;
    file.writeBlock(sample.bytes.data(), sample.bytes.size());
}

void writeModuleInfo(ConvertedSong& song, BinaryFile& file)
{
    const Placement at = placementOf(file.tell());
    song.infoOffset = at.offset;
    song.infoBank = at.bank;

    file.writeByte(song.initialTempo);
    file.writeByte(song.globalVolume);
    file.writeByte(song.initialSpeed);
    file.writeByte(static_cast<uint8_t>(song.patterns.size()));
    file.writeByte(static_cast<uint8_t>(song.instruments.size()));
    file.writeByte(song.orderCount);
    file.writeByte(song.channelCount);
    file.writeByte(song.expansionChips);
    file.skip(8);
    for (size_t k = 0; k < 64; ++k)
        file.writeByte(static_cast<uint8_t>((song.n106Wave[2 * k] & 15) | ((song.n106Wave[2 * k + 1] & 15) << 4)));
    file.writeBlock(song.channelMap.data(), song.channelMap.size());
    file.writeBlock(song.orders.data(), song.orderCount);
    file.skip(static_cast<int32_t>((song.patterns.size() + song.instruments.size()) * 3));
}

void writePattern(DriverPattern& pattern, BinaryFile& file)
{
    const Placement at = placementOf(file.tell());
    pattern.offset = at.offset;
    pattern.bank = at.bank;
    file.writeByte(pattern.rows);
    file.writeBlock(pattern.stream.data(), pattern.stream.size());
}

void writeAddressTables(const ConvertedSong& song, BinaryFile& file)
{
    file.seek(song.infoBank * kBankSize + song.infoOffset + kModuleInfoHeadSize + song.orderCount);
    // A pattern without rows in its stream plays the image's empty pattern,
    // so that the driver never reads the bytes behind its record as rows.
    const Placement empty = placementOf(kDriverEmptyPatternPosition);
    std::vector<Placement> patterns;
    for (const DriverPattern& pattern : song.patterns)
        patterns.push_back(pattern.stream.empty() ? empty : Placement{pattern.offset, pattern.bank});

    for (const Placement& p : patterns)
        file.writeByte(static_cast<uint8_t>(p.offset & 0xFF));
    for (const Placement& p : patterns)
        file.writeByte(static_cast<uint8_t>(0xC0 + p.offset / 256));
    for (const Placement& p : patterns)
        file.writeByte(p.bank);
    for (const DriverInstrument& instrument : song.instruments)
        file.writeByte(static_cast<uint8_t>(instrument.offset & 0xFF));
    for (const DriverInstrument& instrument : song.instruments)
        file.writeByte(static_cast<uint8_t>(0xD0 + instrument.offset / 256));
    for (const DriverInstrument& instrument : song.instruments)
        file.writeByte(instrument.bank);
}

const char* pickAnimal(const SongSet& set)
{
    uint32_t sum = 0;
    for (const auto& song : set.songs) {
        for (const DriverPattern& pattern : song->patterns) {
            for (uint8_t byte : pattern.stream)
                sum += byte;
        }
    }
    return kAnimalNames[sum % kAnimalCount];
}

bool writeNsf(SongSet& set, BinaryFile& file)
{
    if (!checkLimits(set))
        return false;
    writeHeader(set, file);
    file.markOrigin();

    progress("driver version: ");
    file.writeBlock(kDriverImage, kDriverImageSize);
    const std::string version(reinterpret_cast<const char*>(kDriverImage) + kVersionPosition, kVersionLength);
    progress("%s\n", version.c_str());

    const int32_t songCount = static_cast<int32_t>(set.songs.size());
    file.writeByte(static_cast<uint8_t>(songCount));
    const int32_t tablePosition = file.tell();
    file.skip(3 * songCount);

    progress("exporting DPCM...\n");
    int dpcmTotal = 0;
    for (DpcmSample& sample : set.dpcmSamples) {
        writeDpcmSample(sample, file);
        dpcmTotal += static_cast<int>(sample.bytes.size());
    }

    int infoTotal = 0;
    int instrumentTotal = 0;
    int patternTotal = 0;
    for (const auto& song : set.songs) {
        infoTotal += moduleInfoSize(*song);
        for (const DriverInstrument& instrument : song->instruments)
            instrumentTotal += instrumentSize(instrument);
        for (const DriverPattern& pattern : song->patterns)
            patternTotal += static_cast<int>(pattern.stream.size()) + 1;
    }
    const int tableSize = 3 * songCount + 1;
    progress("total data size (excluding alignments!): %i\n",
             patternTotal + tableSize + instrumentTotal + infoTotal + dpcmTotal);
    progress("(%i bytes module table)\n", tableSize);
    progress("(%i bytes module info)\n", infoTotal);
    progress("(%i bytes instrument data)\n", instrumentTotal);
    progress("(%i bytes pattern data)\n", patternTotal);
    progress("(%i bytes dpcm sample data)\n", dpcmTotal);
    progress("nsf driver size: %i bytes\n", static_cast<int>(kDriverImageSize));
    progress("exporting module info/instruments/patterns\n");

    packRecords(set, file);
    const int32_t dataEnd = file.tell();
    if (dataEnd > kMaxBanks * kBankSize) {
        reportError("the song data needs %d bytes: an NSF holds at most %d banks of %d bytes", dataEnd,
                    kMaxBanks, kBankSize);
        return false;
    }
    file.skip(paddedBankCount(dataEnd) * kBankSize - dataEnd);

    progress("writing address tables...\n");
    file.seek(tablePosition);
    for (const auto& song : set.songs) {
        file.writeByte(static_cast<uint8_t>(song->infoOffset & 0xFF));
        file.writeByte(static_cast<uint8_t>(0xC0 + song->infoOffset / 256));
        file.writeByte(song->infoBank);
    }
    for (const auto& song : set.songs)
        writeAddressTables(*song, file);

    progress("embedding animal...\n");
    file.seek(kAnimalPosition);
    file.writeFixedText(pickAnimal(set), kAnimalWidth);
    return true;
}

bool exportNsf(SongSet& set, const std::string& path)
{
    progress("exporting NSF...\n");
    std::string failure;
    if (!writeFileSafely(path, [&set](BinaryFile& file) { return writeNsf(set, file); }, failure)) {
        if (!failure.empty())
            reportError("cannot write '%s': %s", path.c_str(), failure.c_str());
        return false;
    }
    progress("operation success!\n");
    return true;
}
