#include "convert/SongSet.h"

#include <algorithm>
#include <set>

#include "io/Console.h"
#include "mml/Mml.h"

namespace {

// Most entries of the one-byte counts in the module info record.
constexpr size_t kMaxPatterns = moduleinfo::kMaxEntries;
constexpr size_t kMaxInstruments = moduleinfo::kMaxEntries;

// Copies the order list up to and including its first end marker. A list
// without one is cut to fit and gets one, since the driver loops back to
// order 0 only at an end marker.
void copyOrders(const ItModule& module, ConvertedSong& song)
{
    const int limit = std::min<int>(module.orderCount, moduleinfo::kMaxEntries);
    for (int i = 0; i < limit; ++i) {
        song.orders[i] = static_cast<uint8_t>(module.orders[i]);
        if (song.orders[i] == kOrderEnd) {
            song.orderCount = static_cast<uint8_t>(i + 1);
            return;
        }
    }
    const int kept = std::min<int>(limit, moduleinfo::kMaxEntries - 1);
    song.orders[kept] = kOrderEnd;
    song.orderCount = static_cast<uint8_t>(kept + 1);
}

// Walks a pattern's row stream and calls use(row, instrument) for every
// instrument byte in it.
template <typename Use>
void forEachInstrument(const DriverPattern& pattern, int channelCount, Use use)
{
    using namespace patternrecord;
    const std::vector<uint8_t>& s = pattern.stream;
    size_t p = 0;
    auto next = [&]() -> uint8_t { return p < s.size() ? s[p++] : 0; };
    const int groups = groupCount(channelCount);
    for (int row = 0; row < pattern.rows && p < s.size(); ++row) {
        for (int g = 0; g < groups; ++g) {
            const uint8_t mask = next();
            for (int bit = 0; bit < kChannelsPerGroup; ++bit) {
                if (!(mask & (1 << bit)))
                    continue;
                const uint8_t m = next();
                if (m & kNote)
                    next();
                if (m & kInstrument)
                    use(row, next());
                if (m & kVolume)
                    next();
                if (m & kCommand) {
                    next();
                    next();
                }
            }
        }
    }
}

// Tells the composer about patterns that select instruments the definitions
// never made: the driver plays them as silence.
void reportUndefinedInstruments(const ConvertedSong& song, size_t songNumber)
{
    std::set<int> reported;
    for (size_t slot = 0; slot < song.patterns.size(); ++slot) {
        forEachInstrument(song.patterns[slot], song.channelCount, [&](int row, uint8_t instrument) {
            if (instrument == patternrecord::kNoInstrument || instrument < song.instruments.size() ||
                !reported.insert(instrument).second)
                return;
            reportError("song %zu: pattern %zu row %d uses instrument %d, which the definitions do not make: "
                        "it plays silence",
                        songNumber, slot, row, instrument + 1);
        });
    }
}

} // namespace

SongSet buildSongSet(const ModuleList& modules, const char* title, const char* author,
                     const char* copyright)
{
    SongSet set;
    set.title = title;
    set.author = author;
    set.copyright = copyright;
    for (const auto& module : modules) {
        static const ItModule kEmptyModule;
        addSong(set, module ? *module : kEmptyModule);
    }
    return set;
}

void addSong(SongSet& set, const ItModule& module)
{
    progress("-------------------\n");
    progress("Adding module, title=%s\n", module.title);
    set.songs.push_back(convertSong(module, set));
    if (!set.title || !set.title[0])
        set.title = module.title;
}

ConvertedSong convertSong(const ItModule& module, SongSet& set)
{
    ConvertedSong song;
    const size_t songNumber = set.songs.size() + 1;
    song.globalVolume = module.globalVolume;
    song.initialTempo = module.initialTempo;
    song.initialSpeed = module.initialSpeed;
    copyOrders(module, song);

    MmlData data = parseMml(module);
    song.channelCount = static_cast<uint8_t>(data.channelCount & 0xFF);
    song.expansionChips = data.expansionChips;
    song.n106Wave = data.n106Wave;
    if (song.channelCount == 0)
        reportError("song %zu (\"%s\") maps no channel: it will be silent", songNumber, module.title);

    // One entry per slot, and an empty one for every slot the orders name
    // past the last stored pattern (IT plays those as 64 empty rows).
    size_t slotCount = module.patterns.size();
    for (int i = 0; i < song.orderCount; ++i) {
        if (song.orders[i] < kOrderSkip)
            slotCount = std::max<size_t>(slotCount, song.orders[i] + 1u);
    }
    if (slotCount > kMaxPatterns) {
        const bool dropsPatterns = std::any_of(module.patterns.begin() + kMaxPatterns, module.patterns.end(),
                                               [](const auto& pattern) { return pattern != nullptr; });
        if (dropsPatterns)
            reportError("song %zu (\"%s\"): only the first %zu pattern slots are kept; the others are left out",
                        songNumber, module.title, kMaxPatterns);
        slotCount = kMaxPatterns;
    }
    for (size_t slot = 0; slot < slotCount; ++slot) {
        const ItPattern* pattern = slot < module.patterns.size() ? module.patterns[slot].get() : nullptr;
        if (pattern) {
            song.patterns.push_back(convertPattern(*pattern, song.channelCount));
        } else {
            DriverPattern empty;
            empty.rows = patternrecord::kEmptyRows;
            song.patterns.push_back(std::move(empty));
        }
    }

    for (int i = 0; i < song.channelCount && i < kMaxChannels; ++i)
        song.channelMap[i] = data.channelMap[i];

    size_t instrumentCount = data.instruments.size();
    if (instrumentCount > kMaxInstruments) {
        reportError("song %zu (\"%s\"): only the first %zu instruments can be played; the others are left out",
                    songNumber, module.title, kMaxInstruments);
        instrumentCount = kMaxInstruments;
    }
    for (size_t i = 0; i < instrumentCount; ++i)
        song.instruments.push_back(convertInstrument(data.instruments[i], i + 1, module, set.dpcmSamples));

    reportUndefinedInstruments(song, songNumber);
    return song;
}
