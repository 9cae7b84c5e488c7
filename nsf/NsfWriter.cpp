#include "nsf/NsfWriter.h"

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "driver/DriverImage.h"
#include "io/BinaryFile.h"
#include "io/Console.h"
#include "io/SafeWrite.h"
#include "nsf/NsfHeader.h"
#include "nsf/Nsfe.h"
#include "nsf/Records.h"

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

constexpr int32_t kInitialBanks = static_cast<int32_t>(kInitialBankValues.size()); // mapped at $8000-$FFFF

// Refuses what the one-byte fields of the file cannot hold and what the
// bank packing cannot place; true when the set can be written.
bool checkLimits(const SongSet& set, MessageLog& log)
{
    if (set.songs.size() > moduletable::kMaxSongs) {
        log.report(Message::TooManySongs, set.songs.size(), moduletable::kMaxSongs);
        return false;
    }
    for (size_t s = 0; s < set.songs.size(); ++s) {
        const ConvertedSong& song = set.songs[s];
        if (song.patterns.size() > moduleinfo::kMaxEntries || song.instruments.size() > moduleinfo::kMaxEntries) {
            log.report(Message::SongTooManyRecords, s + 1, song.patterns.size(), song.instruments.size(),
                       moduleinfo::kMaxEntries);
            return false;
        }
        for (size_t i = 0; i < song.instruments.size(); ++i) {
            const int size = instrumentSize(song.instruments[i]);
            if (size >= kBankSize) {
                log.report(Message::InstrumentTooLarge, i + 1, song.instruments[i].name.c_str(), s + 1, size,
                           kBankSize);
                return false;
            }
        }
    }
    return true;
}

// The sample a dpcm instrument plays, nullptr for other instruments.
const DpcmSample* sampleOf(const SongSet& set, const DriverInstrument& instrument)
{
    const bool listed = instrument.dpcmIndex >= 0 && static_cast<size_t>(instrument.dpcmIndex) < set.dpcmSamples.size();
    return instrument.type == kTypeDpcm && listed ? &set.dpcmSamples[static_cast<size_t>(instrument.dpcmIndex)]
                                                  : nullptr;
}

