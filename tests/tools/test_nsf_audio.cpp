// libgme rendering of tone.nsf, and the pitch and note measurements on
// synthetic signals whose answers are known exactly.

#include "tools/nsfaudio/NsfAudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>

using namespace nsfaudio;

namespace {

std::vector<uint8_t> toneFile()
{
    std::ifstream in(TONE_NSF, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<float> renderTone(int track, double seconds)
{
    std::string error;
    const std::vector<uint8_t> file = toneFile();
    std::optional<Pcm> pcm = renderTrack(file, track, seconds, error);
    EXPECT_TRUE(pcm) << error;
    return pcm ? toMono(*pcm) : std::vector<float>{};
}

std::span<const float> between(const std::vector<float>& x, double from, double to)
{
    const size_t begin = size_t(from * kSampleRate);
    return std::span(x).subspan(begin, size_t(to * kSampleRate) - begin);
}

// ---------------------------------------------------------------- libgme

TEST(NsfAudio, ReadsTrackInfo)
{
    std::string error;
    const std::optional<TrackInfo> info = readTrackInfo(toneFile(), 0, error);
    ASSERT_TRUE(info) << error;
    EXPECT_EQ(info->trackCount, 4);
    EXPECT_EQ(info->title, "Bench Tone");
    EXPECT_EQ(info->author, "quavin tests");
    EXPECT_EQ(info->copyright, "2026 nobody");

    EXPECT_FALSE(readTrackInfo(toneFile(), 4, error));
    EXPECT_FALSE(renderTrack(std::vector<uint8_t>(64, 0), 0, 1.0, error));
}

TEST(NsfAudio, RendersStereoOrMono)
{
    std::string error;
    const std::vector<uint8_t> file = toneFile();
    const std::optional<Pcm> stereo = renderTrack(file, 0, 0.25, error, {kSampleRate, true});
    ASSERT_TRUE(stereo) << error;
    EXPECT_EQ(stereo->channels, 2);
    EXPECT_EQ(stereo->samples.size(), size_t(kSampleRate / 4 * 2));
    EXPECT_DOUBLE_EQ(stereo->seconds(), 0.25);
    EXPECT_EQ(toMono(*stereo).size(), size_t(kSampleRate / 4));
}

TEST(NsfAudio, PlaysAtThePitchItsRegistersImply)
{
    // Track and pulse period: 2A03 pulse 1 in tracks 0 and 1, VRC6 pulse 1 in track 3.
    const std::pair<int, int> tracks[] = {{0, 253}, {1, 427}, {3, 427}};
    for (auto [track, period] : tracks) {
        SCOPED_TRACE(track);
        const std::vector<float> x = renderTone(track, 0.45);
        const double hz = estimatePitch(between(x, 0.05, 0.45), kSampleRate);
        EXPECT_NEAR(centsBetween(hz, pulseFrequency(period)), 0, 1.0) << hz;
    }
}

TEST(NsfAudio, NotesStartAndStopWithThePlayCalls)
{
    // The tone sounds from init, stops in play call 29 and restarts in play call 44.
    const std::vector<float> x = renderTone(0, 1.0);
    const std::vector<Note> notes = findNotes(x, kSampleRate);
    ASSERT_EQ(notes.size(), 2u);
    constexpr double kFrame = 1.0 / 60;
    const unsigned speed = 0x411A;
    EXPECT_NEAR(notes[0].start, 0, kFrame);
    EXPECT_NEAR(notes[0].end, playCallSeconds(29, speed), kFrame);
    EXPECT_NEAR(notes[1].start, playCallSeconds(44, speed), kFrame);
    for (const Note& note : notes)
        EXPECT_NEAR(centsBetween(note.hz, pulseFrequency(253)), 0, 5);
}

// ---------------------------------------------------------------- measurements

// A band-limited 25% pulse (as a player's output is) or a sine.
std::vector<float> tone(double hz, double seconds, double amplitude = 0.5, bool pulse = true)
{
    std::vector<float> x(size_t(seconds * kSampleRate));
    const int harmonics = pulse ? int(0.45 * kSampleRate / hz) : 1;
    for (int k = 1; k <= harmonics; ++k) {
        const double weight = pulse ? 2 * std::sin(k * std::numbers::pi * 0.25) / (k * std::numbers::pi) : 1.0;
        const double step = 2 * std::numbers::pi * k * hz / kSampleRate;
        for (size_t i = 0; i < x.size(); ++i)
            x[i] += float(amplitude * weight * std::cos(step * double(i) + k * 0.7));
    }
    return x;
}

TEST(NsfAudio, EstimatesPitchFarBetterThanACent)
{
    const double frequencies[] = {55.3, 110.0, 261.6256, 440.4, 987.77, 2093.0, 3520.0};
    for (double hz : frequencies) {
        for (bool square : {true, false}) {
            SCOPED_TRACE(testing::Message() << hz << (square ? " pulse" : " sine"));
            const std::vector<float> x = tone(hz, 0.25, 0.5, square);
            EXPECT_NEAR(centsBetween(estimatePitch(x, kSampleRate), hz), 0, 0.2);
        }
    }
    EXPECT_EQ(estimatePitch(std::vector<float>(4096, 0.0f), kSampleRate), 0);
    EXPECT_EQ(estimatePitch(std::vector<float>(10, 0.5f), kSampleRate), 0);
}

TEST(NsfAudio, NoiseHasNoPitch)
{
    std::vector<float> x(8192);
    uint32_t state = 12345;
    for (float& v : x) {
        state = state * 1664525 + 1013904223;
        v = float(int32_t(state) >> 8) / float(1 << 23) * 0.5f;
    }
    EXPECT_EQ(estimatePitch(x, kSampleRate), 0);
}

TEST(NsfAudio, FindsNotesByGapLevelAndPitch)
{
    // (frequency, amplitude, seconds); frequency 0 is silence.
    struct Part {
        double hz, amplitude, seconds;
    };
    const Part parts[] = {
        {0, 0, 0.05},
        {noteFrequency(60), 0.4, 0.20},
        {noteFrequency(64), 0.4, 0.15},  // legato: only the pitch changes
        {noteFrequency(64), 0.1, 0.10},  // quieter, same pitch: still one note
        {noteFrequency(64), 0.4, 0.15},  // level jump: a new note
        {0, 0, 0.10},
        {noteFrequency(43), 0.3, 0.20},  // low note after a gap
        {noteFrequency(91), 0.3, 0.12},
    };
    std::vector<float> x;
    std::vector<double> starts;
    std::vector<double> pitches;
    for (const Part& p : parts) {
        const double start = double(x.size()) / kSampleRate;
        const std::vector<float> piece = p.hz > 0 ? tone(p.hz, p.seconds, p.amplitude)
                                                  : std::vector<float>(size_t(p.seconds * kSampleRate), 0.0f);
        if (p.hz > 0 && p.amplitude >= 0.3) {
            starts.push_back(start);
            pitches.push_back(p.hz);
        }
        x.insert(x.end(), piece.begin(), piece.end());
    }
    const std::vector<Note> notes = findNotes(x, kSampleRate);
    ASSERT_EQ(notes.size(), starts.size());
    for (size_t i = 0; i < notes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(notes[i].start, starts[i], 0.006);
        EXPECT_NEAR(centsBetween(notes[i].hz, pitches[i]), 0, 1.0);
    }
    EXPECT_NEAR(notes[2].end, 0.65, 0.006);  // the silence after the level jump
}

TEST(NsfAudio, FrequencyHelpers)
{
    EXPECT_NEAR(noteFrequency(60), 261.6256, 1e-9);
    EXPECT_NEAR(noteFrequency(69), 440.0, 0.001);
    EXPECT_NEAR(centsBetween(noteFrequency(61), noteFrequency(60)), 100, 1e-9);
    EXPECT_NEAR(pulseFrequency(253), 440.40, 0.01);
    EXPECT_NEAR(triangleFrequency(253), 220.20, 0.01);
    EXPECT_NEAR(playCallSeconds(0, 0x411A), 29780.5 / 1789772.72727, 1e-9);
    EXPECT_NEAR(playCallSeconds(59, 16667), 1.00002, 1e-9);
}

}  // namespace
