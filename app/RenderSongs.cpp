#include "app/RenderSongs.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>

#include "convert/SongTime.h"
#include "driver/DriverImage.h"
#include "io/Console.h"
#include "io/Platform.h"
#include "io/SafeWrite.h"
#include "driver/Channels.h"
#include "nsf/NsfWriter.h"
#include "nsf/Records.h"
#include "render/Profile.h"
#include "render/Renderer.h"
#include "render/Wav.h"

namespace {

constexpr size_t kBlockSamples = 4096;
// Renders that take longer than this print how far they are.
constexpr double kProgressSeconds = 2.0;

struct BuiltNsf {
    nesbench::NsfFile file;
    SetPlacement placement;
};

// The set as the NSF it is converted to, read back for the bench.
std::optional<BuiltNsf> buildNsf(const SongSet& set, MessageLog& log)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path path = fs::temp_directory_path(ec) / ("quavin-" + std::to_string(platform::processId()) + "-render.nsf");
    // The NSF's own progress messages are not this output's.
    const bool wasQuiet = quietMode;
    quietMode = true;
    std::optional<SetPlacement> placement = exportNsf(set, path.string(), log);
    quietMode = wasQuiet;
    std::string error;
    std::optional<nesbench::NsfFile> file;
    if (placement)
        file = nesbench::loadNsf(path.string(), error);
    fs::remove(path, ec);
    if (!placement || !file) {
        if (placement)
            log.report(Message::RenderFailed, 1, error.c_str());
        return std::nullopt;
    }
    return BuiltNsf{std::move(*file), std::move(*placement)};
}

// A song title as part of a file name: letters, digits, '-' and '_'; other
// characters become '-', runs of them one.
std::string fileNamePart(const std::string& title)
{
    std::string part;
    for (unsigned char c : title) {
        const bool keep = std::isalnum(c) || c == '_' || c >= 0x80;
        if (keep)
            part += char(c);
        else if (!part.empty() && part.back() != '-')
            part += '-';
    }
    while (!part.empty() && part.back() == '-')
        part.pop_back();
    return part.substr(0, 48);
}

// The mapped channels of a song, in channel code order.
std::vector<int> mappedChannels(const ConvertedSong& song)
{
    std::vector<int> codes(song.channelMap.begin(), song.channelMap.begin() + song.channelCount);
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    return codes;
}

// Play calls of the rendered song: its length, and the fade of a song that loops.
struct SongFrames {
    int64_t frames;
    int64_t fadeFrames;
};

SongFrames songFrames(const ConvertedSong& song, const Options& options, double framesPerSecond)
{
    const int64_t fade = song.time.ends ? 0 : std::llround(options.fadeMilliseconds / 1000.0 * framesPerSecond);
    return {song.time.frames + fade, fade};
}

// Opens every path through the safe writer, one inside the other, and runs
// body with all the streams; the first failure is reported.
bool writeAll(const std::vector<std::string>& paths, const std::function<bool(std::vector<BinaryFile*>&)>& body,
              MessageLog& log)
{
    std::vector<BinaryFile*> files;
    bool reported = false;
    const std::function<bool(size_t)> open = [&](size_t i) -> bool {
        if (i == paths.size())
            return body(files);
        std::string failure;
        const bool ok = writeFileSafely(
            paths[i],
            [&](BinaryFile& file) {
                files.push_back(&file);
                const bool inner = open(i + 1);
                files.pop_back();
                return inner;
            },
            failure);
        if (!ok && !failure.empty() && !reported) {
            log.report(Message::CannotWrite, paths[i].c_str(), failure.c_str());
            reported = true;
        }
        return ok;
    };
    return open(0);
}

bool renderSong(const BuiltNsf& nsf, const SongSet& set, size_t index, const Options& options, MessageLog& log)
{
    const ConvertedSong& song = set.songs[index];
    const std::vector<std::string> paths = songWavNames(set, index, options);
    render::SongRenderer renderer(nsf.file, int(index), options.sampleRate);
    const SongFrames frames = songFrames(song, options, renderer.framesPerSecond());
    const double seconds = double(frames.frames) / renderer.framesPerSecond();
    const size_t total = size_t(std::llround(seconds * options.sampleRate));
    const size_t fadeStart = total - size_t(std::llround(double(frames.fadeFrames) / renderer.framesPerSecond() *
                                                         options.sampleRate));
    progress("Rendering %s (%s)...\n", paths.front().c_str(),
             formatDuration(int32_t(std::llround(seconds * 1000))).c_str());

    // Where each mapped channel is among the renderer's. The mix is theirs:
    // a channel the song does not map only stands at the level it was left
    // at, and its share of the non-linear mix would move with the others.
    std::vector<size_t> mapped;
    for (int code : mappedChannels(song)) {
        const auto& all = renderer.channels();
        mapped.push_back(size_t(std::find(all.begin(), all.end(), code) - all.begin()));
    }

    const auto started = std::chrono::steady_clock::now();
    auto nextReport = started + std::chrono::duration<double>(kProgressSeconds);
    const auto body = [&](std::vector<BinaryFile*>& files) {
        for (BinaryFile* file : files)
            render::writeWavHeader(*file, options.sampleRate, uint32_t(total));
        std::vector<std::vector<float>> channels;
        std::vector<float> mix;
        for (size_t done = 0; done < total;) {
            const size_t count = std::min(kBlockSamples, total - done);
            for (auto& c : channels)
                c.clear();
            if (!renderer.render(count, channels)) {
                log.report(Message::RenderFailed, int(index + 1), renderer.error().c_str());
                return false;
            }
            // The fade: linear to silence over its length.
            for (size_t s = 0; s < count; ++s) {
                const size_t at = done + s;
                if (at < fadeStart)
                    continue;
                const float gain = float(total - at) / float(total - fadeStart);
                for (auto& c : channels)
                    c[s] *= gain;
            }
            mix.assign(count, 0.0f);
            for (size_t c : mapped)
                for (size_t s = 0; s < count; ++s)
                    mix[s] += channels[c][s];
            render::writeWavSamples(*files[0], mix);
            for (size_t i = 1; i < files.size(); ++i)
                render::writeWavSamples(*files[i], channels[mapped[i - 1]]);
            done += count;
            if (std::chrono::steady_clock::now() >= nextReport) {
                progress("  %d%%\n", int(100 * done / total));
                nextReport += std::chrono::duration<double>(kProgressSeconds);
            }
        }
        return true;
    };
    return writeAll(paths, body, log);
}

