#include "bench/BenchSongs.h"

#include "bench/RealModules.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "convert/SongSet.h"
#include "io/Console.h"
#include "module/ItReader.h"
#include "nsf/NsfWriter.h"

namespace benchsongs {

namespace fs = std::filesystem;

namespace {

// One stress instrument per kind of sound source: looping volume and pitch
// envelopes, a looping duty envelope where the type has one, and a vibrato
// that starts on the first frame.
struct StressVoice {
    const char* map;         // MAP name of the channel
    const char* definition;  // the instrument's lines after "instr"
};

#define STRESS_COMMON "vol 15 13 { 12 10 8 10 }\rpitch 0 0.25 { 0 -0.25 0.5 -0.5 }\rmdel 1\rmsw 2\rmdep 6\rmrate 5\r"
const char kPulse[] = "type pulse\r" STRESS_COMMON "duty { 0 1 2 3 }\r";
const char kTriangle[] = "type tri\r" STRESS_COMMON;
const char kNoise[] = "type noise\r" STRESS_COMMON "duty { 3 5 7 20 }\r";
const char kDpcm[] = "type dpcm\r" STRESS_COMMON "duty { 15 14 13 }\rsample 1\r";
const char kVrc6Pulse[] = "type vrc6pulse\r" STRESS_COMMON "duty { 0 3 5 7 }\r";
const char kVrc6Saw[] = "type vrc6saw\r" STRESS_COMMON;
const char kVrc7[] = "type vrc7\r" STRESS_COMMON "duty { 1 2 3 4 }\r";
const char kVrc7Custom[] = "type vrc7c\r" STRESS_COMMON "fm 1 33 0 0 240 240 15 15\r";
const char kMmc5[] = "type mmc5\r" STRESS_COMMON "duty { 0 1 2 3 }\r";
const char kN106[] = "type n106\r" STRESS_COMMON "duty { 0 8 16 }\r";
const char kFme7[] = "type fme7\r" STRESS_COMMON;
const char kFds[] = "type fds\r" STRESS_COMMON "sample 2\r";
#undef STRESS_COMMON

const std::vector<StressVoice> k2A03 = {
    {"squ", kPulse}, {"sq2", kPulse}, {"tri", kTriangle}, {"nse", kNoise}, {"dmc", kDpcm}};

std::vector<StressVoice> stressVoices(Stress song)
{
    std::vector<StressVoice> voices = k2A03;
    auto add = [&](std::initializer_list<StressVoice> more) { voices.insert(voices.end(), more); };
    switch (song) {
    case Stress::Busy5: break;
    case Stress::Busy16:
        add({{"v61", kVrc6Pulse}, {"v62", kVrc6Pulse}, {"v6s", kVrc6Saw}, {"v71", kVrc7}, {"v72", kVrc7},
             {"mmc", kMmc5}, {"mm2", kMmc5}, {"n61", kN106}, {"n62", kN106}, {"f71", kFme7}, {"fds", kFds}});
        break;
    case Stress::Vrc7c:
        add({{"v71", kVrc7Custom}, {"v72", kVrc7Custom}, {"v73", kVrc7Custom}, {"v74", kVrc7Custom},
             {"v75", kVrc7Custom}, {"v76", kVrc7Custom}, {"n61", kN106}, {"n62", kN106}, {"n63", kN106},
             {"n64", kN106}, {"n65", kN106}});
        break;
    }
    return voices;
}

std::unique_ptr<ItSample> makeSample(const char* name, std::vector<int16_t> data)
{
    auto sample = std::make_unique<ItSample>();
    std::snprintf(sample->name, sizeof sample->name, "%s", name);
    sample->c5Speed = 8363;
    sample->length = static_cast<int32_t>(data.size());
    sample->data = std::move(data);
    return sample;
}

// The effects every row rotates over: J37 H8F D0F Q32 K04 G20 R44.
constexpr uint8_t kEffects[][2] = {{10, 0x37}, {8, 0x8F}, {4, 0x0F}, {17, 0x32}, {11, 0x04}, {7, 0x20}, {18, 0x44}};

}  // namespace

const char* stressName(Stress song)
{
    switch (song) {
    case Stress::Busy5: return "busy5";
    case Stress::Busy16: return "busy16";
    case Stress::Vrc7c: return "vrc7c";
    }
    return "";
}

std::unique_ptr<ItModule> stressModule(Stress song, int speed)
{
    const std::vector<StressVoice> voices = stressVoices(song);
    const int channels = static_cast<int>(voices.size());

    // One instrument per distinct definition, numbered in the order of first use.
    std::string message = "[[QUAVIN]]\rmap";
    for (const StressVoice& v : voices)
        message += std::string(" ") + v.map;
    message += "\r";
    std::vector<const char*> definitions;
    std::vector<int> instrumentOf;
    for (const StressVoice& v : voices) {
        auto found = std::find(definitions.begin(), definitions.end(), v.definition);
        if (found == definitions.end()) {
            definitions.push_back(v.definition);
            message += "instr " + std::to_string(definitions.size()) + "\r" + v.definition;
            found = definitions.end() - 1;
        }
        instrumentOf.push_back(static_cast<int>(found - definitions.begin()) + 1);
    }

    auto module = std::make_unique<ItModule>();
    std::snprintf(module->title, sizeof module->title, "%s speed %d", stressName(song), speed);
    module->initialTempo = 255;
    module->initialSpeed = static_cast<uint8_t>(speed);
    module->channelPan.fill(32);
    module->channelVolume.fill(64);
    module->message = message;
    module->messageLength = static_cast<int32_t>(message.size());
    module->orders.fill(255);
    constexpr int kPatterns = 4, kRows = 64;
    for (int p = 0; p < kPatterns; ++p)
        module->orders[size_t(p)] = p;
    module->orderCount = kPatterns + 1;

    // Sample 1: a DPCM square wave; sample 2: one sine cycle, the FDS waveform.
    std::vector<int16_t> square(512);
    for (size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 16) % 2 ? 100 : -100;
    std::vector<int16_t> sine(64);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = static_cast<int16_t>(std::lround(120 * std::sin(2 * std::numbers::pi * double(i) / 64)));
    module->samples.push_back(makeSample("dpcm square", std::move(square)));
    module->samples.push_back(makeSample("fds sine", std::move(sine)));

    for (int p = 0; p < kPatterns; ++p) {
        auto pattern = std::make_unique<ItPattern>();
        pattern->rows = kRows;
        pattern->data.clear();
        for (int r = 0; r < kRows; ++r) {
            for (int c = 0; c < channels; ++c) {
                const uint8_t* effect = kEffects[(r + c + p) % 7];
                pattern->data.insert(pattern->data.end(),
                                     {uint8_t(0x80 | (c + 1)), uint8_t(0x0F), uint8_t(30 + (r * 7 + c * 5 + p * 11) % 60),
                                      uint8_t(instrumentOf[size_t(c)]), uint8_t(20 + (r + c) % 40), effect[0], effect[1]});
            }
            pattern->data.push_back(0);
        }
        pattern->dataLength = static_cast<uint16_t>(pattern->data.size());
        module->patterns.push_back(std::move(pattern));
    }
    return module;
}

std::unique_ptr<ItModule> pingusModule(const std::string& path)
{
    auto module = std::make_unique<ItModule>();
    readModule(*module, path);
    module->message = std::string(kRealModuleDefinitions);
    module->messageLength = static_cast<int32_t>(module->message->size());
    return module;
}

std::unique_ptr<ItModule> heldNotesModule(bool notes)
{
    auto module = std::make_unique<ItModule>();
    std::snprintf(module->title, sizeof module->title, "%s", notes ? "held notes" : "nothing playing");
    std::string message = "[[QUAVIN]]\rmap squ sq2 tri nse dmc v61 v62 v6s\r";
    const char* types[] = {"pulse", "tri", "noise", "vrc6pulse", "vrc6saw"};
    for (int i = 0; i < 5; ++i)
        message += "instr " + std::to_string(i + 1) + "\rtype " + types[i] + "\rvol 15 14 13 12\r";
    module->message = message;
    module->messageLength = static_cast<int32_t>(message.size());
    module->initialTempo = 125;
    module->initialSpeed = 6;
    module->channelPan.fill(32);
    module->channelVolume.fill(64);
    module->orders.fill(255);
    constexpr int kOrders = 20;  // more than 30 s of rows: nothing restarts the notes
    for (int i = 0; i < kOrders; ++i)
        module->orders[size_t(i)] = i ? 1 : 0;
    module->orderCount = kOrders + 1;
    constexpr int kInstrumentOf[] = {1, 1, 2, 3, 0, 4, 4, 5};  // by channel; 0: no note (dmc)
    for (int p = 0; p < 2; ++p) {
        auto pattern = std::make_unique<ItPattern>();
        pattern->rows = 64;
        pattern->data.clear();
        for (int c = 0; c < 8 && p == 0 && notes; ++c)
            if (kInstrumentOf[c])
                pattern->data.insert(pattern->data.end(),
                                     {uint8_t(0x80 | (c + 1)), uint8_t(0x03), uint8_t(48 + 5 * c), uint8_t(kInstrumentOf[c])});
        pattern->data.insert(pattern->data.end(), 64, 0);
        pattern->dataLength = static_cast<uint16_t>(pattern->data.size());
        module->patterns.push_back(std::move(pattern));
    }
    return module;
}

std::optional<nesbench::NsfFile> namedSong(const std::string& name, std::string& error)
{
    std::vector<BenchSong> songs = measuredSongs();
    songs.push_back({"held notes", [] { return heldNotesModule(true); }});
    songs.push_back({"nothing playing", [] { return heldNotesModule(false); }});
    for (const BenchSong& song : songs)
        if (song.name == name)
            return convertToNsf(song.make(), error);
    error = "no song \"" + name + "\"; the songs are:";
    for (const BenchSong& song : songs)
        error += "\n  " + song.name;
    return std::nullopt;
}

std::vector<BenchSong> measuredSongs()
{
    std::vector<BenchSong> songs;
    const std::pair<Stress, int> stress[] = {
        {Stress::Busy5, 1}, {Stress::Busy5, 6}, {Stress::Busy16, 1}, {Stress::Busy16, 6}, {Stress::Vrc7c, 1}};
    for (const auto& [stressSong, stressSpeed] : stress)
        songs.push_back({std::string(stressName(stressSong)) + " speed " + std::to_string(stressSpeed),
                         [song = stressSong, speed = stressSpeed] { return stressModule(song, speed); }});
    for (const std::string& path : realModuleFiles())
        songs.push_back({"pingus " + fs::path(path).filename().string(), [path] { return pingusModule(path); }});
    return songs;
}

std::vector<uint8_t> convertToNsfBytes(const ModuleList& modules, std::string& error)
{
    const bool wasQuiet = quietMode;
    quietMode = true;
    static int serial = 0;
    const std::string path =
        (fs::temp_directory_path() / ("quavin_songs_" + std::to_string(::getpid()) + "_" + std::to_string(serial++) + ".nsf"))
            .string();
    SongSet set = buildSongSet(modules, "bench", nullptr, nullptr);
    std::vector<uint8_t> bytes;
    MessageLog log;
    if (exportNsf(set, path, log)) {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    } else {
        error = "the NSF was not written";
    }
    std::error_code ec;
    fs::remove(path, ec);
    quietMode = wasQuiet;
    return bytes;
}

std::optional<nesbench::NsfFile> convertToNsf(const ModuleList& modules, std::string& error)
{
    const std::vector<uint8_t> bytes = convertToNsfBytes(modules, error);
    if (bytes.empty())
        return std::nullopt;
    return nesbench::parseNsf(bytes, error);
}

std::optional<nesbench::NsfFile> convertToNsf(std::unique_ptr<ItModule> module, std::string& error)
{
    ModuleList modules;
    modules.push_back(std::move(module));
    return convertToNsf(modules, error);
}

int audibleSources(const std::array<uint8_t, 0x10000>& r, const nesbench::PortRegisters& ports, uint8_t chips)
{
    auto pulse = [&](uint16_t base, uint8_t enabled) {
        const int period = r[base + 2u] | (r[base + 3u] & 7) << 8;
        return enabled && (r[base] & 0x0F) && period >= 8;
    };
    const uint8_t enable = r[0x4015];
    int n = pulse(0x4000, enable & 1) + pulse(0x4004, enable & 2);
    n += (enable & 4) && (r[0x4008] & 0x7F);
    n += (enable & 8) && (r[0x400C] & 0x0F);
    n += (enable & 0x10) != 0;
    if (chips & nesbench::kChipVrc6) {
        n += (r[0x9002] & 0x80) && (r[0x9000] & 0x0F);
        n += (r[0xA002] & 0x80) && (r[0xA000] & 0x0F);
        n += (r[0xB002] & 0x80) && (r[0xB000] & 0x3F);
    }
    if (chips & nesbench::kChipMmc5)
        n += pulse(0x5000, r[0x5015] & 1) + pulse(0x5004, r[0x5015] & 2);
    if (chips & nesbench::kChipVrc7)
        for (int c = 0; c < 6; ++c)
            n += (ports.vrc7[size_t(0x20 + c)] & 0x10) && (ports.vrc7[size_t(0x30 + c)] & 0x0F) != 0x0F;
    if (chips & nesbench::kChipN106) {
        const int enabled = (ports.n106[0x7F] >> 4 & 7) + 1;  // the top channels
        for (int c = 8 - enabled; c < 8; ++c)
            n += (ports.n106[size_t(0x47 + 8 * c)] & 0x0F) != 0;
    }
    if (chips & nesbench::kChipFme7)
        for (int c = 0; c < 3; ++c)
            n += !(ports.fme7[7] >> c & 1) && (ports.fme7[size_t(8 + c)] & 0x1F);
    if (chips & nesbench::kChipFds)
        n += (r[0x4080] & 0x3F) && !(r[0x4083] & 0x80);
    return n;
}

PlayCost measurePlayCost(const nesbench::NsfFile& nsf, int song, int frames, int from)
{
    PlayCost cost;
    nesbench::NsfBench bench(nsf);
    std::array<uint8_t, 0x10000> registers{};
    size_t seen = 0;
    auto follow = [&] {
        for (; seen < bench.soundWrites.size(); ++seen)
            registers[bench.soundWrites[seen].address] = bench.soundWrites[seen].value;
    };
    if (!bench.init(song)) {
        cost.error = bench.error;
        return cost;
    }
    cost.init = bench.calls.back().cycles;
    follow();
    uint64_t total = 0;
    for (int frame = 0; frame < frames; ++frame) {
        if (!bench.play(1)) {
            cost.error = bench.error;
            break;
        }
        follow();
        if (frame < from)
            continue;
        const uint64_t cycles = bench.calls.back().cycles;
        cost.peak = std::max(cost.peak, cycles);
        total += cycles;
        cost.overFrame += cycles > kNtscFrameCycles;
        cost.audibleFrames += uint64_t(audibleSources(registers, bench.ports, nsf.header.expansionChips));
        ++cost.frames;
    }
    cost.mean = cost.frames ? double(total) / cost.frames : 0.0;
    return cost;
}

PlayCost realSongsCost()
{
    PlayCost all;
    const ModuleList modules = realModulesWithDefinitions();
    if (modules.empty()) {
        all.error = "pingus-data is not installed";
        return all;
    }
    const std::optional<nesbench::NsfFile> nsf = convertToNsf(modules, all.error);
    if (!nsf)
        return all;
    double total = 0;
    for (int song = 0; song < nsf->header.songCount; ++song) {
        const PlayCost cost = measurePlayCost(*nsf, song, kMeasuredFrames);
        if (!cost.error.empty())
            return cost;
        all.peak = std::max(all.peak, cost.peak);
        total += cost.mean * cost.frames;
        all.frames += cost.frames;
        all.overFrame += cost.overFrame;
        all.audibleFrames += cost.audibleFrames;
        all.init = std::max(all.init, cost.init);
    }
    all.mean = all.frames ? total / all.frames : 0.0;
    return all;
}

PlayCost stressCost(Stress song, int speed)
{
    PlayCost cost;
    const std::optional<nesbench::NsfFile> nsf = convertToNsf(stressModule(song, speed), cost.error);
    return nsf ? measurePlayCost(*nsf, 0, kMeasuredFrames) : cost;
}

DriverFigures driverFigures()
{
    DriverFigures figures;
    auto note = [&](const PlayCost& cost) {
        if (!cost.error.empty() && figures.error.empty())
            figures.error = cost.error;
    };
    const PlayCost real = realSongsCost();
    if (real.error != "pingus-data is not installed")
        note(real);
    if (real.frames) {
        figures.realPerAudibleChannel = real.audibleFrames ? real.mean * real.frames / double(real.audibleFrames) : 0;
        figures.realPeak = real.peak;
        figures.realMeanOfMeans = real.mean;  // every song plays the same number of frames
        figures.init = real.init;
    }
    PlayCost held[2];
    for (const bool notes : {false, true}) {
        std::string error;
        const std::optional<nesbench::NsfFile> nsf = convertToNsf(heldNotesModule(notes), error);
        held[notes].error = error;
        if (nsf)
            held[notes] = measurePlayCost(*nsf, 0, kMeasuredFrames, 60);
        note(held[notes]);
        figures.init = std::max(figures.init, held[notes].init);
    }
    figures.idle = held[0].mean;
    figures.heldNote = (held[1].mean - held[0].mean) / kHeldNotes;
    figures.busy5 = stressCost(Stress::Busy5, 1);
    figures.busy16 = stressCost(Stress::Busy16, 1);
    figures.vrc7c = stressCost(Stress::Vrc7c, 1);
    for (const PlayCost* cost : {&figures.busy5, &figures.busy16, &figures.vrc7c})
        note(*cost);
    return figures;
}

}  // namespace benchsongs
