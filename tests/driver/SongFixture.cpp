#include "tests/driver/SongFixture.h"

#include "convert/RowStream.h"
#include "convert/Tuning.h"
#include "tests/driver/ChipVoices.h"
#include "driver/DriverImage.h"
#include "driver/DriverLayout.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace drivertest {

int lastPatternPosition = 0;

namespace {

struct Writer {
    std::vector<uint8_t> data;  // from the driver image on (data position 0)

    int position() const { return int(data.size()); }
    void byte(int value) { data.push_back(uint8_t(value)); }
    void bytes(const std::vector<uint8_t>& values) { data.insert(data.end(), values.begin(), values.end()); }
    // Starts a record that must lie within one bank.
    void fitInBank(size_t size)
    {
        if (position() % kBankSize + size > kBankSize)
            data.resize((data.size() / kBankSize + 1) * kBankSize);
    }
    // Stores the address of the record at `at` in entry `entry` of an
    // address table of `count` entries at `table`.
    void address(int table, int count, int entry, int at, uint16_t window)
    {
        const RecordAddress a = recordAddress(at, window);
        data[size_t(table + entry)] = a.low;
        data[size_t(table + count + entry)] = a.high;
        data[size_t(table + 2 * count + entry)] = a.bank;
    }
};

// The record of `ins` written at data position `at`.
std::vector<uint8_t> instrumentRecord(const Instrument& ins, int at)
{
    using namespace instrumentrecord;
    std::vector<uint8_t> r(kEnvelopes);
    r[kType] = ins.type;
    r[kVolume] = ins.volume;
    r[kPitchOffset] = uint8_t(ins.pitchOffset & 0xFF);
    r[kPitchOffset + 1] = uint8_t(uint16_t(ins.pitchOffset) >> 8);
    r[kModDelay] = ins.modDelay;
    r[kModSweep] = ins.modSweep;
    r[kModDepth] = ins.modDepth;
    r[kModRate] = ins.modRate;
    std::copy(ins.typeBlock.begin(), ins.typeBlock.end(), r.begin() + kTypeBlock);
    const struct {
        const std::vector<uint8_t>& bytes;
        uint8_t flag;
    } envelopes[] = {{ins.volumeEnvelope, envelopeblock::kVolumeFlag},
                     {ins.pitchEnvelope, envelopeblock::kPitchFlag},
                     {ins.dutyEnvelope, envelopeblock::kDutyFlag}};
    auto address = [&](int offset) { return recordAddress(at + offset, kInstrumentWindow); };
    for (size_t e = 0; e < std::size(envelopes); ++e) {
        if (!envelopes[e].bytes.empty()) {
            r[kEnvelopeFlags] |= envelopes[e].flag;
            r[kEnvelopeAddresses + e] = address(int(r.size())).low;
            r[kEnvelopeAddresses + 3 + e] = address(int(r.size())).high;
            r.push_back(uint8_t(envelopes[e].bytes.size() + 1));
            r.insert(r.end(), envelopes[e].bytes.begin(), envelopes[e].bytes.end());
        }
    }
    r[kWaveAddress] = address(int(r.size())).low;
    r[kWaveAddress + 1] = address(int(r.size())).high;
    r.insert(r.end(), ins.fdsWave.begin(), ins.fdsWave.end());
    return r;
}

}  // namespace

std::vector<uint8_t> rowStream(const Pattern& pattern, int channelCount)
{
    RowStreamWriter writer(channelCount);
    size_t next = 0;
    for (int row = 0; row < pattern.rows; ++row) {
        for (; next < pattern.cells.size() && pattern.cells[next].first == row; ++next) {
            const Cell& c = pattern.cells[next].second;
            const uint8_t values = (c.note >= 0 ? patternrecord::kNote : 0) |
                                   (c.instrument >= 0 ? patternrecord::kInstrument : 0) |
                                   (c.volume >= 0 ? patternrecord::kVolume : 0) |
                                   (c.command > 0 ? patternrecord::kCommand : 0);
            // A note under G (or the portamento in pitch units) is its target,
            // not played (as the conversion writes it).
            const bool portamento = c.command == 7 || c.command == patternrecord::kPortamentoUnits;
            const uint8_t target = portamento && c.note >= 0 && c.note < patternrecord::kNoteFade
                                       ? eventsOf(patternrecord::kNote)
                                       : 0;
            writer.add({.channel = c.channel,
                        .mask = static_cast<uint8_t>((playedMask(values) & ~target) | c.repeat),
                        .note = static_cast<uint8_t>(c.note),
                        .instrument = static_cast<uint8_t>(c.instrument),
                        .volume = static_cast<uint8_t>(c.volume),
                        .command = static_cast<uint8_t>(c.command),
                        .parameter = static_cast<uint8_t>(c.parameter),
                        .command2 = static_cast<uint8_t>(c.command2),
                        .parameter2 = static_cast<uint8_t>(c.parameter2)});
        }
        if (next < pattern.cells.size() && pattern.cells[next].first < row)
            throw std::logic_error("pattern cells out of row order");
        writer.endRow();
    }
    return std::move(writer.stream());
}

