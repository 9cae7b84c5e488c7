// The whole program as a composer uses it: small IT songs with a definition
// block are converted by quavin into an NSF (rendered by libgme) and into a
// sample-pack preview (quavin -p, rendered by libopenmpt). The NSF must play
// the notes at their pitches and times, and the preview must sound like it.
//
// Tolerances:
// - NSF pitch: 5 cents of the note (where the chip's period resolution
//   allows it: the notes are chosen so that one period step is at most about
//   8 cents), or of the nearest rate the hardware offers (noise, DPCM).
// - NSF onsets: in the first play call at or after the time the tempo and
//   speed give (up to a frame late, plus 4 ms for locating an onset). The
//   driver counts song time in play calls, one per 1/60 s, and libgme calls
//   play at the NES frame rate, from one frame after init.
// - Preview: onsets within a frame of that time, so within two frames of
//   the NSF; pitch within 10 cents of the NSF; level shapes within 0.15 of
//   the note's peak level.
//
// VRC7, FDS and MMC5 are left out: libgme does not play them.

#include "tests/app/EndToEnd.h"
#include "tools/nsfaudio/NsfAudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace endtoend;

namespace {

constexpr double kFrame = 1.0 / 60;
constexpr double kOnsetError = 0.004;  // how far findNotes may place an onset off
constexpr double kCpuClock = 1789772.5;

// The note found nearest to `seconds`, or nullptr.
const nsfaudio::Note* noteNear(const std::vector<nsfaudio::Note>& notes, double seconds)
{
    const nsfaudio::Note* found = nullptr;
    for (const nsfaudio::Note& n : notes)
        if (!found || std::abs(n.start - seconds) < std::abs(found->start - seconds))
            found = &n;
    return found;
}

struct NotePair {
    const nsfaudio::Note* nsf = nullptr;
    const nsfaudio::Note* preview = nullptr;
};

// The notes heard in both renders.
struct Heard {
    const Renders& renders;
    std::vector<nsfaudio::Note> nsf, preview;

    explicit Heard(const Renders& r, const nsfaudio::NoteOptions& options = {})
        : renders(r), nsf(nsfaudio::findNotes(r.nsf, kSampleRate, options)),
          preview(nsfaudio::findNotes(r.preview, kSampleRate, options))
    {
    }

