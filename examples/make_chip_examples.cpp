// Writes the expansion-chip example modules: one short tune per chip and one
// for several chips at once. Each module's song message is the definition
// block of examples/<name>.mml; the patterns are written below in tracker
// notation. The modules hold only the samples their definitions read (FDS
// waves, N106 waves, DPCM drums); `quavin -p` makes their preview.
// Usage: make_chip_examples <examples source folder> <output folder>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "module/ItModule.h"
#include "module/ItWriter.h"

namespace {

constexpr int kRows = 32; // rows per pattern

// One tracker channel, one word per row: "." nothing, "C-5" or "C#5" a note
// with the channel's instrument, "C-5:2" a note with instrument 2, "==" note
// off, "^^" note cut; a "/J37" behind any of them adds that effect.
using Track = std::string;

enum class Source { FdsWave, N106Wave, Kick, Snare };

struct Example {
    const char* name; // examples/<name>.mml, <name>.it
    const char* title;
    int speed;
    int tempo;
    std::vector<Track> tracks; // one per mapped channel, in map order
    std::vector<Source> samples;
};

// Four bars of a minor-key riff per chip: melody, a second voice, bass.
const Example kExamples[] = {
    {"vrc6", "quavin VRC6 example", 6, 150,
     {"A-4:1 . . . C-5 . E-5 . A-5/H48 . . . G-5 . E-5 . F-5 . . . E-5 . D-5 . E-5/H48 . . . . . == . "
      "A-4 . . . C-5 . E-5 . A-5/H48 . . . B-5 . C-6 . B-5 . G-5 . E-5 . D-5 . E-5/H48 . . . . . == .",
      "E-4:2 . . . . . . . C-4 . . . . . . . D-4 . . . . . . . B-3 . . . . . == . "
      "E-4 . . . . . . . C-4 . . . . . . . D-4 . . . . . . . E-4 . . . . . == .",
      "A-2:3 . A-3 . A-2 . A-3 . F-2 . F-3 . F-2 . F-3 . D-2 . D-3 . D-2 . D-3 . E-2 . E-3 . E-2 . E-3 . "
      "A-2 . A-3 . A-2 . A-3 . F-2 . F-3 . F-2 . F-3 . G-2 . G-3 . G-2 . G-3 . E-2 . E-3 . E-2 . == .",
      "A-2:4 . . . . . . . A-2 . . . . . . . A-2 . . . . . . . A-2 . . . A-2 . A-2 . "
      "A-2 . . . . . . . A-2 . . . . . . . A-2 . . . . . . . A-2 . . . A-2 . A-2 ."},
     {}},
    {"vrc7", "quavin VRC7 example", 6, 150,
     {"A-4:1 . . . C-5 . E-5 . A-5 . . . G-5 . E-5 . F-5 . . . E-5 . D-5 . E-5 . . . . . == . ",
      "A-3:2 . . . . . . . F-3 . . . . . . . D-3 . . . . . . . E-3 . . . . . == . ",
      "A-2:3 . . . A-2 . . . F-2 . . . F-2 . . . D-2 . . . D-2 . . . E-2 . . . E-2 . == ."},
     {}},
    {"fds", "quavin FDS example", 6, 150,
     {"A-4:1 . . . C-5 . E-5 . A-5 . . . G-5 . E-5 . F-5 . . . E-5 . D-5 . E-5 . . . . . == . "
      "A-4:2 . C-5 . E-5 . A-5 . C-6 . A-5 . E-5 . C-5 . F-5 . E-5 . D-5 . E-5 . . . . . == .",
      "A-2:3 . A-3 . A-2 . A-3 . F-2 . F-3 . F-2 . F-3 . D-2 . D-3 . D-2 . D-3 . E-2 . E-3 . E-2 . == . "
      "A-2 . A-3 . A-2 . A-3 . F-2 . F-3 . F-2 . F-3 . D-2 . D-3 . D-2 . D-3 . E-2 . E-3 . E-2 . == ."},
     {Source::FdsWave}},
    {"mmc5", "quavin MMC5 example", 6, 150,
     {"A-4:1 . . . C-5 . E-5 . A-5/J47 . . . G-5 . E-5 . F-5 . . . E-5 . D-5 . E-5/J37 . . . . . == . ",
      "E-4:2 . E-4 . E-4 . E-4 . C-4 . C-4 . C-4 . C-4 . D-4 . D-4 . D-4 . D-4 . B-3 . B-3 . B-3 . == . ",
      "A-2:3 . . . A-2 . . . F-2 . . . F-2 . . . D-2 . . . D-2 . . . E-2 . . . E-2 . == ."},
     {}},
    {"n106", "quavin N106 example", 6, 150,
     {"A-4:1 . . . C-5 . E-5 . A-5 . . . G-5 . E-5 . F-5 . . . E-5 . D-5 . E-5 . . . . . == . ",
      "A-3:2 . . . . . . . F-3 . . . . . . . D-3 . . . . . . . E-3 . . . . . == . ",
      "A-2:3 . A-3 . A-2 . A-3 . F-2 . F-3 . F-2 . F-3 . D-2 . D-3 . D-2 . D-3 . E-2 . E-3 . E-2 . == . ",
      "A-5:4 . E-5 . A-5 . E-5 . A-5 . F-5 . A-5 . F-5 . A-5 . F-5 . D-5 . F-5 . G#5 . E-5 . B-4 . == ."},
     {Source::N106Wave}},
    {"fme7", "quavin FME7 example", 6, 150,
     {"A-4:1 . . . C-5 . E-5 . A-5/H46 . . . G-5 . E-5 . F-5 . . . E-5 . D-5 . E-5/H46 . . . . . == . ",
      "C-5:2/J37 . . . . . . . A-4/J38 . . . . . . . A-4/J35 . . . . . . . G#4/J37 . . . . . == . ",
      "A-2:3 . A-3 . A-2 . A-3 . F-2 . F-3 . F-2 . F-3 . D-2 . D-3 . D-2 . D-3 . E-2 . E-3 . E-2 . == ."},
     {}},
    {"multichip", "quavin multichip example", 6, 150,
     {"A-4:1 . . . C-5 . E-5 . A-5 . . . G-5 . E-5 . F-5 . . . E-5 . D-5 . E-5 . . . . . == . ",
      "E-4:2 . . . . . . . C-4 . . . . . . . D-4 . . . . . . . B-3 . . . . . == . ",
      "A-3:3 . . . . . . . F-3 . . . . . . . D-3 . . . . . . . E-3 . . . . . == . ",
      "A-5:4 . E-5 . C-5 . E-5 . A-5 . F-5 . C-5 . F-5 . A-5 . F-5 . D-5 . F-5 . G#5 . E-5 . B-4 . == . ",
      "A-2:5 . A-3 . A-2 . A-3 . F-2 . F-3 . F-2 . F-3 . D-2 . D-3 . D-2 . D-3 . E-2 . E-3 . E-2 . == . ",
      "C-5:6 . . . C-5:7 . . . C-5:6 . . . C-5:7 . . . C-5:6 . . . C-5:7 . . . C-5:6 . C-5:6 . C-5:7 . C-5:7 ."},
     {Source::N106Wave, Source::Kick, Source::Snare}},
};

struct Cell {
    int note = -1; // IT note, 254 cut, 255 off; -1 none
    int instrument = 0;
    char command = 0;
    int parameter = 0;
};

int parseNote(const std::string& word)
{
    if (word == "==")
        return 255;
    if (word == "^^")
        return 254;
    static const char kNames[] = "C-C#D-D#E-F-F#G-G#A-A#B-";
    for (int semitone = 0; semitone < 12; ++semitone)
        if (word.compare(0, 2, kNames + 2 * semitone, 2) == 0)
            return 12 * (word[2] - '0') + semitone;
    return -1;
}

Cell parseCell(std::string word)
{
    Cell cell;
    if (const size_t slash = word.find('/'); slash != std::string::npos) {
        cell.command = word[slash + 1];
        cell.parameter = std::stoi(word.substr(slash + 2), nullptr, 16);
        word.erase(slash);
    }
    if (const size_t colon = word.find(':'); colon != std::string::npos) {
        cell.instrument = std::stoi(word.substr(colon + 1));
        word.erase(colon);
    }
    if (word != ".") {
        cell.note = parseNote(word);
        if (cell.note < 0) {
            std::fprintf(stderr, "make_chip_examples: bad cell '%s'\n", word.c_str());
            std::exit(1);
        }
    }
    return cell;
}

std::vector<std::vector<Cell>> parseTracks(const std::vector<Track>& tracks)
{
    std::vector<std::vector<Cell>> cells;
    for (const Track& track : tracks) {
        std::istringstream in(track);
        std::vector<Cell> column;
        for (std::string word; in >> word;)
            column.push_back(parseCell(word));
        cells.push_back(std::move(column));
    }
    return cells;
}

// IT's packed form of rows [first, first + kRows) of every channel.
std::unique_ptr<ItPattern> packPattern(const std::vector<std::vector<Cell>>& channels, size_t first)
{
    auto pattern = std::make_unique<ItPattern>();
    pattern->rows = kRows;
    pattern->data.clear();
    for (size_t row = first; row < first + kRows; ++row) {
        for (size_t channel = 0; channel < channels.size(); ++channel) {
            if (row >= channels[channel].size())
                continue;
            const Cell& cell = channels[channel][row];
            const uint8_t mask = static_cast<uint8_t>((cell.note >= 0 ? 1 : 0) | (cell.instrument ? 2 : 0) |
                                                      (cell.command ? 8 : 0));
            if (!mask)
                continue;
            pattern->data.push_back(static_cast<uint8_t>(0x80 | (channel + 1)));
            pattern->data.push_back(mask);
            if (cell.note >= 0)
                pattern->data.push_back(static_cast<uint8_t>(cell.note));
            if (cell.instrument)
                pattern->data.push_back(static_cast<uint8_t>(cell.instrument));
            if (cell.command) {
                pattern->data.push_back(static_cast<uint8_t>(cell.command - 'A' + 1));
                pattern->data.push_back(static_cast<uint8_t>(cell.parameter));
            }
        }
        pattern->data.push_back(0);
    }
    pattern->dataLength = static_cast<uint16_t>(pattern->data.size());
    return pattern;
}

std::unique_ptr<ItSample> makeSample(const char* name, std::vector<int16_t> data, bool loop)
{
    auto sample = std::make_unique<ItSample>();
    std::snprintf(sample->name, sizeof sample->name, "%s", name);
    sample->c5Speed = 8363;
    sample->length = static_cast<int32_t>(data.size());
    sample->loop = loop;
    sample->loopEnd = loop ? sample->length : 0;
    sample->data = std::move(data);
    return sample;
}

// One cycle of a waveform of `frames` 8-bit values: a fundamental with its
// second and third partials.
std::vector<int16_t> wave(int frames, double second, double third)
{
    std::vector<int16_t> out(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const double t = 2 * M_PI * i / frames;
        const double v = (std::sin(t) + second * std::sin(2 * t) + third * std::sin(3 * t)) / (1 + second + third);
        out[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(v * 120));
    }
    return out;
}

// A drum hit: a falling sine for the kick, decaying noise for the snare.
std::vector<int16_t> drum(bool snare)
{
    std::vector<int16_t> out(snare ? 1600 : 2000);
    uint16_t lfsr = 1;
    double phase = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        const double fall = 1.0 - static_cast<double>(i) / out.size();
        double v;
        if (snare) {
            const uint16_t bit = (lfsr ^ (lfsr >> 1)) & 1;
            lfsr = static_cast<uint16_t>((lfsr >> 1) | (bit << 14));
            v = (lfsr & 1) ? fall : -fall;
        } else {
            phase += 2 * M_PI * (40 + 120 * fall * fall) / 8363;
            v = std::sin(phase) * fall;
        }
        out[i] = static_cast<int16_t>(std::lround(v * 110));
    }
    return out;
}

