// The effects the NSF plays, tick by tick against the tracker. Each case is a
// one-channel song whose sample (a looped sine cycle tuned to its notes) lets
// libopenmpt's rendering be measured: per tick the pitch (from the sine's
// zero crossings), the volume (its amplitude) and whether a note starts (the
// sine starts again from phase 0). The same song, converted in-process, is
// played on the 6502 bench, which gives per frame (one tick a frame at tempo
// 150) the chip's pitch, level and note starts. Notes start on the same
// ticks; the pitch lies within 3 cents of the tracker's beyond one step of
// the register; the chip level within one of the tracker's volume / 4. Each
// case that checks the pitch is played end to end too, in libgme or (for
// the chips libgme lacks) mednafen, its pitch per frame measured from the
// sound. A case is one row of kCases.

#include <gtest/gtest.h>

#include <libopenmpt/libopenmpt.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "convert/PatternCells.h"
#include "convert/SongSet.h"
#include "io/BinaryFile.h"
#include "io/Console.h"
#include "module/ItWriter.h"
#include "nsf/NsfWriter.h"
#include "render/NesBench.h"
#include "tests/driver/ChipVoices.h"
#include "tests/driver/DriverBench.h"
#include "tools/nsfaudio/NsfAudio.h"

namespace {

constexpr int kRate = 48000;
constexpr int kTick = kRate / 60; // samples of a tick at tempo 150
constexpr int kCycle = 64;        // samples of the sine cycle
constexpr size_t kFade = 64;      // samples at a tick's start left out of its measures
constexpr double kPhase = 0.02;   // radians: the sine's phase at a note start

// ------------------------------------------------------------ the songs

// A sound source of the NSF: its channel name in the map, the instrument
// that sounds it, and how the bench reads its level and note starts.
struct Chip {
    const char* map;
    const char* voice; // a name of drivertest::voices()
    const char* definition;
    std::function<int(const nesbench::NsfBench&)> level;
    uint16_t startRegister = 0; // written 0 at a note start; 0 = not read
    // The register value as the chip holds it after a frame; empty: the voice's.
    std::function<int(const nesbench::NsfBench&, int frame)> value = {};
    bool mednafen = false; // played end to end in mednafen (libgme has no such chip)
    int mantissa = 0;      // bits of the register's mantissa when it has an exponent (the block)
};

const std::vector<Chip>& chips()
{
    using nesbench::NsfBench;
    static const std::vector<Chip> c = {
        {"squ", "2A03 pulse", "type pulse\rduty 2", [](const NsfBench& b) { return drivertest::at(b, 0x4000) & 15; }, 0x4000,
         [](const NsfBench& b, int frame) { return drivertest::timerPeriod(b, frame); }},
        {"v61", "VRC6 pulse", "type vrc6pulse\rduty 7", [](const NsfBench& b) { return drivertest::at(b, 0x9000) & 15; }, 0x9002},
        {"mmc", "MMC5 pulse", "type mmc5\rduty 2", [](const NsfBench& b) { return drivertest::at(b, 0x5000) & 15; }, 0x5000, {},
         true},
        {"f71", "FME7", "type fme7", [](const NsfBench& b) { return b.ports.fme7[8] & 15; }},
        {"n61", "N106", "type n106\rduty 16", [](const NsfBench& b) { return b.ports.n106[0x47] & 15; }},
        // The FDS plays the module's sine cycle as its wave, at gain 2 x level.
        {"fds", "FDS", "type fds\rsample 1", [](const NsfBench& b) { return (drivertest::at(b, 0x4080) & 63) / 2; }, 0, {}, true},
        // The VRC7's level is an attenuation in 3 dB steps, not compared;
        // its pitch register is an F-number of 9 bits and a block.
        {"v71", "VRC7", "type vrc7\rpreset 3", [](const NsfBench&) { return 1; }, 0, {}, true, 9},
    };
    return c;
}

const Chip& chip(const std::string& map)
{
    for (const Chip& c : chips())
        if (map == c.map)
            return c;
    ADD_FAILURE() << "no chip " << map;
    return chips().front();
}

const drivertest::Voice& voice(const Chip& c)
{
    for (const drivertest::Voice& v : drivertest::voices())
        if (std::string(v.name) == c.voice)
            return v;
    ADD_FAILURE() << "no voice " << c.voice;
    return drivertest::voices().front();
}

enum Compare : unsigned { kStarts = 1, kPitch = 2, kVolume = 4, kAll = 7 };

struct EffectCase {
    const char* name;
    // One row a line, as the tracker shows the channel: note, instrument,
    // volume column, effect; "..." (or "..") leaves one out. "|" starts the
    // next pattern (the orders play the patterns in turn).
    std::vector<const char*> rows;
    const char* chip = "squ";
    unsigned compare = kAll;
    int speed = 6;
    // The module header's.
    int channelVolume = 64;
    bool muted = false;
    int globalVolume = 128;
    bool compatibleGxx = false; // the module's "Compatible Gxx": G keeps a memory of its own
    bool linearSlides = true;
};

int hexByte(const std::string& s) { return std::stoi(s, nullptr, 16); }

// "C-4" 48, "C#5" 61, "^^^" cut, "===" off.
int16_t noteCell(const std::string& s)
{
    if (s == "^^^")
        return 254;
    if (s == "===")
        return 255;
    static const std::string names = "C-C#D-D#E-F-F#G-G#A-A#B-";
    return static_cast<int16_t>(names.find(s.substr(0, 2)) / 2 + 12 * (s[2] - '0'));
}

// "v64", "a05" .. "h09", "p32".
int16_t volumeCell(const std::string& s)
{
    const int x = std::stoi(s.substr(1));
    const std::string letters = "abcdefgh";
    static const int base[] = {65, 75, 85, 95, 105, 115, 193, 203};
    if (s[0] == 'v')
        return static_cast<int16_t>(x);
    if (s[0] == 'p')
        return static_cast<int16_t>(128 + x);
    return static_cast<int16_t>(base[letters.find(s[0])] + x);
}

ItCell cell(const std::string& text)
{
    std::istringstream in(text);
    std::string note, instrument, volume, effect;
    in >> note >> instrument >> volume >> effect;
    ItCell c;
    if (note != "...")
        c.note = noteCell(note);
    if (instrument != "..")
        c.instrument = static_cast<int16_t>(std::stoi(instrument));
    if (volume != "...")
        c.volume = volumeCell(volume);
    if (effect != "...") {
        c.command = static_cast<int16_t>(effect[0] - 'A' + 1);
        c.parameter = static_cast<uint8_t>(hexByte(effect.substr(1)));
    }
    return c;
}

// The case's song: one pattern of its rows on channel 1, tempo 150, one
// instrument (the chip's) and its sample, a sine cycle whose C-5 sounds
// 261.63 Hz as the NSF's does.
ItModule makeSong(const EffectCase& c)
{
    ItModule module;
    std::snprintf(module.title, sizeof module.title, "%s", "effects");
    module.initialTempo = 150;
    module.initialSpeed = static_cast<uint8_t>(c.speed);
    module.linkGxxMemory = c.compatibleGxx; // flags bit 5
    module.channelPan.fill(32);
    module.channelPan[0] |= c.muted ? 128 : 0;
    module.channelVolume.fill(64);
    module.channelVolume[0] = static_cast<uint8_t>(c.channelVolume);
    module.globalVolume = static_cast<uint8_t>(c.globalVolume);
    module.linearSlides = c.linearSlides;
    const std::string message = std::string("[[QUAVIN]]\rmap ") + c.chip + "\rinstr tone\r" + chip(c.chip).definition + "\r";
    module.message = message;
    module.messageLength = static_cast<int32_t>(message.size());
    std::vector<ItRow> rows;
    for (size_t r = 0; r <= c.rows.size(); ++r) {
        if (r < c.rows.size() && std::string(c.rows[r]) != "|") {
            rows.emplace_back()[0] = cell(c.rows[r]);
            continue;
        }
        module.orders[module.patterns.size()] = static_cast<uint8_t>(module.patterns.size());
        module.patterns.push_back(std::make_unique<ItPattern>(packPattern(rows)));
        rows.clear();
    }
    module.orders[module.patterns.size()] = 255;
    module.orderCount = static_cast<uint16_t>(module.patterns.size() + 1);
    auto sample = std::make_unique<ItSample>();
    for (int i = 0; i < kCycle; ++i)
        sample->data.push_back(static_cast<int16_t>(std::lround(30000 * std::sin(2 * std::numbers::pi * i / kCycle))));
    sample->is16Bit = true;
    sample->length = kCycle;
    sample->loop = true;
    sample->loopEnd = kCycle;
    sample->c5Speed = static_cast<int32_t>(std::lround(drivertest::noteHz(60) * kCycle));
    module.samples.push_back(std::move(sample));
    module.useInstruments = false;
    return module;
}

// ------------------------------------------------------------ what each plays

struct Tick {
    double hz = 0;      // 0 when not measured
    double level = 0;   // chip level, or the tracker's volume / 4
    bool start = false; // a note starts on this tick
    double floor = 0;   // cents of one register step at this pitch (the chip's)
};

// The zero crossings of x in [from, to), interpolated between samples.
std::vector<double> crossings(const std::vector<float>& x, size_t from, size_t to)
{
    std::vector<double> at;
    for (size_t i = from; i + 1 < to; ++i)
        if ((x[i] < 0) != (x[i + 1] < 0))
            at.push_back(double(i) + x[i] / (x[i] - x[i + 1]));
    return at;
}

// The tracker, per tick: pitch, amplitude (as `level`) and note starts as
// libopenmpt plays the song once through, its volume ramping off.
std::vector<Tick> trackerTicks(const ItModule& module)
{
    BinaryFile file;
    file.openInMemory();
    writeModule(module, file);
    std::ostringstream quiet;
    openmpt::module player(file.bytes(), quiet);
    const int ticks = static_cast<int>(std::lround(player.get_duration_seconds() * 60));
    player.set_render_param(openmpt::module::RENDER_VOLUMERAMPING_STRENGTH, 0);
    player.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 8);
    std::vector<float> x(static_cast<size_t>(ticks) * kTick);
    player.read(kRate, x.size(), x.data());
    // The phase of the sine at sample `at`, going back or on from the
    // crossing `c` at `hz` (0 = rising through zero).
    const auto phaseAt = [&](double c, double hz, size_t at) {
        const bool rising = x[size_t(c) + 1] > x[size_t(c)];
        const double phase = 2 * std::numbers::pi * hz * (double(at) - c) / kRate + (rising ? 0 : std::numbers::pi);
        return std::abs(std::remainder(phase, 2 * std::numbers::pi));
    };
    std::vector<Tick> out(static_cast<size_t>(ticks));
    double lastCrossing = -1;
    for (int t = 0; t < ticks; ++t) {
        const size_t a = size_t(t) * kTick, b = a + kTick;
        // Crossings from 64 samples into the tick (the note a new one ends
        // fades out over about 48) to its end.
        const std::vector<double> c = crossings(x, a + kFade, b - 1);
        Tick& tick = out[size_t(t)];
        if (c.size() >= 2)
            tick.hz = kRate * double(c.size() - 1) / (2 * (c.back() - c.front()));
        // libopenmpt moves the volume across the tick: the tick's volume is
        // the sine's amplitude at its end, from each sample and its slope.
        const double step = std::sin(2 * std::numbers::pi * tick.hz / kRate);
        for (size_t i = b - 9; tick.hz > 0 && i < b - 1; ++i)
            tick.level += std::hypot(x[i], (x[i + 1] - x[i - 1]) / (2 * step)) / 8;
        // A note starts the sine at phase 0 on the tick's first sample, where
        // the last tick's sine would have gone on at another phase.
        const Tick* last = t > 0 ? &out[size_t(t) - 1] : nullptr;
        tick.start = tick.hz > 0 && phaseAt(c.front(), tick.hz, a) < kPhase &&
                     !(last && last->hz > 0 && lastCrossing >= 0 && phaseAt(lastCrossing, last->hz, a) < kPhase);
        lastCrossing = c.empty() ? -1 : c.back();
    }
    return out;
}

