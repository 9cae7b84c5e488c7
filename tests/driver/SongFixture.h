#pragma once
// Small songs written by hand, laid out as an NSF exactly as the converter
// lays them out for the driver: header, driver image, module table, module
// info records with their address tables, instrument and pattern records.

#include <array>
#include <cstdint>
#include <vector>

#include "driver/DriverLayout.h"

namespace drivertest {

// One channel's cell in a row. -1 leaves a value out; `repeat` adds
// high-nibble bits (value repeated from the channel's last cell).
struct Cell {
    int channel = 0;
    int note = -1;
    int instrument = -1;  // 0-based, as in the row stream
    int volume = -1;
    int command = 0;      // 1 = A .. 26 = Z, 0 = none
    int parameter = 0;
    int command2 = 0;     // played after the first, 0 = none
    int parameter2 = 0;
    uint8_t repeat = 0;
};

struct Pattern {
    int rows = 1;
    std::vector<std::pair<int, Cell>> cells;  // (row, cell), rows ascending, channels ascending
    // A blank pattern as the converter writes it: the rows byte alone, its
    // address pointing at the driver image's empty pattern.
    bool blank = false;
};

struct Instrument {
    uint8_t type = 0;
    uint8_t volume = 64;
    int16_t pitchOffset = 0;
    uint8_t modDelay = 1, modSweep = 1, modDepth = 0, modRate = 0;
    std::array<uint8_t, instrumentrecord::kTypeBlockSize> typeBlock{};
    // Envelope bytes as the driver reads them (values already mapped, with
    // the 254/255 control pairs); empty = no envelope.
    std::vector<uint8_t> volumeEnvelope, pitchEnvelope, dutyEnvelope;
    std::vector<uint8_t> fdsWave;  // written behind the envelopes when not empty
};

struct Song {
    uint8_t tempo = 150;  // one tick per frame
    uint8_t speed = 1;
    uint8_t globalVolume = 128;
    uint8_t channelCount = 1;
    uint8_t chips = 0;
    std::array<uint8_t, kMaxChannels> channelMap{};
    std::array<uint8_t, kMaxChannels> channelVolume{64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64};
    bool volumes = false; // the record has the channel volumes: the driver sets the volumes up
    std::array<uint8_t, moduleinfo::kN106WaveSize> n106Wave{};  // module info bytes 16..79
    std::vector<uint8_t> orders{0, 255};
    std::vector<Pattern> patterns;
    std::vector<Instrument> instruments{Instrument{}};
    // Zero bytes before the first pattern record, to move patterns across
    // a bank boundary.
    int paddingBeforePatterns = 0;
};

std::vector<uint8_t> buildNsf(const std::vector<Song>& songs);

// All five 2A03 channels with a note, an effect and envelopes on every row,
// two ticks in some frames (tempo 255, speed 1). Its commands are written
// as the conversion writes them (K04: H8F, the channel's last H, then the
// volume slide down by 4).
Song busySong();

// Data position of the first pattern record of the last song built (for
// checking that a test really crosses a bank boundary).
extern int lastPatternPosition;

// The row stream of a pattern for a song with `channelCount` channels.
std::vector<uint8_t> rowStream(const Pattern& pattern, int channelCount);

struct Voice; // tests/driver/ChipVoices.h

// One voice playing `notes`, one a row at speed 15 (a quarter second at
// tempo 150), with the instrument each chip needs to sound: a half duty, a
// square wave (N106 and FDS), VRC7 patch 3.
Song voiceSong(const Voice& v, const std::vector<int>& notes);

}  // namespace drivertest
