// What a song asks for that the NSF does not play as the tracker does: one
// warning per kind of thing, with the first place it happens and the number
// of places.

#include "convert/SongSet.h"

#include <map>
#include <optional>
#include <string>

#include "convert/PatternCells.h"
#include "convert/SongCommands.h"
#include "convert/SongWalk.h"
#include "convert/WrongChannel.h"
#include "driver/Channels.h"
#include "io/Console.h"
#include "mml/Mml.h"

namespace {

using channels::kLastNote;

// A place, in the numbers the tracker shows (channels from 1); -1 where a
// part does not apply.
struct Place {
    int song = -1;
    int order = -1;
    int pattern = -1;
    int row = -1;
    int channel = -1;
};

class Tally {
public:
    // Counts one place of the warning `key`; the text is kept from the first.
    void add(const std::string& key, const Place& place, Message id, std::string text)
    {
        auto [entry, added] = index_.try_emplace(key, entries_.size());
        if (added)
            entries_.push_back({id, std::move(text), place, 0});
        ++entries_[entry->second].count;
    }

    void report(MessageLog& log) const
    {
        for (const Entry& e : entries_)
            log.add(e.id, 0, e.text + describe(e.first, e.count));
    }

private:
    struct Entry {
        Message id;
        std::string text;
        Place first;
        int count;
    };

    static std::string describe(const Place& p, int count)
    {
        std::string parts;
        auto part = [&](const char* name, int value) {
            if (value < 0)
                return;
            parts += (parts.empty() ? "" : ", ") + std::string(name) + " " + std::to_string(value);
        };
        part("song", p.song);
        part("order", p.order);
        part("pattern", p.pattern);
        part("row", p.row);
        part("channel", p.channel);
        return " (first at " + parts + "; " + std::to_string(count) + (count == 1 ? " place)" : " places)");
    }

    std::map<std::string, size_t> index_;
    std::vector<Entry> entries_;
};

std::string noteName(int note)
{
    static const char* const kNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
    // Octaves below 0 as -1, -2, ...: a detuned voice's range can end there.
    const int octave = note >= 0 ? note / 12 : -((11 - note) / 12);
    return kNames[note - 12 * octave] + std::to_string(octave);
}

// The notes a channel plays in tune with an instrument of its kind, or
// nothing when the note does not set its pitch: a duty envelope on a noise
// or dpcm instrument sets the period or the rate itself, whatever the note.
std::optional<channels::NoteRange> noteRange(uint8_t code, const MmlInstrument& instrument)
{
    if (channels::type(instrument.type).dutySetsPitch && instrument.dutyEnvelope.defined)
        return std::nullopt;
    return channels::noteRange(code, instrument.detune);
}

// What the commands the driver leaves out do in the tracker, by letter
// (nullptr: the NSF plays it).
const char* unplayedCommand(int command)
{
    switch (command) {
    case 16: return "panning slide";
    case 24: return "set panning";
    case 25: return "panbrello";
    case 26: return "MIDI macro";
    }
    return nullptr;
}

// The same for S commands, by the parameter's high nibble; S3, S4, S6, SC
// and SD play, SB and SE because the conversion writes them out.
const char* unplayedSCommand(int sub)
{
    static const char* const kNames[16] = {
        "set filter", "glissando control", "set finetune", nullptr, nullptr,
        "panbrello waveform", nullptr, "instrument control", "set panning", "sound control",
        "high sample offset", nullptr, nullptr, nullptr, nullptr, "set active macro"};
    return kNames[sub];
}

// Volume-column effects the driver leaves out: name and meaning. The pitch
// effects play beside any effect but K and L, which are two already.
bool unplayedVolume(int v, int command, std::string& name, const char*& meaning)
{
    struct Range {
        int from, to;
        const char* name;
        const char* meaning;
        bool besideKOrL; // left out only beside K or L
    };
    static const Range kRanges[] = {
        {128, 192, "Px", "set panning", false},
        {105, 114, "Ex", "pitch slide down, beside Kxx or Lxx", true},
        {115, 124, "Fx", "pitch slide up, beside Kxx or Lxx", true},
        {193, 202, "Gx", "tone portamento, beside Kxx or Lxx", true},
        {203, 212, "Hx", "vibrato depth, beside Kxx or Lxx", true},
    };
    const bool kOrL = command == kItCommandK || command == kItCommandL;
    for (const Range& r : kRanges) {
        if (v >= r.from && v <= r.to && (kOrL || !r.besideKOrL)) {
            name = r.name;
            meaning = r.meaning;
            return true;
        }
    }
    return false;
}

struct WarningWalk {
    const ItModule& module;
    const MmlData& data;
    int song;
    Tally tally;
    std::array<int, kItChannels> instrument{}; // the channels' last IT instrument, 0 none
    uint64_t muted = mutedChannels(module);

