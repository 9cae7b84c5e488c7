// Writes examples/demo.it: a short 2A03 tune with a definition block, and
// simple square, triangle and noise samples so that it also plays in a
// tracker. Usage: make_example <output.it>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "module/ItModule.h"
#include "module/ItWriter.h"

namespace {

constexpr uint8_t kNoteOff = 255;
constexpr int kRows = 64;
constexpr int kChannels = 4;

const char kMessage[] =
    "quavin demo: Mary had a little lamb\r"
    "\r"
    "[[QUAVIN]]\r"
    "map squ sq2 tri nse\r"
    "instr lead\r"
    "type pulse\r"
    "duty 2\r"
    "vol 15 14 13 12 { 11 10 } 8 6 4 2 0\r"
    "mdel 24\r"
    "mdep 3\r"
    "mrate 6\r"
    "instr harmony\r"
    "type pulse\r"
    "duty 1\r"
    "vol 9 8 { 7 } 5 3 1 0\r"
    "instr bass\r"
    "type tri\r"
    "vol { 15 } 0\r"
    "instr hat\r"
    "type noise\r"
    "duty 1\r"
    "vol 10 6 3 1 0\r"
    "instr kick\r"
    "type noise\r"
    "duty 12 13 14 15\r"
    "vol 15 12 9 6 3 0\r";

enum Instrument { kLead = 1, kHarmony, kBass, kHat, kKick };

struct Cell {
    uint8_t note = 0; // 0: no note
    uint8_t instrument = 0;
};

using Grid = std::vector<std::array<Cell, kChannels>>;

// IT note numbers (C-5 = 60 = middle C).
enum Note : uint8_t { E4 = 52, G4 = 55, B3 = 47, C3 = 36, G3 = 43, G2 = 31, D3 = 38,
                      C5 = 60, D5 = 62, E5 = 64, G5 = 67 };

void play(Grid& grid, int row, int channel, uint8_t note, uint8_t instrument, int length)
{
    grid[row][channel] = {note, instrument};
    if (length > 1 && row + length - 1 < static_cast<int>(grid.size()))
        grid[row + length - 1][channel] = {kNoteOff, 0};
}

struct Chord {
    uint8_t harmony[2]; // two half notes
    uint8_t bass[2];    // root and fifth, alternating quarters
};

constexpr Chord kTonic = {{G4, E4}, {C3, G3}};
constexpr Chord kDominant = {{G4, B3}, {G2, D3}};

// Eight bars of four quarter notes (four rows each): melody, harmony in half
// notes, bass in quarters, kick and hat on the beats and hats between.
Grid song()
{
    const std::vector<std::vector<std::pair<uint8_t, int>>> melody = {
        {{E5, 4}, {D5, 4}, {C5, 4}, {D5, 4}}, {{E5, 4}, {E5, 4}, {E5, 8}},
        {{D5, 4}, {D5, 4}, {D5, 8}},          {{E5, 4}, {G5, 4}, {G5, 8}},
        {{E5, 4}, {D5, 4}, {C5, 4}, {D5, 4}}, {{E5, 4}, {E5, 4}, {E5, 4}, {E5, 4}},
        {{D5, 4}, {D5, 4}, {E5, 4}, {D5, 4}}, {{C5, 16}},
    };
    const Chord* chords[8] = {&kTonic, &kTonic, &kDominant, &kTonic, &kTonic, &kTonic, &kDominant, &kTonic};
    Grid grid(8 * 16);
    for (int bar = 0; bar < 8; ++bar) {
        const int start = bar * 16;
        int row = start;
        for (const auto& [note, length] : melody[bar]) {
            play(grid, row, 0, note, kLead, length);
            row += length;
        }
        const Chord& chord = *chords[bar];
        for (int half = 0; half < 2; ++half)
            play(grid, start + half * 8, 1, chord.harmony[half], kHarmony, 8);
        for (int beat = 0; beat < 4; ++beat) {
            play(grid, start + beat * 4, 2, chord.bass[beat % 2], kBass, 4);
            grid[start + beat * 4][3] = {C5, static_cast<uint8_t>(beat % 2 ? kHat : kKick)};
            grid[start + beat * 4 + 2][3] = {C5, kHat};
        }
    }
    return grid;
}

// IT packed form of rows [first, first + 64).
std::unique_ptr<ItPattern> packPattern(const Grid& grid, int first)
{
    auto pattern = std::make_unique<ItPattern>();
    pattern->rows = kRows;
    pattern->data.clear();
    for (int row = first; row < first + kRows; ++row) {
        for (int channel = 0; channel < kChannels; ++channel) {
            const Cell& cell = grid[row][channel];
            if (cell.note == 0)
                continue;
            pattern->data.push_back(static_cast<uint8_t>(0x80 | (channel + 1)));
            pattern->data.push_back(cell.instrument ? 0x03 : 0x01);
            pattern->data.push_back(cell.note);
            if (cell.instrument)
                pattern->data.push_back(cell.instrument);
        }
        pattern->data.push_back(0);
    }
    pattern->dataLength = static_cast<uint16_t>(pattern->data.size());
    return pattern;
}

std::unique_ptr<ItSample> makeSample(const char* name, std::vector<int16_t> data, int32_t c5Speed, bool loop)
{
    auto sample = std::make_unique<ItSample>();
    std::snprintf(sample->name, sizeof sample->name, "%s", name);
    sample->c5Speed = c5Speed;
    sample->length = static_cast<int32_t>(data.size());
    sample->loop = loop;
    sample->loopEnd = loop ? sample->length : 0;
    sample->data = std::move(data);
    return sample;
}

// One 32-frame cycle per sample, tuned so that C-5 sounds at middle C.
std::vector<int16_t> pulseCycle(int high)
{
    std::vector<int16_t> cycle(32, -60);
    std::fill(cycle.begin(), cycle.begin() + high, 60);
    return cycle;
}

std::vector<int16_t> triangleCycle()
{
    std::vector<int16_t> cycle(32);
    for (int i = 0; i < 32; ++i)
        cycle[i] = static_cast<int16_t>((i < 16 ? i : 31 - i) * 16 - 120);
    return cycle;
}

// A fading burst of pseudo-random noise.
std::vector<int16_t> noise(size_t frames)
{
    std::vector<int16_t> out(frames);
    uint16_t lfsr = 1;
    for (size_t i = 0; i < frames; ++i) {
        const uint16_t bit = ((lfsr >> 0) ^ (lfsr >> 1)) & 1;
        lfsr = static_cast<uint16_t>((lfsr >> 1) | (bit << 14));
        const int level = static_cast<int>(80 * (frames - i) / frames);
        out[i] = static_cast<int16_t>((lfsr & 1) ? level : -level);
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_example <output.it>\n");
        return 1;
    }
    ItModule module;
    std::snprintf(module.title, sizeof module.title, "%s", "quavin demo");
    module.useInstruments = false;
    module.initialSpeed = 6;
    module.initialTempo = 125;
    module.channelPan.fill(32);
    module.channelVolume.fill(64);
    const int32_t orders[] = {0, 1, 255};
    for (size_t i = 0; i < 3; ++i)
        module.orders[i] = orders[i];
    module.orderCount = 3;
    std::string message(kMessage);
    message.push_back('\0');
    module.messageLength = static_cast<int32_t>(message.size());
    module.message = message;

    const Grid grid = song();
    module.patterns.push_back(packPattern(grid, 0));
    module.patterns.push_back(packPattern(grid, kRows));

    const int32_t toneSpeed = 8372; // 32 frames a cycle at 261.6 Hz
    module.samples.push_back(makeSample("lead: pulse 50%", pulseCycle(16), toneSpeed, true));
    module.samples.push_back(makeSample("harmony: pulse 25%", pulseCycle(8), toneSpeed, true));
    module.samples.push_back(makeSample("bass: triangle", triangleCycle(), toneSpeed, true));
    module.samples.push_back(makeSample("hat: noise", noise(2000), 44100, false));
    module.samples.push_back(makeSample("kick: noise", noise(4000), 11025, false));

    std::string reason;
    if (!writeModule(module, argv[1], &reason)) {
        std::fprintf(stderr, "make_example: cannot write '%s': %s\n", argv[1], reason.c_str());
        return 1;
    }
    return 0;
}
