// libgme rendering and the pitch and onset measurements on its output.

#include "tools/nsfaudio/NsfAudio.h"

#include <gme/gme.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace nsfaudio {

namespace {

struct EmuDeleter {
    void operator()(Music_Emu* emu) const { gme_delete(emu); }
};
using Emu = std::unique_ptr<Music_Emu, EmuDeleter>;

Emu openEmu(std::span<const uint8_t> nsf, int sampleRate, std::string& error)
{
    Music_Emu* emu = nullptr;
    if (gme_err_t err = gme_open_data(nsf.data(), long(nsf.size()), &emu, sampleRate)) {
        error = err;
        return nullptr;
    }
    return Emu(emu);
}

bool checkTrack(const Emu& emu, int track, std::string& error)
{
    if (track >= 0 && track < gme_track_count(emu.get()))
        return true;
    error = "track " + std::to_string(track) + " out of range";
    return false;
}

double meanSquare(std::span<const float> x)
{
    double sum = 0;
    for (float v : x)
        sum += double(v) * v;
    return x.empty() ? 0 : sum / double(x.size());
}

double rms(std::span<const float> x, size_t begin, size_t length)
{
    begin = std::min(begin, x.size());
    return std::sqrt(meanSquare(x.subspan(begin, std::min(length, x.size() - begin))));
}

// Mean squared difference between the signal and itself `lag` samples later.
double lagDifference(std::span<const float> x, size_t lag)
{
    double sum = 0;
    const size_t count = x.size() - lag;
    for (size_t j = 0; j < count; ++j) {
        const double d = double(x[j]) - x[j + lag];
        sum += d * d;
    }
    return sum / double(count);
}

// Offset of the vertex of the parabola through (-1, a), (0, b), (1, c).
double parabolaVertex(double a, double b, double c)
{
    const double curvature = a - 2 * b + c;
    return curvature > 0 ? 0.5 * (a - c) / curvature : 0;
}

struct LagRange {
    size_t minLag = 2;
    size_t maxLag = 2;
};

LagRange lagRange(int sampleRate, double minHz, double maxHz)
{
    LagRange r;
    r.minLag = std::max<size_t>(2, size_t(std::floor(sampleRate / maxHz)));
    r.maxLag = size_t(std::ceil(sampleRate / minHz));
    return r;
}

// YIN's cumulative-mean-normalised difference over a window of `window`
// samples from the start of x: the period in samples (fractional), or 0 when
// nothing periodic lies in the lag range. Stops at the first clear dip, so
// short periods cost little.
double yinPeriod(std::span<const float> x, LagRange lags, size_t window)
{
    constexpr double kThreshold = 0.15;
    constexpr double kAperiodic = 0.35;
    if (x.size() < window + lags.maxLag + 2 || meanSquare(x.first(window)) < 1e-10)
        return 0;
    std::vector<double> d(lags.maxLag + 2, 0.0);
    std::vector<double> normalised(lags.maxLag + 2, 1.0);
    double running = 0;
    size_t best = 0;
    for (size_t tau = 1; tau <= lags.maxLag + 1; ++tau) {
        double sum = 0;
        for (size_t j = 0; j < window; ++j) {
            const double diff = double(x[j]) - x[j + tau];
            sum += diff * diff;
        }
        d[tau] = sum;
        running += sum;
        normalised[tau] = running > 0 ? sum * double(tau) / running : 1.0;
        if (tau < lags.minLag || tau > lags.maxLag)
            continue;
        if (best == 0 || normalised[tau] < normalised[best])
            best = tau;
        // First dip under the threshold: stop once it starts rising again.
        if (normalised[best] < kThreshold && normalised[tau] > normalised[best] && tau > best)
            break;
    }
    if (best == 0 || normalised[best] > kAperiodic)
        return 0;
    return double(best) + parabolaVertex(d[best - 1], d[best], d[best + 1]);
}

// Improves a period estimate by finding the difference minimum at ever larger
// multiples of it: the error of one interpolated lag is shared by k periods.
double refinePeriod(std::span<const float> x, double period)
{
    const size_t limit = x.size() / 2;
    double k = 1;
    while (true) {
        double next = k * 2;
        if ((next + 1) * period + 4 > double(limit)) {
            next = std::floor((double(limit) - 4) / period);
            if (next <= k)
                break;
        }
        const long centre = std::lround(next * period);
        long best = centre;
        double bestValue = lagDifference(x, size_t(centre));
        for (long m = centre - 3; m <= centre + 3; ++m) {
            const double value = lagDifference(x, size_t(m));
            if (value < bestValue) {
                bestValue = value;
                best = m;
            }
        }
        const double offset = parabolaVertex(lagDifference(x, size_t(best - 1)), bestValue,
                                             lagDifference(x, size_t(best + 1)));
        period = (double(best) + offset) / next;
        k = next;
    }
    return period;
}

constexpr size_t kHop = 256;
constexpr size_t kLevelWindow = 1024;
constexpr size_t kPitchWindow = 1024;

// Position in [from, to) where the signal turns from repeating every
// `oldPeriod` samples to repeating every `newPeriod` samples. The periods are
// taken as they are, between samples: rounded, a note an octave above the
// other would repeat almost as well at the old period as at the new, and the
// change would be found late.
size_t pitchChangePoint(std::span<const float> x, size_t from, size_t to, double oldPeriod, double newPeriod)
{
    // The sample at t + shift, between samples by linear interpolation.
    const auto at = [&](size_t t, double shift) {
        const double p = double(t) + shift;
        const size_t i = size_t(p);
        const double f = p - double(i);
        return (1 - f) * x[i] + f * x[i + 1];
    };
    // cost(s) = sum over t < s of (x[t] - x[t - old])^2 + sum over t >= s of (x[t] - x[t + new])^2
    from = std::max(from, size_t(std::ceil(oldPeriod)));
    to = std::min(to, x.size() - size_t(std::ceil(newPeriod)) - 1);
    if (from >= to)
        return from;
    std::vector<double> before(to - from + 1, 0.0);
    std::vector<double> after(to - from + 1, 0.0);
    for (size_t t = from; t < to; ++t) {
        const double d = double(x[t]) - at(t, -oldPeriod);
        before[t - from + 1] = before[t - from] + d * d;
    }
    for (size_t t = to; t-- > from;) {
        const double d = double(x[t]) - at(t, newPeriod);
        after[t - from] = after[t - from + 1] + d * d;
    }
    size_t best = 0;
    for (size_t i = 0; i < before.size(); ++i)
        if (before[i] + after[i] < before[best] + after[best])
            best = i;
    return from + best;
}

// Middle of the first 128-sample stretch from `from` on whose level reaches
// `level` (searching up to `to`).
size_t levelOnset(std::span<const float> x, size_t from, size_t to, double level)
{
    constexpr size_t kStep = 16;
    constexpr size_t kLength = 128;
    for (size_t t = from; t < to; t += kStep)
        if (rms(x, t, kLength) >= level)
            return t + kLength / 2;
    return from;
}

// Where the sound before `silentAt` stopped: the end of the last 128-sample
// stretch whose level is at least half the level before it (a player's
// output decays smoothly after the tone stops, which is not part of it).
size_t soundEnd(std::span<const float> x, size_t from, size_t silentAt)
{
    constexpr size_t kStep = 16;
    constexpr size_t kLength = 128;
    const size_t reachBack = std::max(from, silentAt >= 3 * kLevelWindow ? silentAt - 3 * kLevelWindow : 0);
    double peak = 0;
    for (size_t t = reachBack; t + kLength <= silentAt; t += kStep)
        peak = std::max(peak, rms(x, t, kLength));
    for (size_t t = silentAt; t >= reachBack + kStep && t >= kLength; t -= kStep)
        if (rms(x, t - kLength, kLength) >= 0.5 * peak)
            return t;
    return silentAt;
}

// First sample in [from, to) whose magnitude reaches `level`.
size_t soundOnset(std::span<const float> x, size_t from, size_t to, double level)
{
    to = std::min(to, x.size());
    for (size_t t = from; t < to; ++t)
        if (std::abs(x[t]) >= level)
            return t;
    return from;
}

}  // namespace

