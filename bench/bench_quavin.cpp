// Throughput of the two modes on real modules: conversion to NSF (reading,
// definition text, pattern and instrument conversion, packing, writing) and
// sample-pack generation for one definition of every instrument type; and the
// driver's cost on the NES: CPU cycles of its play calls for real songs; the
// size of the real modules' packs and how fast libopenmpt loads them; and the
// program's time and peak memory on the hostile files; the render speed.
//
//   build/bench/bench_quavin [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <libopenmpt/libopenmpt.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <optional>
#include <string>
#include <vector>

#include "convert/SongSet.h"
#include "io/Console.h"
#include "module/ItReader.h"
#include "module/ItWriter.h"
#include "nsf/NsfWriter.h"
#include "pack/PackBuilder.h"
#include "bench/BenchSongs.h"
#include "bench/RealModules.h"
#include "fuzz/HostileFiles.h"
#include "render/NesBench.h"
#include "render/Renderer.h"

namespace {

namespace fs = std::filesystem;

std::string scratchPath(const char* name)
{
    return (fs::temp_directory_path() / ("quavin_bench_" + std::to_string(::getpid()) + name)).string();
}

// The real modules with definitions; none (and the benchmark skipped) when
// pingus-data is not installed.
ModuleList realModulesOrSkip(benchmark::State& state)
{
    ModuleList modules = realModulesWithDefinitions();
    if (modules.empty())
        state.SkipWithError("pingus-data is not installed");
    return modules;
}

void BM_ConvertRealModules(benchmark::State& state)
{
    quietMode = true;
    ModuleList modules = realModulesOrSkip(state);
    if (modules.empty())
        return;
    std::string out = scratchPath(".nsf");
    for (auto _ : state) {
        SongSet set = buildSongSet(modules, "bench", nullptr, nullptr);
        MessageLog log(false);
        benchmark::DoNotOptimize(exportNsf(set, out, log));
    }
    state.counters["modules"] = static_cast<double>(modules.size());
    state.counters["bytes"] = static_cast<double>(fs::file_size(out));
    fs::remove(out);
}
BENCHMARK(BM_ConvertRealModules)->Unit(benchmark::kMillisecond);

// Each real module as one song of an NSF, played for 30 s on the 6502 bench:
// the slowest and the average play call over all of them, in CPU cycles.
void BM_DriverCyclesOfRealSongs(benchmark::State& state)
{
    benchsongs::PlayCost cost;
    for (auto _ : state)
        cost = benchsongs::realSongsCost();
    if (!cost.error.empty()) {
        state.SkipWithError(cost.error.c_str());
        return;
    }
    state.counters["peak"] = static_cast<double>(cost.peak);
    state.counters["mean"] = cost.mean;
    state.counters["over_frame_pct"] = cost.frames ? 100.0 * cost.overFrame / cost.frames : 0.0;
}
BENCHMARK(BM_DriverCyclesOfRealSongs)->Unit(benchmark::kMillisecond)->Iterations(1);

// The figures the driver's speed is judged by (benchsongs::DriverFigures
// defines each), in CPU cycles on the 6502 bench:
//   real_per_audible_channel  the real modules' play-call cycles per audible
//                             channel (a sound source with a level above 0
//                             after the call), all their play calls together
//   real_peak, real_mean_of_means  their slowest play call; the mean of each
//                             song's mean play call
//   idle                      8 channels mapped, nothing playing
//   held_note                 what one held note adds to a play call (a
//                             volume envelope holding its last node, no
//                             vibrato, no pitch or duty envelope)
//   busy5_peak, busy5_mean, busy16_peak, vrc7c_peak  the stress songs at speed 1
//   init                      the slowest init call of the 8-channel songs
//                             (real modules, held notes; BM_DriverCycles/...
//                             gives each song's)
void BM_DriverCyclesFigures(benchmark::State& state)
{
    benchsongs::DriverFigures figures;
    for (auto _ : state)
        figures = benchsongs::driverFigures();
    if (!figures.error.empty()) {
        state.SkipWithError(figures.error.c_str());
        return;
    }
    state.counters["real_per_audible_channel"] = figures.realPerAudibleChannel;
    state.counters["real_peak"] = static_cast<double>(figures.realPeak);
    state.counters["real_mean_of_means"] = figures.realMeanOfMeans;
    state.counters["idle"] = figures.idle;
    state.counters["held_note"] = figures.heldNote;
    state.counters["busy5_peak"] = static_cast<double>(figures.busy5.peak);
    state.counters["busy5_mean"] = figures.busy5.mean;
    state.counters["busy16_peak"] = static_cast<double>(figures.busy16.peak);
    state.counters["vrc7c_peak"] = static_cast<double>(figures.vrc7c.peak);
    state.counters["init"] = static_cast<double>(figures.init);
}
BENCHMARK(BM_DriverCyclesFigures)->Unit(benchmark::kMillisecond)->Iterations(1);

// Every measured song on its own (the stress songs, then each real module),
// 30 s on the 6502 bench: peak and mean cycles of a play call and the share
// of play calls longer than an NTSC frame of 29,780 cycles.
void driverCyclesOfOneSong(benchmark::State& state, const benchsongs::BenchSong* song)
{
    std::string error;
    std::optional<nesbench::NsfFile> nsf = benchsongs::convertToNsf(song->make(), error);
    if (!nsf) {
        state.SkipWithError(("no NSF to play: " + error).c_str());
        return;
    }
    benchsongs::PlayCost cost;
    for (auto _ : state)
        cost = benchsongs::measurePlayCost(*nsf, 0, benchsongs::kMeasuredFrames);
    if (!cost.error.empty()) {
        state.SkipWithError(cost.error.c_str());
        return;
    }
    state.counters["peak"] = static_cast<double>(cost.peak);
    state.counters["mean"] = cost.mean;
    state.counters["over_frame_pct"] = 100.0 * cost.overFrame / cost.frames;
    state.counters["init"] = static_cast<double>(cost.init);
}

// The renderer: 20 s of a stress song (speed 6) rendered at 48 kHz, every
// channel in its own band-limited buffer as --stems writes them. The
// realtime counter is the multiple of real time (seconds of sound made per
// second of one core).
void renderStressSong(benchmark::State& state, benchsongs::Stress stress)
{
    constexpr double kSeconds = 20;
    constexpr int kRate = 48000;
    std::string error;
    const std::optional<nesbench::NsfFile> nsf = benchsongs::convertToNsf(benchsongs::stressModule(stress, 6), error);
    if (!nsf) {
        state.SkipWithError(("no NSF to render: " + error).c_str());
        return;
    }
    std::vector<std::vector<float>> channels;
    for (auto _ : state) {
        render::SongRenderer renderer(*nsf, 0, kRate);
        for (double done = 0; done < kSeconds; done += 0.1) {
            for (auto& c : channels)
                c.clear();
            if (!renderer.render(kRate / 10, channels)) {
                state.SkipWithError(renderer.error().c_str());
                return;
            }
        }
        benchmark::DoNotOptimize(channels.data());
    }
    state.counters["realtime"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK_CAPTURE(renderStressSong, busy5, benchsongs::Stress::Busy5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderStressSong, busy16, benchsongs::Stress::Busy16)->Unit(benchmark::kMillisecond);

const bool kPerSongRegistered = [] {
    static std::vector<benchsongs::BenchSong> songs = benchsongs::measuredSongs();
    for (const benchsongs::BenchSong& song : songs)
        benchmark::RegisterBenchmark(("BM_DriverCycles/" + song.name).c_str(), driverCyclesOfOneSong,
                                     &song)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    return true;
}();

void BM_ReadRealModules(benchmark::State& state)
{
    std::vector<std::string> files = realModuleFiles();
    if (files.empty()) {
        state.SkipWithError("pingus-data is not installed");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(loadModules(files));
}
BENCHMARK(BM_ReadRealModules)->Unit(benchmark::kMillisecond);

void BM_PackEveryType(benchmark::State& state)
{
    quietMode = true;
    ItModule module = everyTypePackModule();
    std::string source = scratchPath("_src.it");
    std::string out = scratchPath("_out.it");
    writeModule(module, source);
    for (auto _ : state) {
        MessageLog log(false);
        benchmark::DoNotOptimize(buildPack(source, out, log));
    }
    state.counters["bytes"] = static_cast<double>(fs::file_size(out));
    fs::remove(source);
    fs::remove(out);
}
BENCHMARK(BM_PackEveryType)->Unit(benchmark::kMillisecond);

// Packs of the real modules, whose songs play their instruments at many
// keys: samples are rendered per played key for instruments that change
// during a note. Counters: the largest pack's size and sample count, and the
// time libopenmpt takes to load it (what a tracker's preview waits for).
void BM_PackRealModules(benchmark::State& state)
{
    quietMode = true;
    ModuleList modules = realModulesOrSkip(state);
    if (modules.empty())
        return;
    std::string source = scratchPath("_real.it");
    std::string out = scratchPath("_real_pack.it");
    std::string largest = scratchPath("_largest.it");
    uintmax_t largestBytes = 0;
    for (auto _ : state) {
        for (const auto& module : modules) {
            writeModule(*module, source);
            MessageLog log(false);
            benchmark::DoNotOptimize(buildPack(source, out, log));
            if (fs::file_size(out) > largestBytes) {
                largestBytes = fs::file_size(out);
                fs::copy_file(out, largest, fs::copy_options::overwrite_existing);
            }
        }
    }
    ItModule pack;
    readModule(pack, largest);
    std::ifstream in(largest, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    const auto start = std::chrono::steady_clock::now();
    std::ostringstream quiet;
    openmpt::module loaded(bytes, quiet);
    const std::chrono::duration<double, std::milli> loading = std::chrono::steady_clock::now() - start;
    state.counters["modules"] = static_cast<double>(modules.size());
    state.counters["largest_bytes"] = static_cast<double>(largestBytes);
    state.counters["largest_samples"] = static_cast<double>(pack.samples.size());
    state.counters["load_ms"] = loading.count();
    for (const std::string& path : {source, out, largest})
        fs::remove(path);
}
BENCHMARK(BM_PackRealModules)->Unit(benchmark::kMillisecond)->Iterations(1);

// The hostile files at the sizes they were found at (fuzz/HostileFiles.h),
// converted (arg 0) and packed (arg 1) by the program itself, quiet: the wall
// time of each run and its peak memory (peak_MB), with the sizes of the file
// and of what was written (file_KB, output_KB). Each should take under a
// second and 200 MB.
void hostileFile(benchmark::State& state, std::vector<uint8_t> (*make)())
{
    const bool pack = state.range(0) == 1;
    const std::string source = scratchPath("_hostile.it");
    const std::string out = scratchPath(pack ? "_hostile_pack.it" : "_hostile.nsf");
    uintmax_t fileBytes = 0;
    {
        const std::vector<uint8_t> bytes = make();
        std::ofstream(source, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                      static_cast<std::streamsize>(bytes.size()));
        fileBytes = bytes.size();
    }
    long peakKb = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = ::fork();
        if (child == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDERR_FILENO);
            ::dup2(null, STDOUT_FILENO);
            if (pack)
                ::execl(QUAVIN_PROGRAM, "quavin", "-q", "-p", "-o", out.c_str(), source.c_str(), nullptr);
            else
                ::execl(QUAVIN_PROGRAM, "quavin", "-q", "-o", out.c_str(), source.c_str(), nullptr);
            ::_exit(127);
        }
        int status = 0;
        rusage usage{};
        ::wait4(child, &status, 0, &usage);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) {
            state.SkipWithError("the program did not run");
            break;
        }
        peakKb = std::max(peakKb, usage.ru_maxrss);
    }
    std::error_code error;
    state.counters["peak_MB"] = static_cast<double>(peakKb) / 1024;
    state.counters["file_KB"] = static_cast<double>(fileBytes) / 1024;
    state.counters["output_KB"] = static_cast<double>(fs::exists(out, error) ? fs::file_size(out) : 0) / 1024;
    fs::remove(source, error);
    fs::remove(out, error);
}

std::vector<uint8_t> sharedWidthChanges() { return hostile::sharedWidthChanges(65535, 65535); }
std::vector<uint8_t> sharedPattern() { return hostile::sharedPattern(65535); }
std::vector<uint8_t> damagedLongSample() { return hostile::damagedLongSample(size_t{64} << 20); }

BENCHMARK_CAPTURE(hostileFile, shared_width_changes, sharedWidthChanges)
    ->ArgName("pack")->DenseRange(0, 1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(hostileFile, shared_pattern, sharedPattern)
    ->ArgName("pack")->DenseRange(0, 1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(hostileFile, damaged_long_sample, damagedLongSample)
    ->ArgName("pack")->DenseRange(0, 1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