// The tracker's volume / 4 per tick, at most 15 as the chip's level: its
// amplitudes against that of volume 64.
std::vector<Tick> trackerLevels(std::vector<Tick> ticks)
{
    static const double full = trackerTicks(makeSong({"volume 64", {"C-4 01 v64 ..."}}))[2].level;
    for (Tick& t : ticks)
        t.level = std::min(15.0, t.level / full * 16);
    return ticks;
}

// The NSF the converter makes of the song; the messages of the conversion
// into `log`.
std::vector<uint8_t> convert(const EffectCase& c, std::vector<std::string>& log)
{
    ModuleList modules;
    modules.push_back(std::make_unique<ItModule>(makeSong(c)));
    MessageLog messages(false);
    SongSet set = buildSongSet(modules, nullptr, nullptr, nullptr, messages, {"effects.it"});
    BinaryFile file;
    file.openInMemory();
    const bool written = writeNsf(set, file, messages).has_value();
    log = messages.lines();
    return written ? file.bytes() : std::vector<uint8_t>{};
}

// The NSF on the bench, per frame: the chip's pitch, level and note starts.
std::vector<Tick> benchTicks(const std::vector<uint8_t>& nsf, const Chip& c, int frames)
{
    std::string error;
    auto file = nesbench::parseNsf(nsf, error);
    EXPECT_TRUE(file) << error;
    if (!file)
        return {};
    nesbench::NsfBench bench(*file);
    EXPECT_TRUE(bench.init(0)) << bench.error;
    const drivertest::Voice& v = voice(c);
    std::vector<Tick> out;
    for (int f = 0; f < frames; ++f) {
        EXPECT_TRUE(bench.play(1)) << bench.error;
        Tick tick;
        const int r = c.value ? c.value(bench, f) : v.read(bench);
        tick.level = c.level(bench);
        tick.hz = tick.level > 0 ? v.hz(r) : 0;
        const int step = c.mantissa ? 1 << std::max(0, int(std::bit_width(unsigned(r))) - c.mantissa) : 1;
        tick.floor = std::abs(drivertest::cents(v.hz(r), v.hz(r + step)));
        for (const auto& w : bench.writesTo(c.startRegister, f))
            tick.start = tick.start || (c.startRegister != 0 && w.value == 0);
        out.push_back(tick);
    }
    return out;
}