    void cell(const ItCell& c, const Place& place)
    {
        const int channel = place.channel - 1;
        const bool mapped = channel < data.channelCount;
        const uint8_t code = mapped ? data.channelMap[static_cast<size_t>(channel)] : 0;
        // A channel without a sound source plays only its song commands.
        const bool song = c.command >= 0 && c.actsOnTheSong();
        if (muted >> channel & 1) { // sounds nothing: only its commands on the song
            if (song)
                command(c, code, mapped, place);
            return;
        }
        if (!mapped && (c.note >= 0 || c.instrument >= 0 || c.volume >= 0 || (c.command >= 0 && !song)))
            tally.add("beyond", place, Message::ChannelsBeyondMap,
                      formatMessage(Message::ChannelsBeyondMap, data.channelCount));

        if (c.instrument > 0)
            instrument[static_cast<size_t>(channel)] = c.instrument;
        if (mapped && c.note >= 0 && c.note <= kLastNote)
            note(c.note, code, place);
        if (c.command >= 0 && (mapped || song))
            command(c, code, mapped, place);
        std::string name;
        const char* meaning = nullptr;
        if (mapped && c.volume >= 0 && unplayedVolume(c.volume, c.command, name, meaning))
            tally.add("volume " + name, place, Message::VolumeColumnNotPlayed,
                      formatMessage(Message::VolumeColumnNotPlayed, name.c_str(), meaning));
        // The triangle and the DPCM channel only switch on and off: a volume
        // between silence and full plays at full level, where the tracker
        // (and so the preview) plays it quieter.
        if (mapped && !channels::channel(code).volumeSteps && c.volume > 0 && c.volume < 64)
            tally.add("volume steps " + std::to_string(code), place, Message::VolumeWithoutSteps,
                      formatMessage(Message::VolumeWithoutSteps, static_cast<int>(c.volume),
                                    std::string(channels::channel(code).name).c_str()));
    }

    // An instrument on a channel of another kind is warned about instead of
    // its notes, with what the channel makes of it.
    void note(int note, uint8_t code, const Place& place)
    {
        const int number = instrument[static_cast<size_t>(place.channel - 1)];
        if (static_cast<size_t>(number) > data.instruments.size()) {
            tally.add("undefined " + std::to_string(number), place, Message::UndefinedInstrument,
                      formatMessage(Message::UndefinedInstrument, number));
            return;
        }
        if (number <= 0)
            return;
        const MmlInstrument& definition = data.instruments[static_cast<size_t>(number) - 1];
        const std::string channelName(channels::channel(code).name);
        if (!channels::playsOn(definition.type, code)) {
            tally.add("kind " + std::to_string(number) + " " + channelName, place, Message::WrongChannelKind,
                      formatMessage(Message::WrongChannelKind, number, definition.name.c_str(),
                                    channels::type(definition.type).keyword.data(), channelName.c_str(),
                                    heardOnChannel(definition, code).c_str()));
            return;
        }
        const std::optional<channels::NoteRange> range = noteRange(code, definition);
        if (range && (note < range->lowest || note > range->highest))
            tally.add("range " + channelName + " " + std::to_string(range->lowest) + " " + std::to_string(range->highest),
                      place, Message::NoteOutOfRange,
                      formatMessage(Message::NoteOutOfRange, noteName(note).c_str(), channelName.c_str(),
                                    noteName(range->lowest).c_str(), noteName(range->highest).c_str()));
    }

    void command(const ItCell& c, uint8_t code, bool mapped, const Place& place)
    {
        const char letter = static_cast<char>('A' + c.command - 1);
        if (c.command == kItCommandS) {
            const int sub = c.parameter >> 4;
            if (const char* meaning = unplayedSCommand(sub)) {
                const std::string name = std::string("S") + "0123456789ABCDEF"[sub] + "x";
                tally.add("effect " + name, place, Message::EffectNotPlayed,
                          formatMessage(Message::EffectNotPlayed, name.c_str(), meaning));
            }
        } else if (c.command == 15) {
            if (mapped && code == kChanDpcm)
                tally.add("offset", place, Message::DpcmOffsetNotPlayed, formatMessage(Message::DpcmOffsetNotPlayed));
        } else if (const char* meaning = unplayedCommand(c.command)) {
            const std::string name = std::string(1, letter) + "xx";
            tally.add("effect " + name, place, Message::EffectNotPlayed,
                      formatMessage(Message::EffectNotPlayed, name.c_str(), meaning));
        }
    }

    // Every row the song plays, in play order, through the song once: each
    // visit of an order, each time a loop plays a row again (a delayed
    // row's repetitions start nothing and count once).
    void patterns(const uint8_t* orders, int orderCount)
    {
        const std::vector<PatternCommands> commands = timingCommands(module, orders, orderCount);
        forEachOrderVisit(orders, orderCount, data.stopsAtEnd, commands,
                          [&](int order, const std::vector<PlayedRow>& played) {
                              const size_t number = orders[order];
                              if (number >= module.patterns.size() || !module.patterns[number])
                                  return;
                              const std::vector<ItRow> rows = unpackPattern(*module.patterns[number]);
                              for (const PlayedRow& p : played) {
                                  // A pattern of no rows plays as the empty one: no cells.
                                  const size_t row = static_cast<size_t>(p.row);
                                  if (row >= rows.size() || p.repeat)
                                      continue;
                                  for (int channel = 0; channel < kItChannels; ++channel)
                                      if (!rows[row][static_cast<size_t>(channel)].empty())
                                          cell(rows[row][static_cast<size_t>(channel)],
                                               {song, order, static_cast<int>(number), p.row, channel + 1});
                              }
                          });
    }
};

} // namespace

void reportUnplayed(const ItModule& module, const MmlData& data, int songNumber, const uint8_t* orders,
                    int orderCount, MessageLog& log)
{
    WarningWalk walk{module, data, songNumber, {}, {}};
    walk.patterns(orders, orderCount);
    walk.tally.report(log);
}