std::vector<uint8_t> buildNsf(const std::vector<Song>& songs)
{
    Writer w;
    w.data.assign(kDriverImage, kDriverImage + kDriverImageSize);
    w.byte(int(songs.size()));
    const int tablePosition = w.position();
    w.data.resize(size_t(tablesblock::kPosition));
    w.data.insert(w.data.end(), kDriverTables, kDriverTables + kDriverTablesSize);
    w.data.resize(size_t(tablesblock::kEnd));

    uint8_t chips = 0;
    for (size_t s = 0; s < songs.size(); ++s) {
        const Song& song = songs[s];
        chips |= song.chips;
        const int p = int(song.patterns.size()), n = int(song.instruments.size()), o = int(song.orders.size());
        w.fitInBank(size_t(moduleinfo::size(size_t(p), size_t(n), size_t(o), song.volumes)));
        const int info = w.position();
        const RecordAddress entry = recordAddress(info, kPatternWindow);
        w.data[size_t(tablePosition) + moduletable::kEntrySize * s] = entry.low;
        w.data[size_t(tablePosition) + moduletable::kEntrySize * s + 1] = entry.high;
        w.data[size_t(tablePosition) + moduletable::kEntrySize * s + 2] = entry.bank;
        std::vector<uint8_t> head(moduleinfo::kOrders);
        head[moduleinfo::kTempo] = song.tempo;
        head[moduleinfo::kGlobalVolume] = song.globalVolume;
        head[moduleinfo::kSpeed] = song.speed;
        head[moduleinfo::kPatternCount] = uint8_t(p);
        head[moduleinfo::kInstrumentCount] = uint8_t(n);
        head[moduleinfo::kOrderCount] = uint8_t(o);
        head[moduleinfo::kChannelCount] = song.channelCount;
        head[moduleinfo::kExpansionChips] = song.chips;
        std::copy(song.n106Wave.begin(), song.n106Wave.end(), head.begin() + moduleinfo::kN106Wave);
        std::copy(song.channelMap.begin(), song.channelMap.end(), head.begin() + moduleinfo::kChannelMap);
        head[moduleinfo::kVolumes] = song.volumes ? moduleinfo::kVolumesUsed : 0;
        w.bytes(head);
        w.bytes(song.orders);
        const int tables = w.position();
        w.data.resize(w.data.size() + moduleinfo::kTablesPerEntry * size_t(p + n));
        if (song.volumes)
            w.bytes(std::vector<uint8_t>(song.channelVolume.begin(), song.channelVolume.end()));

        for (int i = 0; i < n; ++i) {
            w.fitInBank(instrumentRecord(song.instruments[i], 0).size());
            w.address(tables + moduleinfo::kTablesPerEntry * p, n, i, w.position(), kInstrumentWindow);
            w.bytes(instrumentRecord(song.instruments[i], w.position()));
        }
        w.data.resize(w.data.size() + size_t(song.paddingBeforePatterns));
        lastPatternPosition = w.position();
        for (int i = 0; i < p; ++i) {
            const Pattern& pattern = song.patterns[size_t(i)];
            w.address(tables, p, i, pattern.blank ? kDriverEmptyPatternPosition : w.position(), kPatternWindow);
            w.byte(pattern.rows);
            if (!pattern.blank)
                w.bytes(rowStream(pattern, song.channelCount));
        }
    }

    std::vector<uint8_t> nsf(128, 0);
    std::memcpy(nsf.data(), "NESM\x1A", 5);
    nsf[5] = 1;
    nsf[6] = uint8_t(songs.size());
    nsf[7] = 1;
    const uint16_t addresses[] = {driverimage::kLoadAddress, driverimage::kInitAddress, driverimage::kPlayAddress};
    for (int i = 0; i < 3; ++i) {
        nsf[8 + 2 * i] = uint8_t(addresses[i] & 0xFF);
        nsf[9 + 2 * i] = uint8_t(addresses[i] >> 8);
    }
    nsf[110] = 0x1B, nsf[111] = 0x41;
    for (int i = 0; i < 8; ++i)
        nsf[112 + i] = uint8_t(i);
    nsf[120] = 0x1B, nsf[121] = 0x41;
    nsf[123] = chips;
    nsf.insert(nsf.end(), w.data.begin(), w.data.end());
    return nsf;
}