// ------------------------------------------------------------ the comparison

struct Agreement {
    double worstCents = 0;  // of the pitch
    double worstBeyond = 0; // of the pitch beyond the register's step
    double worstLevel = 0;  // chip levels
    std::string differences; // the first ticks that differ, for the message
};

constexpr double kCents = 3;
constexpr double kLevels = 1;

Agreement compare(const std::vector<Tick>& tracker, const std::vector<Tick>& chip, unsigned what)
{
    Agreement a;
    std::ostringstream out;
    int shown = 0;
    const auto differ = [&](size_t t, const std::string& what) {
        if (shown++ < 6)
            out << " tick " << t << ": " << what << ";";
    };
    for (size_t t = 0; t < tracker.size() && t < chip.size(); ++t) {
        const Tick &want = tracker[t], &got = chip[t];
        char text[96];
        // A start is seen in the tracker's sound only where it is heard.
        if ((what & kStarts) && want.start != got.start && want.level >= 1)
            differ(t, want.start ? "the tracker starts a note" : "the NSF starts a note");
        if ((what & kVolume)) {
            const double levels = std::abs(got.level - want.level);
            a.worstLevel = std::max(a.worstLevel, levels);
            std::snprintf(text, sizeof text, "level %.0f, the tracker's %.2f", got.level, want.level);
            if (levels > kLevels)
                differ(t, text);
        }
        if ((what & kPitch) && want.hz > 0 && got.hz > 0 && want.level >= 1) {
            const double cents = drivertest::cents(got.hz, want.hz);
            const double beyond = std::max(0.0, std::abs(cents) - got.floor);
            a.worstCents = std::max(a.worstCents, std::abs(cents));
            a.worstBeyond = std::max(a.worstBeyond, beyond);
            std::snprintf(text, sizeof text, "%.2f Hz, the tracker's %.2f (%+.1f cents)", got.hz, want.hz, cents);
            if (beyond > kCents)
                differ(t, text);
        }
    }
    if (shown > 6)
        out << " and " << shown - 6 << " more";
    a.differences = out.str();
    return a;
}

