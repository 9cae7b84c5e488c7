#include "nsf/NsfWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "driver/DriverImage.h"
#include "io/BinaryFile.h"
#include "io/Console.h"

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

constexpr uint16_t kFrameMicroseconds = 16667;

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
    file.writeWord(driverimage::kLoadAddress);
    file.writeWord(driverimage::kInitAddress);
    file.writeWord(driverimage::kPlayAddress);
    writeHeaderText(file, set.title);
    writeHeaderText(file, set.author);
    writeHeaderText(file, set.copyright);
    file.writeWord(kFrameMicroseconds);
    for (uint8_t bank = 0; bank < 8; ++bank)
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
    if (set.songs.size() > moduletable::kMaxSongs) {
        reportError("cannot export %zu songs: an NSF holds at most %zu", set.songs.size(), moduletable::kMaxSongs);
        return false;
    }
    for (size_t s = 0; s < set.songs.size(); ++s) {
        const ConvertedSong& song = *set.songs[s];
        if (song.patterns.size() > moduleinfo::kMaxEntries || song.instruments.size() > moduleinfo::kMaxEntries) {
            reportError("song %zu has %zu patterns and %zu instruments: at most %zu of each fit", s + 1,
                        song.patterns.size(), song.instruments.size(), moduleinfo::kMaxEntries);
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

// One address table: the low bytes, the high bytes, the banks.
void writeAddressTable(const std::vector<RecordAddress>& addresses, BinaryFile& file)
{
    for (const RecordAddress& a : addresses)
        file.writeByte(a.low);
    for (const RecordAddress& a : addresses)
        file.writeByte(a.high);
    for (const RecordAddress& a : addresses)
        file.writeByte(a.bank);
}

bool reportWriteFailure(const std::string& path, const char* reason)
{
    reportError("cannot write '%s': %s", path.c_str(), reason);
    return false;
}

} // namespace

int moduleInfoSize(const ConvertedSong& song)
{
    return moduleinfo::size(song.patterns.size(), song.instruments.size(), song.orderCount);
}

void writeDpcmSample(DpcmSample& sample, BinaryFile& file)
{
    const int32_t misalignment = file.tell() % dpcm::kAlignment;
    if (misalignment != 0)
        file.skip(dpcm::kAlignment - misalignment);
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

    using namespace moduleinfo;
    std::array<uint8_t, kOrders> head{};
    head[kTempo] = song.initialTempo;
    head[kGlobalVolume] = song.globalVolume;
    head[kSpeed] = song.initialSpeed;
    head[kPatternCount] = static_cast<uint8_t>(song.patterns.size());
    head[kInstrumentCount] = static_cast<uint8_t>(song.instruments.size());
    head[kOrderCount] = song.orderCount;
    head[kChannelCount] = song.channelCount;
    head[kExpansionChips] = song.expansionChips;
    for (size_t k = 0; k < kN106WaveSize; ++k)
        head[kN106Wave + k] = static_cast<uint8_t>((song.n106Wave[2 * k] & 15) | ((song.n106Wave[2 * k + 1] & 15) << 4));
    std::copy(song.channelMap.begin(), song.channelMap.end(), head.begin() + kChannelMap);
    file.writeBlock(head.data(), head.size());
    file.writeBlock(song.orders.data(), song.orderCount);
    file.skip(static_cast<int32_t>((song.patterns.size() + song.instruments.size()) * kTablesPerEntry));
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
    file.seek(song.infoBank * kBankSize + song.infoOffset + moduleinfo::kOrders + song.orderCount);
    // A pattern without rows in its stream plays the image's empty pattern,
    // so that the driver never reads the bytes behind its record as rows.
    std::vector<RecordAddress> patterns;
    for (const DriverPattern& pattern : song.patterns) {
        const int32_t position =
            pattern.stream.empty() ? kDriverEmptyPatternPosition : pattern.bank * kBankSize + pattern.offset;
        patterns.push_back(recordAddress(position, kPatternWindow));
    }
    std::vector<RecordAddress> instruments;
    for (const DriverInstrument& instrument : song.instruments)
        instruments.push_back(recordAddress(instrument.bank * kBankSize + instrument.offset, kInstrumentWindow));
    writeAddressTable(patterns, file);
    writeAddressTable(instruments, file);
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

bool exportNsf(SongSet& set, const std::string& path)
{
    progress("exporting NSF...\n");
    if (!checkLimits(set))
        return false;

    const std::string partPath = path + ".part";
    BinaryFile file;
    file.openForWriting(partPath);
    if (!file.isOpen())
        return reportWriteFailure(path, file.lastError().c_str());

    writeHeader(set, file);
    file.markOrigin();

    progress("driver version: ");
    file.writeBlock(kDriverImage, kDriverImageSize);
    const std::string version(reinterpret_cast<const char*>(kDriverImage) + driverimage::kVersionPosition,
                              driverimage::kVersionSize);
    progress("%s\n", version.c_str());

    const int32_t songCount = static_cast<int32_t>(set.songs.size());
    file.writeByte(static_cast<uint8_t>(songCount));
    const int32_t tablePosition = file.tell();
    file.skip(moduletable::kEntrySize * songCount);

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
    const int tableSize = moduletable::kEntries + moduletable::kEntrySize * songCount;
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
        file.close();
        std::remove(partPath.c_str());
        reportError("the song data needs %d bytes: an NSF holds at most %d banks of %d bytes", dataEnd,
                    kMaxBanks, kBankSize);
        return false;
    }

    progress("writing address tables...\n");
    file.seek(tablePosition);
    for (const auto& song : set.songs) {
        const RecordAddress info = recordAddress(song->infoBank * kBankSize + song->infoOffset, kPatternWindow);
        file.writeByte(info.low);
        file.writeByte(info.high);
        file.writeByte(info.bank);
    }
    for (const auto& song : set.songs)
        writeAddressTables(*song, file);

    progress("embedding animal...\n");
    file.seek(driverimage::kAnimalPosition);
    file.writeFixedText(pickAnimal(set), driverimage::kAnimalSize);

    file.close();
    if (file.writeFailed()) {
        const int error = errno;
        std::remove(partPath.c_str());
        return reportWriteFailure(path, error ? std::strerror(error) : "write failed");
    }
    if (std::rename(partPath.c_str(), path.c_str()) != 0) {
        const int error = errno;
        std::remove(partPath.c_str());
        return reportWriteFailure(path, std::strerror(error));
    }
    progress("operation success!\n");
    return true;
}