Song busySong()
{
    Song s;
    s.tempo = 255;
    s.speed = 1;
    s.channelCount = 5;
    s.channelMap = {0, 1, 2, 3, 4};
    Instrument ins;
    ins.modDelay = 1, ins.modSweep = 2, ins.modDepth = 6, ins.modRate = 5;
    ins.volumeEnvelope = {0x00, 0x10, 0x20, 0x30, 0x40, 0x50, 254, 2, 0x60, 255, 9};
    ins.pitchEnvelope = {128, 130, 126, 254, 1, 128, 255, 6};
    ins.dutyEnvelope = {0x30, 0x70, 0xB0, 255, 1};
    Instrument dpcm = ins;
    dpcm.type = 3;
    dpcm.typeBlock = {2, 0x80, 0x10, 0};
    dpcm.dutyEnvelope.clear();
    s.instruments = {ins, dpcm};
    // J37 H8F D0F Q32 K04 G20 R44 as the conversion writes them: K04 plays
    // H8F and D04, D0F and D04 are the volume slides down, G20 the
    // portamento by 128 pitch units, H's and R's nibbles swapped.
    using namespace patternrecord;
    const int commands[][4] = {{10, 0x37}, {8, 0xF8}, {kVolumeDownEveryTick, 15}, {17, 0x32},
                               {8, 0xF8, kVolumeDown, 4}, {kPortamentoUnits, 128}, {18, 0x44}};
    Pattern p{64, {}};
    for (int r = 0; r < 64; ++r)
        for (int c = 0; c < 5; ++c) {
            const int* cmd = commands[(r + c) % 7];
            p.cells.push_back({r, {.channel = c, .note = 30 + (r * 7 + c * 5) % 60, .instrument = c == 4 ? 1 : 0,
                                   .volume = 20 + r % 40, .command = cmd[0], .parameter = cmd[1],
                                   .command2 = cmd[2], .parameter2 = cmd[3]}});
        }
    s.patterns = {p};
    return s;
}

Song voiceSong(const Voice& v, const std::vector<int>& notes)
{
    Song s;
    s.chips = v.chips;
    s.channelMap[0] = v.code;
    s.speed = 15;
    for (int i = 0; i < 4; ++i)
        s.n106Wave[size_t(i)] = 0xFF; // N106 wave 0: a square of 16 samples
    MmlInstrument definition;
    definition.type = v.type;
    Instrument ins;
    ins.type = v.type;
    ins.pitchOffset = computePitchOffset(definition);
    ins.modDelay = 0;
    if (v.type == kTypeVrc6Pulse)
        ins.dutyEnvelope = {0x70, 255, 1}; // half duty
    if (v.type == kTypeN106 || v.type == kTypeVrc7)
        ins.dutyEnvelope = {v.type == kTypeVrc7 ? uint8_t(0x30) : uint8_t(0), 255, 1};
    if (v.type == kTypeFds)
        for (int i = 0; i < 64; ++i)
            ins.fdsWave.push_back(i < 32 ? 63 : 0);
    s.instruments = {ins};
    Pattern p{int(notes.size()), {}};
    for (size_t r = 0; r < notes.size(); ++r)
        p.cells.push_back({int(r), {.note = notes[r], .instrument = 0}});
    s.patterns = {p};
    return s;
}

}  // namespace drivertest