// ------------------------------------------------------------ the cases

// A row `first` and then `rows` - 1 rows of `rest`.
std::vector<const char*> scan(const char* first, const char* rest, size_t rows)
{
    std::vector<const char*> r(rows, rest);
    r[0] = first;
    return r;
}

const std::vector<EffectCase> kCases = {
    {"note, note cut", {"C-4 01 ... ...", "... .. ... ...", "^^^ .. ... ...", "D-4 01 ... ..."}},
    {"volume column set", {"C-4 01 v48 ...", "... .. v20 ...", "... .. v03 ...", "... .. v64 ..."}},
    {"volume column a b", {"C-4 01 v32 ...", "... .. a05 ...", "... .. b09 ...", "... .. a09 ..."}},
    {"volume column c d", {"C-4 01 v20 ...", "... .. c03 ...", "... .. d05 ...", "... .. c09 ..."}},
    {"D slide down, D00", {"C-4 01 ... D04", "... .. ... D00", "... .. ... D00", "... .. ... ..."}},
    {"D slide up", {"C-4 01 v08 D30", "... .. ... D00", "... .. ... D90"}},
    {"D fine slides, D0F DF0", {"C-4 01 v40 D2F", "... .. ... DF3", "... .. ... D0F", "... .. ... DF0"}},
    {"E slide down, E00", {"C-5 01 ... E08", "... .. ... E00", "... .. ... E20"}},
    {"F slide up, fine", {"C-4 01 ... F10", "... .. ... F00", "... .. ... FF8", "... .. ... FE4"}},
    {"G tone portamento", {"C-4 01 ... ...", "G-4 .. ... G10", "... .. ... G00", "C-4 .. ... G40", "... .. ... ..."}},
    {"H vibrato", {"C-5 01 ... H48", "... .. ... H00", "... .. ... H50", "... .. ... H0C"}},
    {"U fine vibrato", {"C-5 01 ... U48", "... .. ... U00"}},
    {"memory: H00 after U, U00 after H", {"C-5 01 ... U48", "... .. ... H00", "... .. ... H44", "... .. ... U00"}},
    {"S31 ramp down, H and U", {"C-5 01 ... S31", "... .. ... H48", "... .. ... H00", "... .. ... U8F"}, "v61"},
    {"S32 square, H and U", {"C-5 01 ... S32", "... .. ... H48", "... .. ... H00", "... .. ... U8F"}, "v61"},
    {"R tremolo", {"C-4 01 v32 R48", "... .. ... R00", "... .. ... R8F"}},
    {"S41 S42 tremolo waves", {"C-4 01 v32 S41", "... .. ... R48", "... .. ... R00", "... .. ... S42", "... .. ... R8F", "... .. ... R00"}},
    {"J arpeggio", {"C-4 01 ... J37", "... .. ... J00", "... .. ... J4C"}},
    {"Q retrigger", {"C-4 01 v40 Q03", "... .. ... Q00", "... .. ... Q52", "... .. ... QA2", "... .. ... Q71"}},
    {"SC note cut", {"C-4 01 ... SC3", "D-4 01 ... SC0", "E-4 01 ... ..."}},
    {"SD note delay", {"C-4 01 ... ...", "D-4 01 ... SD2", "E-4 01 v32 SD4", "... .. ... ..."}},
    {"S6x fine pattern delay, with SE", {"C-4 01 v40 S62", "D-4 01 ... SE1", "E-4 01 ... S61", "... .. ... D02"}},
    {"C break to a row", {"C-4 01 ... ...", "... .. ... C01", "|", "D-4 01 ... ...", "E-4 01 ... F04", "F-4 01 ... ..."}},
    {.name = "muted channel", .rows = {"C-4 01 ... ...", "D-4 01 ... F10"}, .muted = true},
    {"M channel volume", {"C-4 01 v64 M20", "... .. ... M08", "... .. ... M40", "... .. v40 M00", "... .. ... M30", "... .. ... M50"}},
    {"N channel volume slide", {"C-4 01 v64 N04", "... .. ... N00", "... .. ... N30", "... .. ... N2F", "... .. ... NF8", "... .. ... N0F", "... .. ... N33"}},
    {"V global volume", {"C-4 01 v64 V40", "... .. ... V20", "... .. ... V80", "... .. v48 V00", "... .. ... V60", "... .. ... V90"}},
    {"W global volume slide", {"C-4 01 v64 W08", "... .. ... W00", "... .. ... W40", "... .. ... W4F", "... .. ... WF8", "... .. ... W0F"}},
    {.name = "header channel and global volumes",
     .rows = {"C-4 01 v64 ...", "... .. v40 ...", "... .. v20 D01", "... .. ... M40"},
     .channelVolume = 40,
     .globalVolume = 96},
    {"M channel volume on the VRC6", {"C-4 01 v64 M20", "... .. ... M0C", "... .. ... N04"}, "v61"},
    {"V global volume on the N106", {"C-4 01 v64 V30", "... .. ... W02", "... .. v20 V80"}, "n61"},
    {"M channel volume on the MMC5", {"C-4 01 v64 M18", "... .. ... M34"}, "mmc"},
    {"F slide on the VRC6", {"C-4 01 ... F10", "... .. ... F00"}, "v61"},
    {"H vibrato on the MMC5", {"C-5 01 ... H48", "... .. ... H00"}, "mmc"},
    {"E slide on the FME7", {"C-5 01 ... E10", "... .. ... E00"}, "f71"},
    {"H vibrato on the VRC7", {"C-5 01 ... H48", "... .. ... H00"}, "v71", kPitch},
    {"H vibrato on the N106", {"C-5 01 ... H48", "... .. ... H00"}, "n61"},
    {"H vibrato on the FDS", {"C-5 01 ... H48", "... .. ... H00"}, "fds"},
    {"F slide on the FDS", {"C-4 01 ... F10", "... .. ... F00"}, "fds"},
    {"F slide on the VRC7", {"C-4 01 ... F10", "... .. ... F00", "... .. ... FF8", "... .. ... FE4"}, "v71", kPitch},
    // Amiga slides: the period moves by a fixed amount, the pitch faster as it rises.
    {.name = "Amiga E slide down", .rows = {"C-5 01 ... E02", "... .. ... E00", "... .. ... E03"}, .linearSlides = false},
    {.name = "Amiga F slide up", .rows = {"C-5 01 ... F02", "... .. ... F00", "... .. ... F03", "... .. ... F00"},
     .linearSlides = false},
    {.name = "Amiga fine, extra fine", .rows = {"C-5 01 ... FF8", "... .. ... FE4", "... .. ... EF3", "... .. ... EEF"},
     .linearSlides = false},
    {.name = "Amiga G up and down",
     .rows = {"C-5 01 ... ...", "D-5 .. ... G01", "... .. ... G00", "... .. ... G00", "C-5 .. ... G02", "... .. ... G00"},
     .linearSlides = false},
    {.name = "Amiga slides on the VRC6",
     .rows = {"C-5 01 ... F02", "... .. ... F00", "C-5 .. ... G01", "... .. ... G00", "... .. ... EF2"},
     .chip = "v61", .linearSlides = false},
    // Effect memory, and the volume column's effects beside the effect column's.
    {"memory: E and F share, G with them", {"C-4 01 ... F08", "... .. ... E00", "E-4 .. ... G00", "... .. ... F00"}},
    {.name = "memory: compatible Gxx, G its own",
     .rows = {"C-4 01 ... F08", "E-4 .. ... G00", "... .. ... G04", "... .. ... E00"},
     .compatibleGxx = true},
    {"memory: D, K and L share", {"C-4 01 v32 D04", "... .. ... K00", "... .. ... L00", "... .. ... D00"}},
    {"memory: volume column a b", {"C-4 01 v32 ...", "... .. a05 ...", "... .. b09 ...", "... .. a09 ...", "... .. b00 ..."}},
    {"L tone portamento and volume slide", {"C-4 01 v48 ...", "G-4 .. ... G08", "C-4 .. ... L02", "... .. ... L00"}},
    {"K vibrato and volume slide", {"C-5 01 v48 H48", "... .. ... K02", "... .. ... K00"}},
    {"volume column e f", {"C-5 01 ... ...", "... .. e02 ...", "... .. f05 ...", "... .. e00 ...", "... .. f00 F04"}},
    {"volume column g", {"C-4 01 ... ...", "G-4 .. g03 ...", "... .. g00 ...", "C-4 .. g05 ...", "... .. ... G00"}},
    {"volume column h", {"C-5 01 ... H46", "... .. h03 ...", "... .. h00 ...", "... .. h08 D02"}},
    {"volume column e f beside D", {"C-5 01 v48 ...", "... .. e03 D02", "... .. f02 D20"}},
    {"volume column f beside G", {"C-4 01 ... ...", "E-4 .. f01 G04", "... .. ... ..."}},
    {"a note without an instrument keeps the volume, an instrument sets its own",
     {"C-4 01 v32 ...", "D-4 .. ... ...", "... 01 ... ...", "... .. v16 ...", "E-4 01 ... G08"}},
    // Pitches between semitones: the periods between the notes' own.
    {"E fine slides, 3/8 down", {"C-5 01 ... EF4", "... .. ... EE8"}},
    {"F and E slides, C-4", {"C-4 01 ... F08", "... .. ... E00", "... .. ... E03", "... .. ... F00"}},
    {"K vibrato, 3/8 down", {"C-5 01 ... H46", "... .. ... K04", "... .. ... K00", "... .. ... K40"}},
    {"E 1/64 a tick on the N106", scan("C-5 01 ... EE1", "... .. ... EE1", 71), "n61", kPitch, 1},
};

