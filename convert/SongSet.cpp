#include "convert/SongSet.h"

#include <algorithm>
#include <cstring>

#include "convert/BreakRows.h"
#include "convert/EffectMemory.h"
#include "convert/PatternCells.h"
#include "convert/SongCommands.h"
#include "convert/SongTime.h"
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

} // namespace

SongSet buildSongSet(const ModuleList& modules, const char* title, const char* author,
                     const char* copyright, MessageLog& log, const std::vector<std::string>& names)
{
    SongSet set;
    set.title = title;
    set.author = author;
    set.copyright = copyright;
    for (size_t i = 0; i < modules.size(); ++i) {
        static const ItModule kEmptyModule;
        log.setSource(i < names.size() ? names[i] : std::string());
        addSong(set, modules[i] ? *modules[i] : kEmptyModule, log);
    }
    log.setSource({});
    return set;
}

SongSet buildSongSet(const ModuleList& modules, const char* title, const char* author,
                     const char* copyright)
{
    MessageLog log;
    return buildSongSet(modules, title, author, copyright, log);
}

void addSong(SongSet& set, const ItModule& module, MessageLog& log)
{
    progress("-------------------\n");
    progress("Adding module, title=%s\n", module.title);
    set.songs.push_back(convertSong(module, set, log));
    if (!set.title || !set.title[0])
        set.title = module.title;
}

ConvertedSong convertSong(const ItModule& module, SongSet& set, MessageLog& log)
{
    ConvertedSong song;
    const size_t songNumber = set.songs.size() + 1;
    song.title.assign(module.title, strnlen(module.title, sizeof module.title));
    song.title.erase(song.title.find_last_not_of(' ') + 1);
    song.globalVolume = static_cast<uint8_t>(std::clamp<int>(module.globalVolume, 0, kItMaxGlobalVolume));
    // The driver's tick steps start at the lowest tempo: lower ones play at it.
    song.initialTempo = static_cast<uint8_t>(std::max<int>(module.initialTempo, tickclock::kLowestTempo));
    song.initialSpeed = module.initialSpeed;
    copyOrders(module, song);

    // A song whose definitions have errors is converted all the same (the
    // caller writes nothing), without the warnings about its patterns.
    const int errorsBefore = log.errorCount();
    MmlData data = parseMml(songMessage(module), moduleSamples(module), log);
    const bool definitionsHaveErrors = log.errorCount() > errorsBefore;
    song.channelCount = static_cast<uint8_t>(data.channelCount & 0xFF);
    song.expansionChips = data.expansionChips;
    song.n106Wave = data.n106Wave;
    song.stopsAtEnd = data.stopsAtEnd;
    if (song.channelCount == 0 && !definitionsHaveErrors)
        log.report(Message::NoChannelMapped);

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
            log.report(Message::TooManyPatterns, static_cast<int>(kMaxPatterns));
        slotCount = kMaxPatterns;
    }
    const std::array<uint8_t, moduleinfo::kMaxEntries> playedOrders = song.orders;
    const int playedOrderCount = song.orderCount;
    const std::vector<std::optional<ItPattern>> timed = writeOutTiming(module, song, slotCount, log);
    const uint64_t silent = silentChannels(module, song.channelCount);
    std::vector<std::vector<ItRow>> slots(slotCount);
    std::vector<bool> stored(slotCount);
    for (size_t slot = 0; slot < slotCount; ++slot) {
        const ItPattern* pattern = slot < module.patterns.size() ? module.patterns[slot].get() : nullptr;
        if (slot < timed.size() && timed[slot])
            pattern = &*timed[slot];
        if (!pattern)
            continue;
        stored[slot] = true;
        slots[slot] = unpackPattern(*pattern);
        silenceChannels(slots[slot], silent);
    }
    writeOutBreakRows(slots, stored, song, kMaxPatterns);
    for (size_t slot = 0; slot < slots.size(); ++slot) {
        if (!stored[slot])
            continue;
        std::vector<LostSongCommands> lost;
        song.usesVolumes = song.usesVolumes || changesVolumes(slots[slot]);
        placeSongCommands(slots[slot], song.channelCount, lost);
        for (const LostSongCommands& l : lost)
            log.report(Message::NoRoomForSongCommands, static_cast<int>(slot), l.row, l.count);
    }
    // The effect memory, the way the song plays (copies take new orders and slots).
    // Amiga slides move the period of the note's sample, by its C5 speed.
    const AmigaSlides amiga(module.initialSpeed, [&module](int instrument, int note) {
        int sample = instrument;
        if (module.useInstruments)
            sample = instrument > 0 && size_t(instrument) <= module.instruments.size()
                         ? module.instruments[size_t(instrument) - 1]->keyboard[size_t(note)].sample
                         : 0;
        const bool has = sample > 0 && size_t(sample) <= module.samples.size() && module.samples[size_t(sample) - 1];
        return has && module.samples[size_t(sample) - 1]->c5Speed > 0 ? module.samples[size_t(sample) - 1]->c5Speed
                                                                     : 8363.0;
    });
    LoweredSong lowered = lowerPlayedPatterns(slots, song.orders.data(), song.orderCount, song.stopsAtEnd,
                                              !module.linkGxxMemory, song.channelCount, kMaxPatterns,
                                              module.linearSlides ? nullptr : &amiga);
    if (lowered.orders.size() != song.orderCount) {
        std::vector<OrderSource> sources;
        for (int source : lowered.sources)
            sources.push_back(song.orderSources.empty() ? OrderSource{source, {}}
                                                        : song.orderSources[static_cast<size_t>(source)]);
        song.orderSources = std::move(sources);
    }
    std::copy(lowered.orders.begin(), lowered.orders.end(), song.orders.begin());
    song.orderCount = static_cast<uint8_t>(lowered.orders.size());
    for (size_t slot = 0; slot < lowered.patterns.size(); ++slot) {
        if (slot < stored.size() && !stored[slot]) {
            DriverPattern empty;
            empty.rows = patternrecord::kEmptyRows;
            song.patterns.push_back(std::move(empty));
        } else {
            song.patterns.push_back(convertPattern(lowered.patterns[slot], song.channelCount));
        }
    }

    for (int i = 0; i < song.channelCount && i < kMaxChannels; ++i)
        song.channelMap[i] = data.channelMap[i];
    for (int i = 0; i < kMaxChannels; ++i)
        song.channelVolume[i] = static_cast<uint8_t>(std::clamp<int>(module.channelVolume[i], 0, kItMaxVolume));
    song.usesVolumes = song.usesVolumes || song.globalVolume != kItMaxGlobalVolume ||
                       std::any_of(song.channelVolume.begin(), song.channelVolume.end(),
                                   [](uint8_t v) { return v != kItMaxVolume; });

    size_t instrumentCount = data.instruments.size();
    if (instrumentCount > kMaxInstruments) {
        log.report(Message::TooManyInstruments, static_cast<int>(kMaxInstruments));
        instrumentCount = kMaxInstruments;
    }
    for (size_t i = 0; i < instrumentCount; ++i)
        song.instruments.push_back(convertInstrument(data.instruments[i], i + 1, module, set.dpcmSamples, log));

    if (!definitionsHaveErrors)
        reportUnplayed(module, data, static_cast<int>(songNumber), playedOrders.data(), playedOrderCount, log);

    if (song.stopsAtEnd && !addSilentEnd(song)) {
        log.report(Message::NoRoomForSilentEnd);
        song.stopsAtEnd = false;
    }
    song.time = timeSong(song);
    return song;
}
