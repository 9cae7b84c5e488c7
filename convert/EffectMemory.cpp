#include "convert/EffectMemory.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "convert/PatternCells.h"
#include "convert/SongWalk.h"
#include "driver/DriverLayout.h"

namespace {

// Volume-column ranges (IT's bytes).
constexpr int kVolumeSet = 64;       // 0..64: the volume
constexpr int kVolumeSlides = 65;    // a, b, c, d: 65..104, ten each
constexpr int kPitchDown = 105;      // e: 105..114
constexpr int kPitchUp = 115;        // f: 115..124
constexpr int kPortamento = 193;     // g: 193..202
constexpr int kVibratoDepth = 203;   // h: 203..212
constexpr int kRangeSize = 10;

// Volume column g's speeds, as G parameters.
constexpr uint8_t kPortamentoSpeed[kRangeSize] = {0, 1, 4, 8, 16, 32, 64, 96, 128, 255};

uint8_t recall(uint8_t parameter, uint8_t& remembered, Recall how)
{
    if (how == Recall::ByNibble) {
        const int high = parameter & 0xF0 ? parameter & 0xF0 : remembered & 0xF0;
        const int low = parameter & 0x0F ? parameter & 0x0F : remembered & 0x0F;
        parameter = static_cast<uint8_t>(high | low);
    } else if (parameter == 0) {
        return remembered;
    }
    remembered = parameter;
    return parameter;
}

class Lowering {
public:
    Lowering(ChannelMemory& memory, bool linkedPortamento) : m(memory), linked(linkedPortamento) {}

    DriverCell lower(const ItCell& cell)
    {
        DriverCell out{.note = cell.note, .instrument = cell.instrument};
        // The effect column's parameter goes into the memory before the
        // volume column's takes it, as IT plays them.
        std::vector<DriverCommand> commands;
        if (cell.command > 0)
            effect(static_cast<uint8_t>(cell.command), cell.parameter, commands);
        volumeColumn(cell.volume, out, commands);
        commands.resize(std::min(commands.size(), out.commands.size()));
        if (commands.size() == 2 && commands[1].command == kItCommandG)
            std::swap(commands[0], commands[1]);
        for (size_t i = 0; i < commands.size(); ++i)
            out.commands[i] = commands[i];
        afterCut(out);
        return out;
    }

private:
    void afterCut(DriverCell& out)
    {
        const bool note = out.note >= 0 && out.note < patternrecord::kNoteFade;
        if (note && out.instrument < 0 && m.cut)
            out.instrument = m.instrument;
        if (out.instrument >= 0)
            m.instrument = out.instrument;
        if (note)
            m.cut = false;
        for (const DriverCommand& d : out.commands)
            m.cut = m.cut || (d.command == kItCommandS && d.parameter >> 4 == kItNoteCut);
        m.cut = m.cut || out.note == patternrecord::kNoteCut;
    }

    uint8_t& value(Memory memory) { return m.value[static_cast<size_t>(memory)]; }

    Memory portamentoMemory() const { return linked ? Memory::PitchSlide : Memory::Portamento; }

    DriverCommand portamento(uint8_t speed) { return {kItCommandG, recall(speed, value(portamentoMemory()), Recall::Whole)}; }

    // H and U: speed and depth (in U's steps) apart, 0 keeping the last.
    DriverCommand vibrato(int speed, int depth)
    {
        if (speed)
            value(Memory::Vibrato) = static_cast<uint8_t>(speed);
        if (depth)
            m.vibratoDepth = static_cast<uint8_t>(depth);
        const int s = value(Memory::Vibrato) << 4;
        if (m.vibratoDepth % 4 == 0)
            return {m.vibratoWave ? static_cast<uint8_t>(patternrecord::kVibratoInWave) : kItCommandH,
                    static_cast<uint8_t>(s | m.vibratoDepth / 4)};
        return {kItCommandU, static_cast<uint8_t>(s | m.vibratoDepth)};
    }