// The case as the tracker and the bench play it.
struct Played {
    std::vector<uint8_t> nsf;
    std::vector<Tick> tracker, bench;
};

Played play(const EffectCase& c)
{
    Played p;
    std::vector<std::string> log;
    testing::internal::CaptureStdout(); // what the NSF writer prints
    p.nsf = convert(c, log);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(p.nsf.empty());
    EXPECT_TRUE(log.empty()) << log.front();
    p.tracker = trackerLevels(trackerTicks(makeSong(c)));
    if (!p.nsf.empty())
        p.bench = benchTicks(p.nsf, chip(c.chip), int(p.tracker.size()));
    return p;
}

TEST(TrackerEffects, EveryCasePlaysAsInTheTracker)
{
    for (const EffectCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const Played p = play(c);
        const Agreement a = compare(p.tracker, p.bench, chip(c.chip).startRegister ? c.compare : c.compare & ~kStarts);
        EXPECT_TRUE(a.differences.empty()) << a.differences;
        std::printf("%-24s %s: pitch within %.2f cents (%.2f beyond a register step)", c.name, c.chip, a.worstCents,
                    a.worstBeyond);
        if (c.compare & kVolume)
            std::printf(", level within %.2f", a.worstLevel);
        std::printf("\n");
    }
}

// The fundamental of x within 100 cents of `hz`: the lag of the best match
// of x with itself (the squared difference, as YIN takes it, less its mean:
// a player's high-pass after a step of the level leaves a drift that would
// pull the lag), between whole samples by a parabola. 1 Hz when it lies
// outside that range, or x is too short to tell.
double pitchNear(std::span<const float> x, int rate, double hz)
{
    const auto difference = [&](size_t lag) {
        double sum = 0, squares = 0;
        for (size_t i = 0; i + lag < x.size(); ++i) {
            const double d = double(x[i]) - x[i + lag];
            sum += d;
            squares += d * d;
        }
        const double n = double(x.size() - lag);
        return squares / n - (sum / n) * (sum / n);
    };
    const size_t shortest = size_t(rate / hz / 1.06), longest = size_t(rate / hz * 1.06) + 1;
    if (longest + 64 > x.size())
        return 1;
    size_t best = shortest;
    for (size_t lag = shortest; lag <= longest; ++lag)
        if (difference(lag) < difference(best))
            best = lag;
    if (best == shortest || best == longest)
        return 1;
    const double a = difference(best - 1), b = difference(best), c = difference(best + 1);
    return rate / (double(best) + 0.5 * (a - c) / (a - 2 * b + c));
}