std::optional<TrackInfo> readTrackInfo(std::span<const uint8_t> nsf, int track, std::string& error)
{
    Emu emu = openEmu(nsf, kSampleRate, error);
    if (!emu || !checkTrack(emu, track, error))
        return std::nullopt;
    gme_info_t* raw = nullptr;
    if (gme_err_t err = gme_track_info(emu.get(), &raw, track)) {
        error = err;
        return std::nullopt;
    }
    std::unique_ptr<gme_info_t, void (*)(gme_info_t*)> info(raw, gme_free_info);
    TrackInfo out;
    out.trackCount = gme_track_count(emu.get());
    out.system = info->system;
    out.title = info->game;
    out.song = info->song;
    out.author = info->author;
    out.copyright = info->copyright;
    out.dumper = info->dumper;
    out.length = info->length;
    out.playLength = info->play_length;
    return out;
}

std::optional<Pcm> renderTrack(std::span<const uint8_t> nsf, int track, double seconds, std::string& error,
                               const RenderOptions& options)
{
    Emu emu = openEmu(nsf, options.sampleRate, error);
    if (!emu || !checkTrack(emu, track, error))
        return std::nullopt;
    gme_ignore_silence(emu.get(), 1);
    gme_set_autoload_playback_limit(emu.get(), 0);
    Pcm pcm;
    // libgme clears its warning once read: keep the first one.
    auto keepWarning = [&] {
        const char* warning = gme_warning(emu.get());
        if (warning && pcm.warning.empty())
            pcm.warning = warning;
    };
    if (gme_err_t err = gme_start_track(emu.get(), track)) {
        error = err;
        return std::nullopt;
    }
    keepWarning();
    const size_t frames = size_t(std::llround(std::max(seconds, 0.0) * options.sampleRate));
    std::vector<int16_t> stereo(frames * 2);
    constexpr size_t kChunk = 4096;  // samples (both channels) per gme_play call
    for (size_t done = 0; done < stereo.size(); done += kChunk) {
        const size_t count = std::min(kChunk, stereo.size() - done);
        if (gme_err_t err = gme_play(emu.get(), int(count), stereo.data() + done)) {
            error = err;
            return std::nullopt;
        }
        keepWarning();
    }
    pcm.sampleRate = options.sampleRate;
    pcm.channels = options.stereo ? 2 : 1;
    if (options.stereo) {
        pcm.samples = std::move(stereo);
    } else {
        pcm.samples.resize(frames);
        for (size_t i = 0; i < frames; ++i)
            pcm.samples[i] = int16_t((stereo[2 * i] + stereo[2 * i + 1]) / 2);
    }
    return pcm;
}