    void volumeColumn(int v, DriverCell& out, std::vector<DriverCommand>& commands)
    {
        if (v < 0)
            return;
        if (v <= kVolumeSet) {
            out.volume = static_cast<int16_t>(v);
        } else if (v < kPitchDown) { // the four volume slides share one memory
            const int kind = (v - kVolumeSlides) / kRangeSize;
            const uint8_t x = recall(static_cast<uint8_t>((v - kVolumeSlides) % kRangeSize),
                                     value(Memory::VolumeColumnSlide), Recall::Whole);
            if (x)
                out.volume = static_cast<int16_t>(kVolumeSlides + kind * kRangeSize + x);
        } else if (v < kPitchUp + kRangeSize) { // e and f: E and F by x * 4
            const bool up = v >= kPitchUp;
            const int x = v - (up ? kPitchUp : kPitchDown);
            uint8_t p = recall(static_cast<uint8_t>(x * 4), value(Memory::PitchSlide), Recall::Whole);
            // A fine slide taken from the memory slides on the later ticks
            // by its whole value * 4, as IT: by DF's, the driver's largest.
            p = std::min<uint8_t>(p, kItLargestSlide);
            commands.push_back({up ? kItCommandF : kItCommandE, p});
        } else if (v >= kPortamento && v < kPortamento + kRangeSize) {
            commands.push_back(portamento(kPortamentoSpeed[v - kPortamento]));
        } else if (v >= kVibratoDepth && v < kVibratoDepth + kRangeSize) {
            commands.push_back(vibrato(0, (v - kVibratoDepth) * 4));
        }
    }

    void effect(uint8_t command, uint8_t parameter, std::vector<DriverCommand>& commands)
    {
        if (command >= kCommandMemory.size()) {
            commands.push_back({command, parameter});
            return;
        }
        const CommandMemory rule = kCommandMemory[command];
        switch (command) {
        case kItCommandG:
            commands.push_back(portamento(parameter));
            return;
        case kItCommandH:
            commands.push_back(vibrato(parameter >> 4, (parameter & 0x0F) * 4));
            return;
        case kItCommandU:
            commands.push_back(vibrato(parameter >> 4, parameter & 0x0F));
            return;
        case kItCommandK:
            commands.push_back(vibrato(0, 0));
            break;
        case kItCommandL:
            commands.push_back(portamento(0));
            break;
        default:
            break;
        }
        uint8_t p = parameter;
        if (rule.memory != Memory::None)
            p = recall(parameter, value(rule.memory), rule.recall);
        // An S00 repeats no pattern loop or delay: the conversion has
        // written those out from the stored commands.
        const int x = p >> 4;
        if (command == kItCommandS && parameter == 0 &&
            (x == kItFinePatternDelay || x == kItPatternLoop || x == kItPatternDelay))
            p = 0;
        // S6x: the driver's fine delay (S60 adds nothing).
        if (command == kItCommandS && x == kItFinePatternDelay) {
            if (p & 0x0F)
                commands.push_back({static_cast<uint8_t>(patternrecord::kFineDelay), static_cast<uint8_t>(p & 0x0F)});
            return;
        }
        // S3x and S4x: the driver's own wave commands, the parameter the
        // wave * 64 (above 3 the sine, as in IT).
        if (command == kItCommandS && (x == kItVibratoWave || x == kItTremoloWave)) {
            const int wave = (p & 0x0F) < 4 ? p & 0x0F : 0;
            (x == kItVibratoWave ? m.vibratoWave : m.tremoloWave) = static_cast<uint8_t>(wave);
            commands.push_back({static_cast<uint8_t>(x == kItVibratoWave ? patternrecord::kVibratoWave
                                                                          : patternrecord::kTremoloWave),
                                static_cast<uint8_t>(wave * 64)});
            return;
        }
        // K and L: their slide; R in another wave than the sine: the driver's own.
        uint8_t code = command;
        if (command == kItCommandK || command == kItCommandL)
            code = kItCommandD;
        else if (command == kItCommandR && m.tremoloWave)
            code = static_cast<uint8_t>(patternrecord::kTremoloInWave);
        commands.push_back({code, p});
    }