// The NSF end to end, per frame: the pitch of its sound in libgme, or in
// mednafen for the chips libgme does not play, near the pitch its registers
// give (`near`, 0 where silent).
std::vector<double> playerPitches(const std::vector<uint8_t>& nsf, const Chip& c, const std::vector<double>& near)
{
    const int frames = int(near.size());
    std::string error;
    const double frame = nsfaudio::playCallSeconds(1, 16666) - nsfaudio::playCallSeconds(0, 16666);
    const double seconds = (frames + 2) * frame;
    std::optional<nsfaudio::Pcm> pcm = c.mednafen ? nsfaudio::renderInMednafen(nsf, seconds + 1, error)
                                                  : nsfaudio::renderTrack(nsf, 0, seconds, error, {.sampleRate = kRate});
    EXPECT_TRUE(pcm) << error;
    if (!pcm)
        return {};
    const std::vector<float> x = nsfaudio::toMono(*pcm);
    // Play call k sounds from its call on: in libgme at a known time, in
    // mednafen from where its recording first sounds.
    double start = nsfaudio::playCallSeconds(0, 16666);
    if (c.mednafen) {
        const auto [low, high] = std::minmax_element(x.begin(), x.end());
        const float silence = x.front(), quarter = (*high - *low) / 4;
        start = double(std::find_if(x.begin(), x.end(), [&](float v) { return std::abs(v - silence) > quarter; }) -
                       x.begin()) /
                pcm->sampleRate;
    }
    std::vector<double> pitches;
    for (int f = 0; f < frames; ++f) {
        // The middle of the frame: its edges may hold the frames beside it.
        const size_t from = size_t((start + (f + 0.1) * frame) * pcm->sampleRate);
        const size_t length = size_t(0.8 * frame * pcm->sampleRate);
        pitches.push_back(from + length <= x.size() && near[size_t(f)] > 0
                              ? pitchNear(std::span(x).subspan(from, length), pcm->sampleRate, near[size_t(f)])
                              : 0);
    }
    return pitches;
}