std::unique_ptr<ItSample> makeSource(Source source)
{
    switch (source) {
    case Source::FdsWave: return makeSample("fds wave (64 frames)", wave(64, 0.5, 0.3), true);
    case Source::N106Wave: return makeSample("n106 wave (16 frames)", wave(16, 0.0, 0.6), true);
    case Source::Kick: return makeSample("kick (dpcm)", drum(false), false);
    case Source::Snare: return makeSample("snare (dpcm)", drum(true), false);
    }
    return nullptr;
}

// The definition block, with the line ends a tracker stores (CR).
std::string readMessage(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "make_chip_examples: cannot read '%s'\n", path.c_str());
        std::exit(1);
    }
    std::string text{std::istreambuf_iterator<char>(in), {}};
    std::string message;
    for (char c : text)
        if (c != '\r')
            message.push_back(c == '\n' ? '\r' : c);
    return message;
}

bool writeExample(const Example& example, const std::string& sourceDir, const std::string& outputDir)
{
    ItModule module;
    std::snprintf(module.title, sizeof module.title, "%s", example.title);
    module.initialSpeed = static_cast<uint8_t>(example.speed);
    module.initialTempo = static_cast<uint8_t>(example.tempo);
    module.channelPan.fill(32);
    module.channelVolume.fill(64);
    std::string message = readMessage(sourceDir + "/" + example.name + ".mml");
    message.push_back('\0');
    module.messageLength = static_cast<int32_t>(message.size());
    module.message = message;

    const auto channels = parseTracks(example.tracks);
    size_t rows = 0;
    for (const auto& column : channels)
        rows = std::max(rows, column.size());
    int order = 0;
    for (size_t first = 0; first < rows; first += kRows) {
        module.patterns.push_back(packPattern(channels, first));
        module.orders[static_cast<size_t>(order)] = order;
        ++order;
    }
    module.orders[static_cast<size_t>(order)] = 255;
    module.orderCount = static_cast<uint16_t>(order + 1);
    for (Source source : example.samples)
        module.samples.push_back(makeSource(source));

    const std::string path = outputDir + "/" + example.name + ".it";
    std::string reason;
    if (!writeModule(module, path, &reason)) {
        std::fprintf(stderr, "make_chip_examples: cannot write '%s': %s\n", path.c_str(), reason.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_chip_examples <examples source folder> <output folder>\n");
        return 1;
    }
    for (const Example& example : kExamples)
        if (!writeExample(example, argv[1], argv[2]))
            return 1;
    return 0;
}