    // The notes nearest to one that the tracker starts `start` seconds into
    // the song, and checks of their onsets: the NSF's in the play call at or
    // after that time, the preview's within a frame of it (so the two lie
    // within two frames of each other). Both are null unless found.
    NotePair at(double start) const
    {
        NotePair pair{noteNear(nsf, renders.nsfTime(start)), noteNear(preview, start)};
        EXPECT_TRUE(pair.nsf && pair.preview) << "no note near " << start << " s";
        if (!pair.nsf || !pair.preview)
            return {};
        const double late = pair.nsf->start - renders.nsfTime(start);
        EXPECT_TRUE(late >= -kOnsetError && late <= kFrame + kOnsetError)
            << "NSF onset " << pair.nsf->start << " s, " << late * 1000 << " ms after the song's time";
        EXPECT_NEAR(pair.preview->start, start, kFrame) << "preview onset";
        return pair;
    }
};

// ---------------------------------------------------------------------------
// Tones: every sound source that libgme plays, a few notes each, cut before
// the next one.

struct Tone {
    int note;
    double hz;            // 0: the note's equal-tempered frequency
    bool preview = true;  // false where the preview follows the note and the chip cannot
};

struct ToneCase {
    const char* name;
    const char* channel;     // map name
    const char* definition;  // the instrument's lines after "instr"
    std::vector<Tone> tones;
    std::vector<std::vector<int16_t>> samples = {};
    double minHz = 40;
};

// One cycle of a square, 16 frames up and 16 down, repeated: an 8-bit source
// for DPCM and FDS instruments that repeats every 32 frames.
std::vector<int16_t> squareSource(int frames)
{
    std::vector<int16_t> data(frames);
    for (int i = 0; i < frames; ++i)
        data[i] = i % 32 < 16 ? 40 : -40;
    return data;
}

double noteHz(double note) { return nsfaudio::noteFrequency(note); }
// The 2A03's short-mode noise repeats every 93 clocks of its timer.
double shortNoiseHz(int period) { return kCpuClock / period / 93; }
// DPCM plays one bit per rate period: a 32-bit cycle of the source.
double dpcmHz(int cyclesPerBit) { return kCpuClock / cyclesPerBit / 32; }

const ToneCase kToneCases[] = {
    {"Pulse12", "squ", "type pulse\nduty 0", {{48, 0}, {55, 0}, {60, 0}, {64, 0}}},
    {"Pulse25", "squ", "type pulse\nduty 1", {{48, 0}, {55, 0}, {60, 0}, {64, 0}}},
    {"Pulse50", "sq2", "type pulse\nduty 2", {{48, 0}, {55, 0}, {60, 0}, {64, 0}}},
    {"Pulse75", "sq2", "type pulse\nduty 3", {{48, 0}, {55, 0}, {60, 0}, {64, 0}}},
    {"PulseNoDuty", "squ", "type pulse", {{48, 0}, {60, 0}}},
    {"Triangle", "tri", "type tri", {{36, 0}, {43, 0}, {48, 0}, {51, 0}}},
    // Noise plays the timer period of its note's range; the preview follows
    // the note itself, which meets the chip's periods at notes 37 and 49.
    {"ShortNoise", "nse", "type noise\nshortnoise",
     {{37, shortNoiseHz(508)}, {49, shortNoiseHz(254)}, {50, shortNoiseHz(254), false}, {61, shortNoiseHz(128), false},
      {73, shortNoiseHz(64), false}},
     {}, 30},
    // Duty 25: period index 9 in short mode, whatever the note.
    {"ShortNoiseByDuty", "nse", "type noise\nduty 25", {{30, shortNoiseHz(254)}, {60, shortNoiseHz(254)}}},
    // DPCM plays the rate nearest to the note: 428, 214 and 106 cycles a bit.
    {"Dpcm", "dmc", "type dpcm\nsample 1", {{48, dpcmHz(428)}, {60, dpcmHz(214)}, {72, dpcmHz(106), false}},
     {squareSource(8192)}},
    // A duty envelope fixes the rate: index 12, 106 cycles a bit, whatever the
    // note. The preview is compared at note 48 only: at note 60 its sample
    // sounds the rate rounded to a semitone (note 72), 14 cents flat.
    {"DpcmFixedRate", "dmc", "type dpcm\nsample 1\nduty 12", {{48, dpcmHz(106)}, {60, dpcmHz(106), false}},
     {squareSource(8192)}},
    {"Vrc6Pulse", "v61", "type vrc6pulse\nduty 7", {{48, 0}, {55, 0}, {60, 0}, {64, 0}}},
    {"Vrc6Pulse2", "v62", "type vrc6pulse\nduty 3", {{48, 0}, {60, 0}}},
    {"Vrc6Saw", "v6s", "type vrc6saw", {{48, 0}, {55, 0}, {60, 0}, {64, 0}}},
    {"Fme7", "f71", "type fme7", {{48, 0}, {55, 0}, {60, 0}, {64, 0}}},
    {"Fme7C", "f73", "type fme7", {{48, 0}, {60, 0}}},
    {"N106", "n61", "type n106\nduty 16", {{48, 0}, {55, 0}, {60, 0}, {64, 0}, {69, 0}, {72, 0}, {76, 0}}},
    // Detune moves both families of sources the same way: periods and frequencies.
    {"PulseDetune", "squ", "type pulse\nduty 2\ndetune 0.5", {{48, noteHz(48.5)}, {60, noteHz(60.5)}}},
    {"N106Detune", "n61", "type n106\nduty 16\ndetune -0.25", {{48, noteHz(47.75)}, {60, noteHz(59.75)}}},
};

// Each tone: the note on row 6k, cut on row 6k + 5, at speed 4 and tempo 150
// (one tick a frame): 20 frames of sound, 4 of silence.
Song toneSong(const ToneCase& c)
{
    Song s;
    s.definitions = std::string("map ") + c.channel + "\ninstr tone\n" + c.definition + "\n";
    s.speed = 4;
    s.tempo = 150;
    s.samples = c.samples;
    int row = 0;
    for (const Tone& t : c.tones) {
        s.cells.push_back({.row = row, .note = t.note, .instrument = 1});
        s.cells.push_back({.row = row + 5, .note = kCut});
        row += 6;
    }
    s.rows = row + 2;
    return s;
}

class Tones : public testing::TestWithParam<ToneCase> {};

TEST_P(Tones, PlayInTuneOnTimeAndLikeThePreview)
{
    const ToneCase& c = GetParam();
    const Song song = toneSong(c);
    const Renders r = convertAndRender(song, rowSeconds(song, song.rows - 1));
    ASSERT_FALSE(HasFailure());
    nsfaudio::NoteOptions options;
    options.minHz = c.minHz;
    const Heard heard(r, options);

    for (size_t i = 0; i < c.tones.size(); ++i) {
        const Tone& t = c.tones[i];
        const double hz = t.hz ? t.hz : nsfaudio::noteFrequency(t.note);
        const double start = rowSeconds(song, int(6 * i));
        const double end = rowSeconds(song, int(6 * i + 5));
        SCOPED_TRACE("note " + std::to_string(t.note) + " at " + std::to_string(start) + " s\n" + r.log);

        const auto [n, p] = heard.at(start);
        ASSERT_TRUE(n);
        EXPECT_NEAR(n->end, r.nsfTime(end), kFrame) << "the cut ends the note";
        EXPECT_NEAR(p->end, n->end, 2 * kFrame) << "preview end";
        EXPECT_LT(std::abs(nsfaudio::centsBetween(n->hz, hz)), 5.0) << "NSF: " << n->hz << " Hz, want " << hz;
        if (t.preview) {
            EXPECT_LT(std::abs(nsfaudio::centsBetween(p->hz, n->hz)), 10.0)
                << "preview " << p->hz << " Hz, NSF " << n->hz << " Hz";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, Tones, testing::ValuesIn(kToneCases),
                         [](const testing::TestParamInfo<ToneCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Shapes: one note whose level, pitch or duty changes in steps of whole
// frames (envelopes, arpeggio), measured block by block in both renders.

constexpr double kUnpitched = std::numeric_limits<double>::quiet_NaN();

struct Block {
    double level;       // relative to the first block; -1 not checked
    double semitones;   // above the note; kUnpitched not checked
    double duty = -1;   // pulse width (25% and 75% sound alike: the shorter part); -1 not checked
};

struct ShapeCase {
    const char* name;
    const char* channel;     // map name
    const char* definition;  // instrument 1, after "instr"
    int note;                // the blocks' pitches are relative to it
    int tempo;
    int speed;
    std::vector<Cell> cells;
    int blockFrames;         // each block is this many frames long
    std::vector<Block> blocks;
};

// The note with instrument 1 on row 0, with a command.
Cell start(int note, char command = 0, int parameter = 0)
{
    return {.note = note, .instrument = 1, .command = command, .parameter = parameter};
}

const ShapeCase kShapeCases[] = {
    // One tick a frame; blocks of four frames.
    {"VolumeEnvelope", "squ", "type pulse\nduty 2\nvol 15 15 15 15 12 12 12 12 8 8 8 8 4 4 4 4 0", 60, 150, 1,
     {start(60)}, 4, {{1, 0}, {0.8, 0}, {8 / 15.0, 0}, {4 / 15.0, 0}, {0, 0}, {0, 0}}},
    // The expansion chips' volume registers, through the same envelope.
    {"Vrc6PulseVolume", "v61", "type vrc6pulse\nduty 7\nvol 15 15 15 15 8 8 8 8 4 4 4 4 0", 60, 150, 1, {start(60)}, 4,
     {{1, 0}, {8 / 15.0, 0}, {4 / 15.0, 0}, {0, 0}}},
    {"Vrc6SawVolume", "v6s", "type vrc6saw\nvol 15 15 15 15 8 8 8 8 4 4 4 4 0", 60, 150, 1, {start(60)}, 4,
     {{1, 0}, {8 / 15.0, 0}, {4 / 15.0, 0}, {0, 0}}},
    {"N106Volume", "n61", "type n106\nduty 16\nvol 15 15 15 15 8 8 8 8 4 4 4 4 0", 60, 150, 1, {start(60)}, 4,
     {{1, 0}, {8 / 15.0, 0}, {4 / 15.0, 0}, {0, 0}}},
    {"Fme7Volume", "f71", "type fme7\nvol 15 15 15 15 8 8 8 8 4 4 4 4 0", 60, 150, 1, {start(60)}, 4,
     {{1, 0}, {8 / 15.0, 0}, {4 / 15.0, 0}, {0, 0}}},
    {"NoiseVolume", "nse", "type noise\nduty 9\nvol 15 15 15 15 8 8 8 8 4 4 4 4 0", 48, 150, 1, {start(48)}, 4,
     {{1, kUnpitched}, {8 / 15.0, kUnpitched}, {4 / 15.0, kUnpitched}, {0, kUnpitched}}},
    // The volume column on rows of four frames: 64, 32, 16, 0.
    {"VolumeColumn", "squ", "type pulse\nduty 2", 60, 150, 4,
     {start(60), {.row = 1, .volume = 32}, {.row = 2, .volume = 16}, {.row = 3, .volume = 0}}, 4,
     {{1, 0}, {0.5, 0}, {0.25, 0}, {0, 0}}},
    // The preview renders an instrument whose sound changes during a note
    // at every key the song plays it at, so envelopes keep their speed on
    // any note.
    {"PitchEnvelope", "squ", "type pulse\nduty 2\npitch 0 0 0 0 4 4 4 4 7 7 7 7 -5", 60, 150, 1, {start(60)}, 4,
     {{1, 0}, {1, 4}, {1, 7}, {1, -5}, {1, -5}}},
    // A looped pitch envelope: the arpeggio repeats for as long as the note.
    {"PitchLoop", "squ", "type pulse\nduty 2\npitch { 0 0 0 4 4 4 7 7 7 }", 60, 150, 1, {start(60)}, 3,
     {{1, 0}, {1, 4}, {1, 7}, {1, 0}, {1, 4}, {1, 7}, {1, 0}, {1, 4}, {1, 7}}},
    // The same arpeggio repeated from its release mark: after the last node
    // the envelope goes back to the mark.
    {"PitchRepeat", "squ", "type pulse\nduty 2\npitch | 0 0 0 4 4 4 7 7 7", 60, 150, 1, {start(60)}, 3,
     {{1, 0}, {1, 4}, {1, 7}, {1, 0}, {1, 4}, {1, 7}, {1, 0}, {1, 4}, {1, 7}}},
    {"DutyEnvelope", "squ", "type pulse\nduty 0 0 0 0 1 1 1 1 2 2 2 2 3", 48, 150, 1, {start(48)}, 4,
     {{-1, 0, 0.125}, {-1, 0, 0.25}, {-1, 0, 0.5}, {-1, 0, 0.25}}},
    // The triangle silenced by its envelope comes back at its note.
    {"TriangleGap", "tri", "type tri\nvol 15 15 15 15 0 0 0 0 15", 48, 150, 1, {start(48)}, 4,
     {{1, 0}, {0, 0}, {1, 0}, {1, 0}}},
    // Tempo 50: one tick every three frames; blocks of one tick.
    // J37: base, +3, +7 on ticks 0, 1, 2, ...
    {"Arpeggio", "squ", "type pulse\nduty 2", 60, 50, 9, {start(60, 'J', 0x37)}, 3,
     {{1, 0}, {1, 3}, {1, 7}, {1, 0}, {1, 3}, {1, 7}, {1, 0}, {1, 3}, {1, 7}}},
    // D04: the volume falls by 4 on each tick but the first.
    {"VolumeSlide", "squ", "type pulse\nduty 2", 60, 50, 6, {start(60, 'D', 0x04)}, 3,
     {{1, 0}, {60 / 64.0, 0}, {56 / 64.0, 0}, {52 / 64.0, 0}, {48 / 64.0, 0}, {44 / 64.0, 0}}},
    // Volume column 99 (slide down by 4) on the note's row and 78 (fine down
    // by 3) on the next: 64 60 56 52 48 44 then 41 41 ...
    {"VolumeColumnSlides", "squ", "type pulse\nduty 2", 60, 50, 6,
     {{.note = 60, .instrument = 1, .volume = 99}, {.row = 1, .volume = 78}}, 3,
     {{1, 0}, {60 / 64.0, 0}, {56 / 64.0, 0}, {52 / 64.0, 0}, {48 / 64.0, 0}, {44 / 64.0, 0}, {41 / 64.0, 0},
      {41 / 64.0, 0}}},
    // A second instrument with a default volume of 32 plays at half the level.
    {"DefaultVolume", "squ", "type pulse\nduty 2\ninstr half\ntype pulse\nduty 2\ndefvol 32", 60, 150, 4,
     {start(60), {.row = 1, .note = 60, .instrument = 2}}, 4, {{1, 0}, {0.5, 0}}},
    // Q73: every third tick the note starts again at half the volume.
    {"Retrigger", "squ", "type pulse\nduty 2", 60, 50, 12, {start(60, 'Q', 0x73)}, 9,
     {{1, 0}, {0.5, 0}, {0.25, 0}, {0.125, 0}}},
    // F10: one semitone up on each tick but the first.
    {"PitchSlide", "squ", "type pulse\nduty 2", 48, 50, 6, {start(48, 'F', 0x10)}, 3,
     {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}}},
    // Fine (FF4: a quarter semitone) and extra fine (FEF: 15/64 semitone)
    // slides, once on each row's first tick.
    {"FineSlides", "squ", "type pulse\nduty 2", 48, 50, 2,
     {start(48, 'F', 0xF4), {.row = 1, .command = 'F', .parameter = 0xEF},
      {.row = 2, .command = 'F', .parameter = 0xF4}}, 3,
     {{1, 0.25}, {1, 0.25}, {1, 0.25 + 15 / 64.0}, {1, 0.25 + 15 / 64.0}, {1, 0.5 + 15 / 64.0}}},
    // G20 towards the next row's note: two semitones a tick, stopping on it.
    {"TonePortamento", "squ", "type pulse\nduty 2", 48, 50, 5,
     {start(48), {.row = 1, .note = 55, .command = 'G', .parameter = 0x20}}, 3,
     {{1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 2}, {1, 4}, {1, 6}, {1, 7}, {1, 7}}},
};

// Fraction of the window whose samples lie above the window's mean, or
// below it when that is less: the pulse width as heard.
double pulseWidth(std::span<const float> x, double from, double length)
{
    const size_t begin = static_cast<size_t>(from * kSampleRate);
    const size_t count = static_cast<size_t>(length * kSampleRate);
    if (begin + count > x.size() || count == 0)
        return 0;
    double mean = 0;
    for (size_t i = begin; i < begin + count; ++i)
        mean += x[i];
    mean /= double(count);
    size_t high = 0;
    for (size_t i = begin; i < begin + count; ++i)
        high += x[i] > mean;
    return std::min(double(high), double(count - high)) / double(count);
}

class Shapes : public testing::TestWithParam<ShapeCase> {};

TEST_P(Shapes, EnvelopesAndEffectsShapeTheNoteInBothRenders)
{
    const ShapeCase& c = GetParam();
    Song song;
    song.definitions = std::string("map ") + c.channel + "\ninstr shape\n" + c.definition + "\n";
    song.tempo = c.tempo;
    song.speed = c.speed;
    song.cells = c.cells;
    const double blockSeconds = c.blockFrames * kFrame;
    song.rows = std::max(32, int(std::ceil(c.blocks.size() * blockSeconds / rowSeconds(song, 1))) + 2);
    const Renders r = convertAndRender(song, c.blocks.size() * blockSeconds + 0.1);
    ASSERT_FALSE(HasFailure());

    for (const View& side : {r.nsfView(), r.previewView()}) {
        // Each block is measured over its middle, a frame clear of its edges.
        const double inner = blockSeconds - 2 * kFrame;
        const double reference = level(side.samples, side.at(kFrame), inner);
        ASSERT_GT(reference, 0.005) << side.name << " is silent\n" << r.log;
        for (size_t b = 0; b < c.blocks.size(); ++b) {
            const Block& want = c.blocks[b];
            const double from = side.at(b * blockSeconds + kFrame);
            SCOPED_TRACE(std::string(side.name) + ", block " + std::to_string(b) + " at " + std::to_string(from) +
                         " s");
            if (want.level >= 0) {
                EXPECT_NEAR(level(side.samples, from, inner) / reference, want.level, 0.15);
            }
            if (want.level == 0 || std::isnan(want.semitones))
                continue;
            const double hz = pitch(side.samples, from, inner, 100, 2000);
            const double cents = nsfaudio::centsBetween(hz, nsfaudio::noteFrequency(c.note + want.semitones));
            EXPECT_LT(std::abs(cents), 10.0) << hz << " Hz";
            if (want.duty >= 0) {
                EXPECT_NEAR(pulseWidth(side.samples, from, inner), want.duty, 0.08);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, Shapes, testing::ValuesIn(kShapeCases),
                         [](const testing::TestParamInfo<ShapeCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Vibrato: the pitch track of a long note swings around the note.

struct VibratoCase {
    const char* name;
    const char* definition;  // one pulse instrument, after "instr"
    char command = 0;
    int parameter = 0;
    double cents;         // the swing's peak
    int periodFrames;     // frames per cycle
};

const VibratoCase kVibratoCases[] = {
    // Depth 15 at rate 2: 15/16 semitone either way, 32 frames a cycle,
    // full depth 15 frames after the note.
    {"Instrument", "type pulse\nduty 2\nmdel 1\nmsw 1\nmdep 15\nmrate 2", 0, 0, 93.75, 32},
    // H48 at one tick a frame: speed 4 of 64 steps a cycle, depth 8/16 semitone.
    {"Command", "type pulse\nduty 2", 'H', 0x48, 50, 16},
};

class Vibrato : public testing::TestWithParam<VibratoCase> {};

TEST_P(Vibrato, SwingsThePitchInBothRenders)
{
    const VibratoCase& c = GetParam();
    constexpr int kNote = 60;
    Song song;
    song.definitions = std::string("map squ\ninstr vibrato\n") + c.definition + "\n";
    song.tempo = 150;
    song.speed = 1;
    song.rows = 120;
    for (int row = 0; row < song.rows; ++row)
        song.cells.push_back({.row = row, .note = row ? -1 : kNote, .instrument = row ? 0 : 1, .command = c.command,
                              .parameter = c.parameter});
    const Renders r = convertAndRender(song, 2.0);
    ASSERT_FALSE(HasFailure());

    // Pitch over one-frame windows through two cycles once the depth is full.
    const double from = 40 * kFrame;
    for (const View& side : {r.nsfView(), r.previewView()}) {
        std::vector<double> cents;
        for (int f = 0; f < 2 * c.periodFrames; ++f) {
            const double hz = pitch(side.samples, side.at(from + f * kFrame), kFrame, 150, 600);
            cents.push_back(hz > 0 ? nsfaudio::centsBetween(hz, nsfaudio::noteFrequency(kNote)) : 0);
        }
        const auto [low, high] = std::minmax_element(cents.begin(), cents.end());
        SCOPED_TRACE(side.name);
        EXPECT_NEAR(*high, c.cents, 0.25 * c.cents);
        EXPECT_NEAR(*low, -c.cents, 0.25 * c.cents);
        // Peaks one cycle apart.
        const long peak = std::distance(cents.begin(), high);
        const long other = peak >= c.periodFrames ? peak - c.periodFrames : peak + c.periodFrames;
        EXPECT_NEAR(cents[other], *high, 0.25 * c.cents) << "frame " << other << " of " << cents.size();
    }
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, Vibrato, testing::ValuesIn(kVibratoCases),
                         [](const testing::TestParamInfo<VibratoCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Timing: notes on every row through speed and tempo changes, and the ends
// that cuts and releases give.

// A short blip on every row: each onset follows silence.
constexpr char kBlip[] = "map squ\ninstr blip\ntype pulse\nduty 2\nvol 15 10 5 0\n";

TEST(EndToEndTiming, SpeedAndTempoChangesMoveTheOnsets)
{
    Song song;
    song.definitions = kBlip;
    song.speed = 8;
    song.tempo = 150;
    song.rows = 18;
    for (int row = 0; row < 16; ++row)
        song.cells.push_back({.row = row, .note = row % 2 ? 64 : 60, .instrument = 1});
    song.cells[4].command = 'A', song.cells[4].parameter = 6;      // 6 frames a row
    song.cells[8].command = 'T', song.cells[8].parameter = 125;    // 7.2 frames a row
    song.cells[12].command = 'A', song.cells[12].parameter = 10;   // 12 frames a row
    const Renders r = convertAndRender(song, rowSeconds(song, 16));
    ASSERT_FALSE(HasFailure());
    const Heard heard(r);
    EXPECT_EQ(heard.nsf.size(), 16u);
    EXPECT_EQ(heard.preview.size(), 16u);
    for (int row = 0; row < 16; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        heard.at(rowSeconds(song, row));
    }
}

TEST(EndToEndTiming, NoteDelayStartsTheNoteLater)
{
    // SDx on rows of six ticks (tempo 150: a tick a frame).
    const int delays[] = {1, 3, 5};
    Song song;
    song.definitions = kBlip;
    song.speed = 6;
    song.rows = 2 * int(std::size(delays)) + 1;
    for (size_t i = 0; i < std::size(delays); ++i)
        song.cells.push_back({.row = int(2 * i), .note = 60, .instrument = 1, .command = 'S',
                              .parameter = 0xD0 | delays[i]});
    const Renders r = convertAndRender(song, rowSeconds(song, song.rows - 1));
    ASSERT_FALSE(HasFailure());
    const Heard heard(r);
    for (size_t i = 0; i < std::size(delays); ++i) {
        SCOPED_TRACE("SD" + std::to_string(delays[i]));
        heard.at(rowSeconds(song, int(2 * i)) + delays[i] * kFrame);
    }
}

TEST(EndToEndTiming, TempoSlideSpeedsTheSongUpAsInTheTracker)
{
    // T13 on every row from tempo 100 at speed 6: the tracker slides the
    // tempo by 3 on each tick but the first of a row, 15 a row.
    constexpr int kRows = 8;
    Song song;
    song.definitions = "map squ\ninstr blip\ntype pulse\nduty 2\nvol 15 10 0\n";
    song.speed = 6;
    song.tempo = 100;
    song.rows = kRows + 1;
    for (int row = 0; row < kRows; ++row)
        song.cells.push_back({.row = row, .note = row % 2 ? 64 : 60, .instrument = 1, .command = 'T',
                              .parameter = 0x13});
    std::vector<double> starts;
    double t = 0;
    for (int row = 0, tempo = 100; row < kRows; ++row) {
        starts.push_back(t);
        for (int tick = 0; tick < song.speed; ++tick) {
            tempo += tick ? 3 : 0;
            t += 2.5 / tempo;
        }
    }
    const Renders r = convertAndRender(song, t + 0.1);
    ASSERT_FALSE(HasFailure());
    const Heard heard(r);
    ASSERT_EQ(heard.preview.size(), starts.size());
    for (size_t row = 0; row < starts.size(); ++row)
        EXPECT_NEAR(heard.preview[row].start, starts[row], kFrame) << "preview, row " << row;

    for (size_t row = 0; row < starts.size(); ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        heard.at(starts[row]);
    }
}

TEST(EndToEndTiming, ZeroDelayAndCutActOnTheSecondTick)
{
    // The tracker plays SD0 as SD1 and SC0 as SC1.
    Song song;
    song.definitions = "map squ\ninstr t\ntype pulse\nduty 2\n";
    song.speed = 6;
    song.rows = 4;
    song.cells = {{.row = 0, .note = 60, .instrument = 1, .command = 'S', .parameter = 0xD0},
                  {.row = 2, .note = 64, .instrument = 1, .command = 'S', .parameter = 0xC0}};
    const Renders r = convertAndRender(song, rowSeconds(song, 4));
    ASSERT_FALSE(HasFailure());
    const Heard heard(r);
    ASSERT_EQ(heard.preview.size(), 2u);
    EXPECT_NEAR(heard.preview[0].start, kFrame, kFrame / 2) << "SD0";
    EXPECT_NEAR(heard.preview[1].end, rowSeconds(song, 2) + kFrame, kFrame / 2) << "SC0";

    ASSERT_EQ(heard.nsf.size(), 2u);
    EXPECT_NEAR(heard.nsf[0].start, r.nsfTime(kFrame), kFrame / 2) << "SD0";
    EXPECT_NEAR(heard.nsf[1].end, r.nsfTime(rowSeconds(song, 2) + kFrame), kFrame / 2) << "SC0";
}

struct EndCase {
    const char* name;
    const char* definition;  // one pulse instrument, after "instr"
    Cell end;                // on row 1 of a song at speed 6, tempo 150
    double endFrames;        // when the sound stops, frames after row 1
    double previewFrames = 2; // how far the preview's end may lie from the NSF's
};

const EndCase kEndCases[] = {
    {"Cut", "type pulse\nduty 2", {.row = 1, .note = kCut}, 0},
    {"CutCommand", "type pulse\nduty 2", {.row = 1, .command = 'S', .parameter = 0xC3}, 3},
    {"VolumeZero", "type pulse\nduty 2", {.row = 1, .volume = 0}, 0},
    // Held in its loop until the release, then two more frames of sound. The
    // preview's sample holds the loop as its sustain loop and the tail after
    // it.
    {"ReleaseEnvelope", "type pulse\nduty 2\nvol 15 { 15 } 15 15 0", {.row = 1, .note = kOff}, 2, 1},
};

class NoteEnds : public testing::TestWithParam<EndCase> {};

TEST_P(NoteEnds, StopTheSoundInBothRenders)
{
    const EndCase& c = GetParam();
    Song song;
    song.definitions = std::string("map squ\ninstr end\n") + c.definition + "\n";
    song.speed = 6;
    song.tempo = 150;
    song.rows = 4;
    song.cells = {{.row = 0, .note = 60, .instrument = 1}, c.end};
    const Renders r = convertAndRender(song, rowSeconds(song, 3));
    ASSERT_FALSE(HasFailure());
    const double end = rowSeconds(song, 1) + c.endFrames * kFrame;
    const Heard heard(r);
    ASSERT_EQ(heard.nsf.size(), 1u);
    ASSERT_EQ(heard.preview.size(), 1u);
    const auto [n, p] = heard.at(0);
    ASSERT_TRUE(n);
    EXPECT_NEAR(n->end, r.nsfTime(end), kFrame);
    EXPECT_NEAR(p->end, n->end, c.previewFrames * kFrame) << "preview end";
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, NoteEnds, testing::ValuesIn(kEndCases),
                         [](const testing::TestParamInfo<EndCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Long-mode noise has no pitch; its timer rate shows as the rate at which the
// output changes sign, about half the clock rate (each clock flips the output
// with probability one half).

struct NoiseCase {
    const char* name;
    const char* definition;
    std::vector<std::pair<int, int>> notes;  // note, timer period the chip should use
};

const NoiseCase kNoiseCases[] = {
    // The note picks the period; the preview meets the chip at these notes.
    // The chip's shift register starts at 1, and its first few hundred clocks
    // change sign less often than noise does, so the fast note comes first.
    {"ByNote", "type noise", {{49, 254}, {37, 508}, {25, 1016}}},
    // A duty envelope fixes the period whatever the note.
    {"ByDuty", "type noise\nduty 10", {{25, 380}, {49, 380}}},
};

class Noise : public testing::TestWithParam<NoiseCase> {};

TEST_P(Noise, TimerRateFollowsTheDefinitionInBothRenders)
{
    const NoiseCase& c = GetParam();
    Song song;
    song.definitions = std::string("map nse\ninstr noise\n") + c.definition + "\n";
    song.speed = 12;
    song.tempo = 150;
    song.rows = int(c.notes.size()) + 1;
    for (size_t i = 0; i < c.notes.size(); ++i)
        song.cells.push_back({.row = int(i), .note = c.notes[i].first, .instrument = 1});
    const Renders r = convertAndRender(song, rowSeconds(song, song.rows - 1));
    ASSERT_FALSE(HasFailure());
    for (size_t i = 0; i < c.notes.size(); ++i) {
        const auto [note, period] = c.notes[i];
        const double halfClock = kCpuClock / period / 2;
        const double from = rowSeconds(song, int(i)) + 2 * kFrame;
        const double length = 9 * kFrame;
        SCOPED_TRACE("note " + std::to_string(note));
        const double nsf = crossingRate(r.nsf, r.nsfTime(from), length);
        EXPECT_NEAR(nsf / halfClock, 1.0, 0.15) << nsf << " sign changes a second";
        const double preview = crossingRate(r.preview, from, length);
        EXPECT_NEAR(preview / nsf, 1.0, 0.15) << "preview " << preview << ", NSF " << nsf;
    }
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, Noise, testing::ValuesIn(kNoiseCases),
                         [](const testing::TestParamInfo<NoiseCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Arrangement: the order list with a skip marker and a pattern break, and
// several modules as the tracks of one NSF.

TEST(EndToEndArrangement, OrderListAndPatternBreakPlayInOrder)
{
    // Orders 1 +++ 0 1: pattern 1 (67 72 67 72), pattern 0 broken by C00 after
    // its second row (60 64), pattern 1 again.
    Song song;
    song.definitions = kBlip;
    song.speed = 8;
    song.rows = 4;
    song.orders = {1, 254, 0, 1};
    for (int row = 0; row < 4; ++row) {
        song.cells.push_back({.row = row, .pattern = 0, .note = row % 2 ? 64 : 60, .instrument = 1});
        song.cells.push_back({.row = row, .pattern = 1, .note = row % 2 ? 72 : 67, .instrument = 1});
    }
    song.cells[2].command = 'C';
    const std::vector<int> expected = {67, 72, 67, 72, 60, 64, 67, 72, 67, 72};
    const double rowLength = song.speed * 2.5 / song.tempo;
    const Renders r = convertAndRender(song, expected.size() * rowLength);
    ASSERT_FALSE(HasFailure());
    const Heard heard(r);
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i) + " of the song");
        const double hz = nsfaudio::noteFrequency(expected[i]);
        const auto [n, p] = heard.at(i * rowLength);
        ASSERT_TRUE(n);
        EXPECT_LT(std::abs(nsfaudio::centsBetween(n->hz, hz)), 10.0) << "NSF " << n->hz << " Hz";
        EXPECT_LT(std::abs(nsfaudio::centsBetween(p->hz, hz)), 10.0) << "preview " << p->hz << " Hz";
    }
}

TEST(EndToEndArrangement, EveryModuleIsATrack)
{
    // Three modules on different chips and tempi, each one held note (the
    // patterns outlast the render: the song would start again after them).
    struct Track {
        const char* definitions;
        int tempo;
        int note;
    };
    const Track tracks[] = {{"map tri\ninstr bass\ntype tri\n", 125, 45},
                            {"map sq2 v61\ninstr a\ntype pulse\nduty 1\ninstr b\ntype vrc6pulse\nduty 5\n", 150, 57},
                            {"map n61\ninstr w\ntype n106\nduty 16\n", 180, 69}};
    std::vector<Song> songs;
    for (const Track& t : tracks) {
        Song s;
        s.definitions = t.definitions;
        s.tempo = t.tempo;
        s.rows = 64;
        s.cells = {{.row = 2, .channel = songs.size() == 1 ? 1 : 0, .note = t.note, .instrument = songs.size() == 1 ? 2 : 1}};
        songs.push_back(s);
    }
    std::string log;
    const std::vector<uint8_t> nsf = convertToNsf(songs, log);
    ASSERT_FALSE(HasFailure());
    for (size_t i = 0; i < songs.size(); ++i) {
        SCOPED_TRACE("track " + std::to_string(i + 1) + "\n" + log);
        std::string error;
        const std::optional<nsfaudio::Pcm> pcm = nsfaudio::renderTrack(nsf, int(i), 1.0, error);
        ASSERT_TRUE(pcm) << error;
        const std::vector<nsfaudio::Note> notes = nsfaudio::findNotes(nsfaudio::toMono(*pcm), kSampleRate);
        ASSERT_EQ(notes.size(), 1u);
        const double start = nsfaudio::playCallSeconds(0, nsf[0x6E] | nsf[0x6F] << 8) + rowSeconds(songs[i], 2);
        EXPECT_NEAR(notes[0].start, start, 1.5 * kFrame);
        EXPECT_LT(std::abs(nsfaudio::centsBetween(notes[0].hz, nsfaudio::noteFrequency(tracks[i].note))), 5.0)
            << notes[0].hz << " Hz";
    }
}

// ---------------------------------------------------------------------------
// A song that maps all sixteen tracker channels: rows then carry a second
// channel mask, and every chip libgme plays takes part.

TEST(EndToEndChannels, SixteenMappedChannelsEachPlayTheirNotes)
{
    struct Voice {
        int channel;
        int instrument;
        int note;
    };
    // No FME7 here: libgme 0.6.3 loses the VRC6 and N106 outputs of a file
    // that also uses the FME7 (FME7 songs have their own cases above).
    const Voice voices[] = {{0, 1, 60}, {1, 1, 62}, {2, 2, 48}, {5, 3, 64}, {7, 4, 55},
                            {8, 5, 67}, {12, 5, 57}, {15, 5, 50}};
    Song song;
    song.definitions = "map squ sq2 tri nse dmc v61 v62 v6s n61 n62 n63 n64 n65 n66 n67 n68\n"
                       "instr pulse\ntype pulse\nduty 2\n"
                       "instr bass\ntype tri\n"
                       "instr vrc6\ntype vrc6pulse\nduty 7\n"
                       "instr saw\ntype vrc6saw\n"
                       "instr wave\ntype n106\nduty 16\n";
    song.speed = 10;
    int row = 0;
    for (const Voice& v : voices) {
        song.cells.push_back({.row = row, .channel = v.channel, .note = v.note, .instrument = v.instrument});
        song.cells.push_back({.row = row + 1, .channel = v.channel, .note = kCut});
        row += 2;
    }
    song.rows = row + 1;
    const Renders r = convertAndRender(song, rowSeconds(song, row));
    ASSERT_FALSE(HasFailure());
    const Heard heard(r);
    for (size_t i = 0; i < std::size(voices); ++i) {
        const double hz = nsfaudio::noteFrequency(voices[i].note);
        SCOPED_TRACE("channel " + std::to_string(voices[i].channel) + "\n" + r.log);
        const auto [n, p] = heard.at(rowSeconds(song, int(2 * i)));
        ASSERT_TRUE(n);
        EXPECT_LT(std::abs(nsfaudio::centsBetween(n->hz, hz)), 5.0) << "NSF " << n->hz << " Hz";
        EXPECT_LT(std::abs(nsfaudio::centsBetween(p->hz, hz)), 10.0) << "preview " << p->hz << " Hz";
    }
}

// ---------------------------------------------------------------------------
// Tremolo: the level of a long note swings around its volume.

TEST(EndToEndTremolo, SwingsTheLevelAsInTheTracker)
{
    // R48 at one tick a frame on volume 32: speed 4 of 64 steps a cycle (16
    // frames); the tracker's depth 8 swings the volume by 16 either way (IT's
    // tremolo reaches twice its depth).
    Song song;
    song.definitions = "map squ\ninstr t\ntype pulse\nduty 2\ndefvol 32\n";
    song.speed = 1;
    song.rows = 100;
    for (int row = 0; row < song.rows; ++row)
        song.cells.push_back({.row = row, .note = row ? -1 : 60, .instrument = row ? 0 : 1, .command = 'R',
                              .parameter = 0x48});
    const Renders r = convertAndRender(song, 1.5);
    ASSERT_FALSE(HasFailure());
    auto check = [&](const View& side) {
        std::vector<double> levels;
        for (int f = 0; f < 32; ++f)
            levels.push_back(level(side.samples, side.at((20 + f) * kFrame), kFrame));
        const auto [low, high] = std::minmax_element(levels.begin(), levels.end());
        SCOPED_TRACE(side.name);
        EXPECT_NEAR(*low / *high, 16.0 / 48.0, 0.1);
        const long peak = std::distance(levels.begin(), high);
        EXPECT_NEAR(levels[(peak + 16) % 32], *high, 0.1 * *high) << "one cycle in 16 frames";
    };
    check(r.previewView());
    check(r.nsfView());
}

}  // namespace