std::string withThousands(uint64_t value)
{
    const std::string digits = std::to_string(value);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

} // namespace

std::vector<std::string> songWavNames(const SongSet& set, size_t index, const Options& options)
{
    std::string base = options.outputFile.substr(0, options.outputFile.size() - 4); // without ".wav"
    if (set.songs.size() > 1) {
        base += "-" + std::to_string(index + 1);
        const std::string title = fileNamePart(set.songs[index].title);
        if (!title.empty())
            base += "-" + title;
    }
    std::vector<std::string> names{base + ".wav"};
    if (options.stems)
        for (int code : mappedChannels(set.songs[index]))
            names.push_back(base + "." + std::string(channels::kChannels[code].name) + ".wav");
    return names;
}

bool renderSongs(const SongSet& set, const Options& options, MessageLog& log)
{
    const std::optional<BuiltNsf> nsf = buildNsf(set, log);
    if (!nsf)
        return false;
    for (size_t i = 0; i < set.songs.size(); ++i)
        if (!renderSong(*nsf, set, i, options, log))
            return false;
    return true;
}

bool printReport(const SongSet& set, MessageLog& log)
{
    const std::optional<BuiltNsf> nsf = buildNsf(set, log);
    if (!nsf)
        return false;
    const double frameCycles = render::frameCycles(nsf->file.header);
    bool ok = true;
    for (size_t i = 0; i < set.songs.size(); ++i) {
        const ConvertedSong& song = set.songs[i];
        std::printf("%s\n", songSummary(i + 1, song).c_str());
        const render::PlayProfile profile = render::profilePlay(nsf->file, int(i), std::max(1, song.time.frames));
        if (!profile.error.empty()) {
            log.report(Message::RenderFailed, int(i + 1), profile.error.c_str());
            ok = false;
            continue;
        }
        const auto peak = std::max_element(profile.cycles.begin(), profile.cycles.end());
        uint64_t sum = 0;
        for (uint32_t c : profile.cycles)
            sum += c;
        const double mean = profile.cycles.empty() ? 0 : double(sum) / double(profile.cycles.size());
        const std::vector<RowPosition> rows = rowPositions(song);
        const size_t peakFrame = size_t(peak - profile.cycles.begin());
        std::string where;
        if (peakFrame < rows.size())
            where = " at order " + std::to_string(rows[peakFrame].order) + " row " +
                    std::to_string(rows[peakFrame].row);
        std::printf("  play calls: peak %s cycles (%.1f%% of the frame)%s, mean %s (%.1f%%)\n",
                    withThousands(*peak).c_str(), 100.0 * *peak / frameCycles, where.c_str(),
                    withThousands(uint64_t(std::llround(mean))).c_str(), 100.0 * mean / frameCycles);
        std::printf("  RAM: %d of 2,048 bytes\n", profile.ramBytes);
    }

    // The NSF's bytes.
    // Where the last record ends decides the banks.
    size_t end = 0;
    const auto place = [&end](int32_t position, size_t size) { end = std::max(end, size_t(position) + size); };
    size_t dpcm = 0;
    for (size_t i = 0; i < set.dpcmSamples.size(); ++i) {
        dpcm += set.dpcmSamples[i].bytes.size();
        place(nsf->placement.dpcmSamples[i], set.dpcmSamples[i].bytes.size());
    }
    size_t records = 0;
    for (size_t s = 0; s < set.songs.size(); ++s) {
        const ConvertedSong& song = set.songs[s];
        const SongPlacement& placed = nsf->placement.songs[s];
        records += size_t(moduleInfoSize(song));
        place(placed.info, size_t(moduleInfoSize(song)));
        for (size_t i = 0; i < song.instruments.size(); ++i) {
            records += size_t(instrumentSize(song.instruments[i]));
            place(placed.instruments[i], size_t(instrumentSize(song.instruments[i])));
        }
        for (size_t i = 0; i < song.patterns.size(); ++i) {
            if (song.patterns[i].stream.empty())
                continue;
            records += 1 + song.patterns[i].stream.size();
            place(placed.patterns[i], 1 + song.patterns[i].stream.size());
        }
    }
    // The image, the module table's room and the tables block behind it.
    const size_t driver = size_t(tablesblock::kEnd);
    const size_t used = driver + dpcm + records;
    const size_t banks = (std::max(end, used) + kBankSize - 1) / kBankSize;
    std::printf("NSF: %zu banks of 4 KB: driver %s bytes, DPCM %s, records %s, free %s\n", banks,
                withThousands(driver).c_str(), withThousands(dpcm).c_str(),
                withThousands(records).c_str(), withThousands(banks * kBankSize - used).c_str());
    return ok;
}