    ChannelMemory& m;
    bool linked;
};

} // namespace

DriverCell lowerCell(const ItCell& cell, ChannelMemory& memory, bool linkedPortamento)
{
    return Lowering(memory, linkedPortamento).lower(cell);
}

namespace {

void lowerRow(const ItRow& row, DriverRow& out, SongMemory& memory, bool linkedPortamento,
              const AmigaSlides* amiga = nullptr)
{
    std::array<AmigaPitch, kItChannels> pitch;
    for (size_t c = 0; c < row.size(); ++c)
        pitch[c] = memory[c].amiga;
    const int ticks = amiga ? amiga->rowTicks(row, pitch) : 0;
    for (size_t c = 0; c < row.size(); ++c) {
        out[c] = row[c].empty() ? DriverCell{} : lowerCell(row[c], memory[c], linkedPortamento);
        if (amiga) {
            amiga->lower(out[c], memory[c].instrument, ticks, pitch[c]);
            memory[c].amiga = pitch[c];
        }
    }
}

} // namespace

std::vector<DriverRow> lowerRows(const std::vector<ItRow>& rows, bool linkedPortamento)
{
    SongMemory memory{};
    std::vector<DriverRow> out(rows.size());
    for (size_t r = 0; r < rows.size(); ++r)
        lowerRow(rows[r], out[r], memory, linkedPortamento);
    return out;
}

namespace {

// One visit of an order, with the memory the channels bring to it.
struct Visit {
    int order = 0; // in the song's orders
    SongMemory memory;
    std::vector<DriverRow> rows;
    int lastRow = 0; // the row the song leaves the pattern from
    int next = -1;   // the visit the song goes on to; -1: the song ends
    int position = 0; // in the new orders
    int nextPosition = -1;
};

// Visits walked at most (each holds its rows: up to 255 of 64 cells, 160 KB)
// before the rest plays as the first time.
constexpr size_t kMaxVisits = 256;

// A digest of the rows (FNV-1a), to tell most different ones apart at once.
uint64_t digestOf(const std::vector<DriverRow>& rows)
{
    uint64_t h = 14695981039346656037u;
    auto add = [&](int value) { h = (h ^ static_cast<uint16_t>(value)) * 1099511628211u; };
    for (const DriverRow& row : rows) {
        for (const DriverCell& c : row) {
            add(c.note);
            add(c.instrument);
            add(c.volume);
            for (const DriverCommand& d : c.commands)
                add(d.command << 8 | d.parameter);
        }
    }
    return h;
}

// The order a row's B jumps to (the last B's), if it has one.
std::optional<int> jumpOf(const DriverRow& row, int readChannels)
{
    std::optional<int> jump;
    for (int c = 0; c < readChannels; ++c)
        for (const DriverCommand& d : row[static_cast<size_t>(c)].commands)
            if (d.command == kItCommandB)
                jump = d.parameter;
    return jump;
}

// Makes the row jump to `position`: its B or C becomes that B, or a B goes
// into a free command of a channel the driver reads (a row without one
// goes on as it did).
void setJump(DriverRow& row, int readChannels, int position)
{
    bool set = false;
    for (int c = 0; c < readChannels; ++c) {
        for (DriverCommand& d : row[static_cast<size_t>(c)].commands) {
            if (d.command == kItCommandB || d.command == kItCommandC) {
                d = {kItCommandB, static_cast<uint8_t>(position)};
                set = true;
            }
        }
    }
    for (int c = 0; c < readChannels && !set; ++c) {
        DriverCell& cell = row[static_cast<size_t>(c)];
        for (DriverCommand& d : cell.commands) {
            if (d.command == 0) {
                d = {kItCommandB, static_cast<uint8_t>(position)};
                set = true;
                break;
            }
        }
    }
}

} // namespace