// Every case of the table that checks the pitch end to end on its own chip,
// and a few on other chips too; the pitch per frame against the tracker's per
// tick, within the bench's tolerance. Only the pitch: the players' output
// stages (their high-pass filters, each chip's own mixing gain) leave no chip
// level that the sound tells reliably, so the level is the bench's alone.
TEST(TrackerEffects, EndToEndInThePlayers)
{
    std::vector<EffectCase> cases;
    for (const EffectCase& c : kCases)
        if (c.compare & kPitch)
            cases.push_back(c);
    const std::vector<std::pair<const char*, const char*>> elsewhere = {
        {"F slide up, fine", "fds"}, {"F slide up, fine", "v71"}, {"H vibrato", "v61"},
        {"J arpeggio", "n61"},       {"J arpeggio", "mmc"},       {"E slide down, E00", "f71"},
    };
    for (const auto& [name, map] : elsewhere) {
        cases.push_back(*std::find_if(kCases.begin(), kCases.end(), [&](const EffectCase& e) { return e.name == std::string(name); }));
        cases.back().chip = map;
    }
    double worst[2] = {0, 0}; // beyond a register step: libgme, mednafen
    for (const EffectCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " on " + c.chip);
        Played p = play(c);
        std::vector<double> near;
        for (const Tick& t : p.bench)
            near.push_back(t.hz);
        const std::vector<double> pitches = playerPitches(p.nsf, chip(c.chip), near);
        ASSERT_EQ(pitches.size(), p.bench.size());
        // Frame 0 holds the step from silence to the first note.
        for (size_t f = 0; f < p.bench.size(); ++f)
            p.bench[f].hz = p.bench[f].level > 0 && f > 0 ? pitches[f] : 0;
        const Agreement a = compare(p.tracker, p.bench, kPitch);
        EXPECT_TRUE(a.differences.empty()) << a.differences;
        double& w = worst[chip(c.chip).mednafen ? 1 : 0];
        w = std::max(w, a.worstBeyond);
        std::printf("%-24s %s end to end: pitch within %.2f cents (%.2f beyond a register step)\n", c.name, c.chip,
                    a.worstCents, a.worstBeyond);
    }
    std::printf("end to end, %zu cases: at most %.2f cents beyond a register step in libgme, %.2f in mednafen\n",
                cases.size(), worst[0], worst[1]);
}

} // namespace