std::vector<float> toMono(const Pcm& pcm)
{
    const size_t channels = size_t(std::max(pcm.channels, 1));
    std::vector<float> out(pcm.samples.size() / channels);
    for (size_t i = 0; i < out.size(); ++i) {
        float sum = 0;
        for (size_t c = 0; c < channels; ++c)
            sum += pcm.samples[i * channels + c];
        out[i] = sum / (32768.0f * float(channels));
    }
    return out;
}

double playCallSeconds(int frame, unsigned headerSpeed)
{
    constexpr double kCpuClock = 1789772.72727;
    constexpr unsigned kStandardSpeed = 0x411A;
    const double period = (headerSpeed == 0 || headerSpeed == kStandardSpeed) ? 29780.5 / kCpuClock
                                                                              : headerSpeed * 1e-6;
    return (frame + 1) * period;
}

double estimatePitch(std::span<const float> samples, int sampleRate, double minHz, double maxHz)
{
    LagRange lags = lagRange(sampleRate, minHz, maxHz);
    const size_t n = samples.size();
    if (n < 2 * lags.maxLag + 2)
        lags.maxLag = n / 2 > 2 ? n / 2 - 2 : 0;
    if (lags.maxLag <= lags.minLag)
        return 0;
    const double coarse = yinPeriod(samples, lags, lags.maxLag);
    if (coarse <= 0)
        return 0;
    return sampleRate / refinePeriod(samples, coarse);
}