LoweredSong lowerPlayedPatterns(const std::vector<std::vector<ItRow>>& rows, const uint8_t* orders, int orderCount,
                                bool stopsAtEnd, bool linkedPortamento, int channelCount, size_t maxSlots,
                                const AmigaSlides* amiga)
{
    std::vector<PatternCommands> timing;
    for (const std::vector<ItRow>& r : rows)
        timing.push_back(timingCommands(r));
    auto slotOf = [&](int order) -> size_t { return orders[order]; };
    auto stored = [&](size_t slot) { return slot < rows.size() && !rows[slot].empty(); };

    // The walk, visit by visit, up to the first visit of an order with the
    // memory of an earlier one (from there on the song repeats itself).
    std::vector<Visit> visits;
    SongMemory memory{};
    int current = -1;
    SongWalk walk(orders, orderCount, stopsAtEnd, timing, patternrecord::kEmptyRows);
    for (; !walk.over(); walk.next()) {
        if (walk.startsOrder()) {
            const int order = walk.order();
            int found = -1, first = -1;
            for (size_t v = 0; v < visits.size() && found < 0; ++v) {
                if (visits[v].order != order)
                    continue;
                if (first < 0)
                    first = static_cast<int>(v);
                if (visits[v].memory == memory)
                    found = static_cast<int>(v);
            }
            const bool fresh = found < 0 && (first < 0 || visits.size() < kMaxVisits);
            if (!fresh && found < 0)
                found = first; // walked long enough: plays as the first time
            if (fresh) {
                Visit visit{.order = order, .memory = memory, .rows = {}};
                const size_t slot = slotOf(order);
                // Rows the visit does not play stay as lowered on their own.
                if (stored(slot))
                    visit.rows = lowerRows(rows[slot], linkedPortamento);
                found = static_cast<int>(visits.size());
                visits.push_back(std::move(visit));
            }
            if (current >= 0)
                visits[static_cast<size_t>(current)].next = found;
            if (!fresh)
                break;
            current = found;
        }
        Visit& visit = visits[static_cast<size_t>(current)];
        const size_t slot = slotOf(visit.order);
        const size_t row = static_cast<size_t>(walk.row());
        if (stored(slot) && row < rows[slot].size()) {
            lowerRow(rows[slot][row], visit.rows[row], memory, linkedPortamento, amiga);
            visit.lastRow = walk.row();
        }
    }

    // Visits the driver cannot tell apart play as one order: the same order
    // with the same rows, going on to visits played as one. The first visit
    // of an order keeps its place, the others go behind the song's orders
    // while there is room (past it, they play as the first visit).
    std::vector<uint64_t> digest;
    for (const Visit& v : visits)
        digest.push_back(digestOf(v.rows));
    std::vector<int> group(visits.size());
    for (size_t groups = 0;;) {
        std::vector<std::pair<size_t, int>> keys; // (visit of the group's first, next's group)
        std::vector<int> regrouped(visits.size());
        for (size_t v = 0; v < visits.size(); ++v) {
            const int next = visits[v].next < 0 ? -1 : group[static_cast<size_t>(visits[v].next)];
            auto same = std::find_if(keys.begin(), keys.end(), [&](const std::pair<size_t, int>& k) {
                const Visit& w = visits[k.first];
                return (groups == 0 ? w.order == visits[v].order && digest[k.first] == digest[v] &&
                                          w.rows == visits[v].rows
                                    : group[k.first] == group[v]) &&
                       (groups == 0 || k.second == next);
            });
            regrouped[v] = static_cast<int>(same - keys.begin());
            if (same == keys.end())
                keys.push_back({v, next});
        }
        group = std::move(regrouped);
        if (keys.size() == groups)
            break;
        groups = keys.size();
    }
    size_t added = 0;
    const size_t room = moduleinfo::kMaxEntries - static_cast<size_t>(orderCount);
    std::vector<int> positionOf(visits.size(), -1); // by group
    std::vector<int> firstOfOrder(static_cast<size_t>(orderCount), -1);
    for (size_t v = 0; v < visits.size(); ++v) {
        int& position = positionOf[static_cast<size_t>(group[v])];
        int& first = firstOfOrder[static_cast<size_t>(visits[v].order)];
        if (position >= 0)
            continue;
        if (first < 0)
            position = first = visits[v].order;
        else if (added < room)
            position = orderCount - 1 + static_cast<int>(added++);
        else
            position = first;
    }
    for (size_t v = 0; v < visits.size(); ++v)
        visits[v].position = positionOf[static_cast<size_t>(group[v])];
    for (Visit& v : visits)
        v.nextPosition = v.next < 0 ? -1 : visits[static_cast<size_t>(v.next)].position;
    // One visit of each place stands for it.
    std::vector<char> placed(static_cast<size_t>(orderCount) + added);
    std::erase_if(visits, [&](const Visit& v) { return std::exchange(placed[static_cast<size_t>(v.position)], 1) != 0; });
    // The new orders: the song's, the added visits behind them, the end.
    LoweredSong out;
    out.orders.assign(orders, orders + orderCount - 1);
    for (size_t i = 0; i < added; ++i)
        out.orders.push_back(0);
    out.orders.push_back(kOrderEnd);
    out.sources.resize(out.orders.size());
    for (size_t i = 0; i < out.sources.size(); ++i)
        out.sources[i] = static_cast<int>(std::min<size_t>(i, static_cast<size_t>(orderCount - 1)));
    for (const Visit& v : visits)
        out.sources[static_cast<size_t>(v.position)] = v.order;

    // Each visit goes on to the next one the way the driver goes: the next
    // order, or a B the row gets where that is another.
    const int readChannels = patternrecord::groupCount(channelCount) * patternrecord::kChannelsPerGroup;
    const int count = static_cast<int>(out.orders.size());
    auto following = [&](int position) {
        return playedOrder(out.orders.data(), count, position + 1, stopsAtEnd);
    };
    for (Visit& v : visits) {
        if (v.nextPosition < 0 || v.rows.empty())
            continue;
        const int target = v.nextPosition;
        DriverRow& last = v.rows[static_cast<size_t>(v.lastRow)];
        const std::optional<int> jump = jumpOf(last, readChannels);
        const int goes = jump ? (*jump < count ? *jump : 0) : following(v.position);
        if (goes != target)
            setJump(last, readChannels, target);
    }

    // The slots: a visit playing its pattern as an earlier one shares it.
    out.patterns.resize(rows.size());
    std::vector<std::vector<size_t>> versions(rows.size());
    for (Visit& v : visits) {
        const size_t slot = slotOf(v.order);
        size_t use = slot;
        if (stored(slot)) {
            std::vector<size_t>& known = versions[slot];
            auto same = std::find_if(known.begin(), known.end(),
                                     [&](size_t version) { return out.patterns[version] == v.rows; });
            if (same != known.end()) {
                use = *same;
            } else if (known.empty() || out.patterns.size() < maxSlots) {
                use = known.empty() ? slot : out.patterns.size();
                if (use == out.patterns.size())
                    out.patterns.emplace_back();
                out.patterns[use] = std::move(v.rows);
                known.push_back(use);
            } else {
                use = known.front(); // no slot left: plays as lowered first
            }
        }
        out.orders[static_cast<size_t>(v.position)] = static_cast<uint8_t>(use);
    }
    for (size_t slot = 0; slot < rows.size(); ++slot)
        if (versions[slot].empty())
            out.patterns[slot] = lowerRows(rows[slot], linkedPortamento);
    return out;
}