// Greedy packing: module info and instrument records lie wholly inside one
// bank (strictly less than the space left), patterns fill the rest and may
// run on into the following banks. The DPCM samples are placed already.
void packRecords(const SongSet& set, SetPlacement& placement, BinaryFile& file)
{
    struct Record {
        size_t song;
        size_t index;
    };
    std::vector<size_t> infos;
    std::vector<Record> instruments;
    std::deque<Record> patterns;
    placement.songs.resize(set.songs.size());
    for (size_t s = 0; s < set.songs.size(); ++s) {
        const ConvertedSong& song = set.songs[s];
        placement.songs[s].instruments.resize(song.instruments.size());
        placement.songs[s].patterns.resize(song.patterns.size());
        infos.push_back(s);
        for (size_t i = 0; i < song.instruments.size(); ++i)
            instruments.push_back({s, i});
        for (size_t i = 0; i < song.patterns.size(); ++i)
            patterns.push_back({s, i});
    }
    const auto instrumentOf = [&](Record r) -> const DriverInstrument& {
        return set.songs[r.song].instruments[r.index];
    };
    const auto writeNextPattern = [&] {
        const Record r = patterns.front();
        patterns.pop_front();
        placement.songs[r.song].patterns[r.index] = writePattern(set.songs[r.song].patterns[r.index], file);
    };

    while ((!infos.empty() || !instruments.empty()) && !file.writeFailed()) {
        const int free = kBankSize - (file.tell() & (kBankSize - 1));
        auto info = std::find_if(infos.begin(), infos.end(),
                                 [&](size_t s) { return moduleInfoSize(set.songs[s]) < free; });
        if (info != infos.end()) {
            placement.songs[*info].info = writeModuleInfo(set.songs[*info], file);
            infos.erase(info);
            continue;
        }
        auto instrument = std::find_if(instruments.begin(), instruments.end(),
                                       [&](Record r) { return instrumentSize(instrumentOf(r)) < free; });
        if (instrument != instruments.end()) {
            const DriverInstrument& written = instrumentOf(*instrument);
            const DpcmSample* sample = sampleOf(set, written);
            const int32_t samplePosition = sample ? placement.dpcmSamples[static_cast<size_t>(written.dpcmIndex)] : 0;
            placement.songs[instrument->song].instruments[instrument->index] =
                writeInstrument(written, sample, samplePosition, file);
            instruments.erase(instrument);
            continue;
        }
        if (!patterns.empty()) {
            writeNextPattern();
            continue;
        }
        file.skip(free);
    }
    while (!patterns.empty())
        writeNextPattern();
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

const char* pickAnimal(const SongSet& set)
{
    uint32_t sum = 0;
    for (const auto& song : set.songs) {
        for (const DriverPattern& pattern : song.patterns) {
            for (uint8_t byte : pattern.stream)
                sum += byte;
        }
    }
    return kAnimalNames[sum % kAnimalCount];
}

std::optional<SetPlacement> writeNsf(const SongSet& set, BinaryFile& file, MessageLog& log,
                                     const ExportOptions& options)
{
    if (!checkLimits(set, log))
        return std::nullopt;
    const bool nsfe = options.format == NsfFormat::Nsfe;
    if (nsfe)
        writeNsfeHead(set, options.fadeMilliseconds, file);
    else
        writeNsfHeader(set, file);
    file.markOrigin();

    progress("driver version: ");
    file.writeBlock(kDriverImage, kDriverImageSize);
    const std::string version(reinterpret_cast<const char*>(kDriverImage) + driverimage::kVersionPosition,
                              driverimage::kVersionSize);
    progress("%s\n", version.c_str());

    const int32_t songCount = static_cast<int32_t>(set.songs.size());
    file.writeByte(static_cast<uint8_t>(songCount));
    const int32_t tablePosition = file.tell();
    file.skip(tablesblock::kPosition - tablePosition);
    file.writeBlock(kDriverTables, kDriverTablesSize);
    file.skip(tablesblock::kEnd - file.tell());

    progress("exporting DPCM...\n");
    SetPlacement placement;
    int dpcmTotal = 0;
    for (const DpcmSample& sample : set.dpcmSamples) {
        placement.dpcmSamples.push_back(writeDpcmSample(sample, file));
        dpcmTotal += static_cast<int>(sample.bytes.size());
    }

    int infoTotal = 0;
    int instrumentTotal = 0;
    int patternTotal = 0;
    for (const ConvertedSong& song : set.songs) {
        infoTotal += moduleInfoSize(song);
        for (const DriverInstrument& instrument : song.instruments)
            instrumentTotal += instrumentSize(instrument);
        for (const DriverPattern& pattern : song.patterns)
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

    packRecords(set, placement, file);
    const int32_t dataEnd = file.tell();
    if (dataEnd > kMaxBanks * kBankSize) {
        log.report(Message::SongDataTooLarge, dataEnd, kMaxBanks, kBankSize);
        return std::nullopt;
    }
    const int32_t paddedEnd = paddedBankCount(dataEnd) * kBankSize;
    file.skip(paddedEnd - dataEnd);

    progress("writing address tables...\n");
    file.seek(tablePosition);
    for (const SongPlacement& song : placement.songs) {
        const RecordAddress info = recordAddress(song.info, kPatternWindow);
        file.writeByte(info.low);
        file.writeByte(info.high);
        file.writeByte(info.bank);
    }
    for (size_t s = 0; s < set.songs.size(); ++s)
        writeAddressTables(set.songs[s], placement.songs[s], file);

    progress("embedding animal...\n");
    file.seek(driverimage::kAnimalPosition);
    file.writeFixedText(pickAnimal(set), driverimage::kAnimalSize);
    if (nsfe)
        finishNsfe(paddedEnd, file);
    return placement;
}

std::optional<SetPlacement> exportNsf(const SongSet& set, const std::string& path, MessageLog& log,
                                      const ExportOptions& options)
{
    progress("exporting NSF...\n");
    std::optional<SetPlacement> placement;
    std::string failure;
    // What does not fit is said under the name of the file it is for.
    log.setSource(path);
    const auto write = [&](BinaryFile& file) { return (placement = writeNsf(set, file, log, options)).has_value(); };
    const bool written = writeFileSafely(path, write, failure);
    log.setSource("");
    if (!written) {
        if (!failure.empty())
            log.report(Message::CannotWrite, path.c_str(), failure.c_str());
        return std::nullopt;
    }
    progress("operation success!\n");
    return placement;
}