std::vector<Note> findNotes(std::span<const float> x, int sampleRate, const NoteOptions& options)
{
    std::vector<Note> notes;
    const LagRange lags = lagRange(sampleRate, options.minHz, options.maxHz);
    const size_t blocks = x.size() / kHop;
    double loudest = 0;
    for (size_t i = 0; i < blocks; ++i)
        loudest = std::max(loudest, rms(x, i * kHop, kLevelWindow));
    const double silence = std::max(options.silenceLevel, 0.02 * loudest);

    auto pitchAt = [&](size_t block) {
        const double period = yinPeriod(x.subspan(block * kHop), lags, kPitchWindow);
        return period > 0 ? sampleRate / period : 0.0;
    };
    auto differs = [&](double a, double b) {
        return std::abs(1200 * std::log2(a / b)) > options.pitchChangeCents;
    };
    auto seconds = [&](size_t sample) { return double(sample) / sampleRate; };
    auto startNote = [&](size_t at) {
        if (!notes.empty() && notes.back().end > seconds(at))
            notes.back().end = seconds(at);
        notes.push_back({seconds(at), seconds(x.size()), 0});
    };

    bool inNote = false;
    size_t onset = 0;
    double reference = 0;  // the current note's pitch, 0 until known
    double candidate = 0;  // a differing pitch seen on the block before
    for (size_t i = 0; i < blocks; ++i) {
        const size_t at = i * kHop;
        if (rms(x, at, 2 * kHop) < silence) {
            if (inNote)
                notes.back().end = seconds(soundEnd(x, onset, at));
            inNote = false;
            continue;
        }
        if (!inNote) {
            onset = soundOnset(x, at >= kHop ? at - kHop : 0, at + 2 * kHop, silence);
            startNote(onset);
            inNote = true;
            reference = candidate = 0;
            continue;
        }
        // A level jump, judged only once the window before it lies inside the note.
        if (at >= onset + kLevelWindow) {
            const double before = rms(x, at - kLevelWindow, kLevelWindow);
            const double now = rms(x, at, kLevelWindow);
            if (now >= options.energyRise * std::max(before, 1e-9)) {
                onset = levelOnset(x, at - kLevelWindow / 2, at + kLevelWindow, std::sqrt(before * now));
                startNote(onset);
                reference = candidate = 0;
                continue;
            }
        }
        if (at < onset)
            continue;
        const double pitch = pitchAt(i);
        if (pitch <= 0)
            continue;
        if (reference == 0) {
            reference = pitch;
        } else if (!differs(pitch, reference)) {
            candidate = 0;
        } else if (candidate != 0 && !differs(pitch, candidate)) {
            // Two blocks agree on a new pitch: find where the waveform changed.
            const double oldPeriod = sampleRate / reference;
            const double newPeriod = sampleRate / pitch;
            const size_t back = kPitchWindow + 2 * kHop;
            const size_t from = std::max(onset + size_t(std::ceil(oldPeriod)), at >= back ? at - back : 0);
            onset = pitchChangePoint(x, from, at + kPitchWindow + size_t(std::ceil(newPeriod)), oldPeriod, newPeriod);
            startNote(onset);
            reference = pitch;
            candidate = 0;
        } else {
            candidate = pitch;
        }
    }

    // Each note's pitch over its steady part.
    for (Note& note : notes) {
        const size_t begin = size_t(note.start * sampleRate);
        const size_t end = size_t(note.end * sampleRate);
        const size_t margin = (end - begin) / 10 + kHop;
        if (end > begin + 2 * margin)
            note.hz = estimatePitch(x.subspan(begin + margin, end - begin - 2 * margin), sampleRate,
                                    options.minHz, options.maxHz);
    }
    return notes;
}

double noteFrequency(double itNote)
{
    return 261.6256 * std::pow(2.0, (itNote - 60) / 12);
}

double centsBetween(double hz, double referenceHz)
{
    return 1200 * std::log2(hz / referenceHz);
}

double pulseFrequency(int period)
{
    return 1789773.0 / (16.0 * (period + 1));
}

double triangleFrequency(int period)
{
    return 1789773.0 / (32.0 * (period + 1));
}

}  // namespace nsfaudio
