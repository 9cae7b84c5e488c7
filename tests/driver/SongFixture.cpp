#include "tests/driver/SongFixture.h"

#include "driver/DriverImage.h"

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
        if (position() % 4096 + size > 4096)
            data.resize((data.size() / 4096 + 1) * 4096);
    }
};

std::vector<uint8_t> instrumentRecord(const Instrument& ins)
{
    std::vector<uint8_t> r{ins.type, ins.volume, uint8_t(ins.pitchOffset & 0xFF), uint8_t(uint16_t(ins.pitchOffset) >> 8),
                           ins.modDelay, ins.modSweep, ins.modDepth, ins.modRate, 0};
    r.insert(r.end(), ins.typeBlock.begin(), ins.typeBlock.end());
    int flag = 1;
    for (const auto* envelope : {&ins.volumeEnvelope, &ins.pitchEnvelope, &ins.dutyEnvelope}) {
        if (!envelope->empty()) {
            r[8] |= flag;
            r.push_back(uint8_t(envelope->size() + 1));
            r.insert(r.end(), envelope->begin(), envelope->end());
        }
        flag <<= 1;
    }
    r.insert(r.end(), ins.fdsWave.begin(), ins.fdsWave.end());
    return r;
}

}  // namespace

std::vector<uint8_t> rowStream(const Pattern& pattern, int channelCount)
{
    std::vector<uint8_t> stream;
    size_t next = 0;
    for (int row = 0; row < pattern.rows; ++row) {
        std::vector<uint8_t> groups[2];
        uint8_t masks[2] = {0, 0};
        for (; next < pattern.cells.size() && pattern.cells[next].first == row; ++next) {
            const Cell& c = pattern.cells[next].second;
            const int group = c.channel / 8;
            masks[group] |= uint8_t(1 << (c.channel % 8));
            uint8_t mask = 0;
            if (c.note >= 0) mask |= 1;
            if (c.instrument >= 0) mask |= 2;
            if (c.volume >= 0) mask |= 4;
            if (c.command > 0) mask |= 8;
            std::vector<uint8_t>& g = groups[group];
            g.push_back(uint8_t(mask | (mask << 4) | c.repeat));
            if (c.note >= 0) g.push_back(uint8_t(c.note));
            if (c.instrument >= 0) g.push_back(uint8_t(c.instrument));
            if (c.volume >= 0) g.push_back(uint8_t(c.volume));
            if (c.command > 0) {
                g.push_back(uint8_t(c.command));
                g.push_back(uint8_t(c.parameter));
            }
        }
        if (next < pattern.cells.size() && pattern.cells[next].first < row)
            throw std::logic_error("pattern cells out of row order");
        for (int group = 0; group < (channelCount >= 8 ? 2 : 1); ++group) {
            stream.push_back(masks[group]);
            stream.insert(stream.end(), groups[group].begin(), groups[group].end());
        }
    }
    return stream;
}

std::vector<uint8_t> buildNsf(const std::vector<Song>& songs)
{
    Writer w;
    w.data.assign(kDriverImage, kDriverImage + kDriverImageSize);
    w.byte(int(songs.size()));
    const int tablePosition = w.position();
    w.data.resize(w.data.size() + 3 * songs.size());

    uint8_t chips = 0;
    for (size_t s = 0; s < songs.size(); ++s) {
        const Song& song = songs[s];
        chips |= song.chips;
        const int p = int(song.patterns.size()), n = int(song.instruments.size()), o = int(song.orders.size());
        const size_t infoSize = size_t((p + n + 32) * 3 + o);
        w.fitInBank(infoSize);
        const int info = w.position();
        w.data[tablePosition + 3 * s] = uint8_t(info & 0xFF);
        w.data[tablePosition + 3 * s + 1] = uint8_t(0xC0 + (info & 0xFFF) / 256);
        w.data[tablePosition + 3 * s + 2] = uint8_t(info / 4096);
        w.bytes({song.tempo, song.globalVolume, song.speed, uint8_t(p), uint8_t(n), uint8_t(o), song.channelCount,
                 song.chips, 0, 0, 0, 0, 0, 0, 0, 0});
        w.bytes(std::vector<uint8_t>(song.n106Wave.begin(), song.n106Wave.end()));
        w.bytes(std::vector<uint8_t>(song.channelMap.begin(), song.channelMap.end()));
        w.bytes(song.orders);
        const int tables = w.position();
        w.data.resize(w.data.size() + 3 * size_t(p + n));

        for (int i = 0; i < n; ++i) {
            const std::vector<uint8_t> record = instrumentRecord(song.instruments[i]);
            w.fitInBank(record.size());
            const int at = w.position();
            w.data[tables + 3 * p + i] = uint8_t(at & 0xFF);
            w.data[tables + 3 * p + n + i] = uint8_t(0xD0 + (at & 0xFFF) / 256);
            w.data[tables + 3 * p + 2 * n + i] = uint8_t(at / 4096);
            w.bytes(record);
        }
        w.data.resize(w.data.size() + size_t(song.paddingBeforePatterns));
        lastPatternPosition = w.position();
        for (int i = 0; i < p; ++i) {
            const Pattern& pattern = song.patterns[size_t(i)];
            const int at = pattern.blank ? kDriverEmptyPatternPosition : w.position();
            w.data[tables + i] = uint8_t(at & 0xFF);
            w.data[tables + p + i] = uint8_t(0xC0 + (at & 0xFFF) / 256);
            w.data[tables + 2 * p + i] = uint8_t(at / 4096);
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
    nsf[8] = 0x00, nsf[9] = 0x80;    // load
    nsf[10] = 0x00, nsf[11] = 0x80;  // init
    nsf[12] = 0x03, nsf[13] = 0x80;  // play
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
    ins.volumeEnvelope = {0, 1, 2, 3, 4, 5, 254, 2, 6, 255, 9};
    ins.pitchEnvelope = {128, 130, 126, 254, 1, 128, 255, 6};
    ins.dutyEnvelope = {0x30, 0x70, 0xB0, 255, 1};
    Instrument dpcm = ins;
    dpcm.type = 3;
    dpcm.typeBlock = {2, 0x80, 0x10, 0};
    dpcm.dutyEnvelope.clear();
    s.instruments = {ins, dpcm};
    const int commands[][2] = {{10, 0x37}, {8, 0x8F}, {4, 0x0F}, {17, 0x32}, {11, 0x04}, {7, 0x20}, {18, 0x44}};
    Pattern p{64, {}};
    for (int r = 0; r < 64; ++r)
        for (int c = 0; c < 5; ++c) {
            const int* cmd = commands[(r + c) % 7];
            p.cells.push_back({r, {.channel = c, .note = 30 + (r * 7 + c * 5) % 60, .instrument = c == 4 ? 1 : 0,
                                   .volume = 20 + r % 40, .command = cmd[0], .parameter = cmd[1]}});
        }
    s.patterns = {p};
    return s;
}

}  // namespace drivertest
