// The driver end to end: songs rendered by libgme, and the cost of play.

#include "tests/driver/SongFixture.h"
#include "render/NesBench.h"
#include "tools/nsfaudio/NsfAudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

using namespace drivertest;

namespace {

// The pitch offsets the converter gives pulse and triangle instruments.
constexpr int16_t kPulseOffset = -1336;
constexpr int16_t kTriangleOffset = -568;

struct ChromaticRun {
    int channel;
    int firstNote, lastNote;
};

}  // namespace

TEST(DriverAudio, ChromaticRunsPlayInTuneAndOnTime)
{
    // Pulse 1, pulse 2, then the triangle, one note every 12 ticks, over the
    // notes whose timer periods lie between about 350 (one period step is
    // then 5 cents) and 2047, from 65 Hz up. Each note is cut on tick 10
    // (SCA), so that every onset follows a moment of silence.
    const ChromaticRun runs[] = {{0, 36, 63}, {1, 36, 63}, {2, 36, 51}};
    constexpr int kSpeed = 12;
    Song s;
    s.tempo = 150;
    s.speed = kSpeed;
    s.channelCount = 3;
    s.channelMap = {0, 1, 2};
    Instrument pulse;
    pulse.pitchOffset = kPulseOffset;
    pulse.modDelay = 0;
    Instrument triangle = pulse;
    triangle.type = 1;
    triangle.pitchOffset = kTriangleOffset;
    s.instruments = {pulse, triangle};

    struct Expected {
        int note;
        double start;
    };
    std::vector<Expected> expected;
    Pattern p{0, {}};
    int row = 0;
    const double firstCall = nsfaudio::playCallSeconds(0, 16667);
    for (const ChromaticRun& run : runs) {
        for (int note = run.firstNote; note <= run.lastNote; ++note, ++row) {
            const int ins = run.channel == 2 ? 1 : 0;
            p.cells.push_back({row, {.channel = run.channel, .note = note, .instrument = ins, .command = patternrecord::kCutOnTick,
                                     .parameter = 10}});
            expected.push_back({note, firstCall + row * kSpeed * 2.5 / s.tempo});
        }
    }
    p.rows = row + 1;
    s.patterns = {p};

    std::string error;
    const double seconds = (row + 1) * kSpeed / 60.0;
    std::optional<nsfaudio::Pcm> pcm = nsfaudio::renderTrack(buildNsf({s}), 0, seconds, error);
    ASSERT_TRUE(pcm) << error;
    const std::vector<float> mono = nsfaudio::toMono(*pcm);
    const std::vector<nsfaudio::Note> notes = nsfaudio::findNotes(mono, pcm->sampleRate);

    for (const Expected& e : expected) {
        const nsfaudio::Note* found = nullptr;
        for (const nsfaudio::Note& n : notes)
            if (!found || std::abs(n.start - e.start) < std::abs(found->start - e.start))
                found = &n;
        ASSERT_TRUE(found);
        EXPECT_NEAR(found->start, e.start, 1.0 / 60) << "note " << e.note;
        const double cents = nsfaudio::centsBetween(found->hz, 261.6256 * std::pow(2.0, (e.note - 60) / 12.0));
        EXPECT_LT(std::abs(cents), 5.0) << "note " << e.note << " at " << e.start << " s: " << found->hz << " Hz";
    }
}

TEST(DriverAudio, ExpansionChipsInTune)
{
    // The sources libgme plays, with the converter's pitch offsets, over notes
    // where one period step is below 5 cents. (libgme 0.6 has no MMC5, VRC7
    // or FDS.)
    struct Case {
        const char* name;
        uint8_t code, chips, type;
        int16_t offset;
        std::vector<uint8_t> duty;
    };
    const Case cases[] = {{"VRC6 pulse", 5, 0x01, 4, -1336, {0x70, 255, 1}},
                          {"VRC6 saw", 7, 0x01, 5, -1484, {}},
                          {"N106", 8, 0x10, 6, 5505, {0, 255, 1}}};
    const std::vector<int> notes{36, 41, 46, 51, 56, 60, 63};
    for (const Case& c : cases) {
        Song s;
        s.chips = c.chips;
        s.channelMap[0] = c.code;
        s.speed = 15;  // a note every quarter second
        for (int i = 0; i < 4; ++i)
            s.n106Wave[size_t(i)] = 0xFF;  // wave 0: a square of 16 samples
        Instrument ins;
        ins.type = c.type;
        ins.pitchOffset = c.offset;
        ins.modDelay = 0;
        ins.dutyEnvelope = c.duty;
        s.instruments = {ins};
        Pattern p{int(notes.size()), {}};
        for (size_t r = 0; r < notes.size(); ++r)
            p.cells.push_back({int(r), {.note = notes[r], .instrument = 0}});
        s.patterns = {p};
        std::string error;
        std::optional<nsfaudio::Pcm> pcm = nsfaudio::renderTrack(buildNsf({s}), 0, 0.25 * double(notes.size()), error);
        ASSERT_TRUE(pcm) << error;
        const std::vector<float> mono = nsfaudio::toMono(*pcm);
        for (size_t r = 0; r < notes.size(); ++r) {
            const size_t from = size_t((0.25 * double(r) + 0.08) * pcm->sampleRate);
            const double hz = nsfaudio::estimatePitch(std::span(mono).subspan(from, size_t(0.15 * pcm->sampleRate)),
                                                      pcm->sampleRate);
            EXPECT_LT(std::abs(nsfaudio::centsBetween(hz, nsfaudio::noteFrequency(notes[r]))), 5.0)
                << c.name << " note " << notes[r] << ": " << hz << " Hz";
        }
    }
}

TEST(DriverAudio, SlowestPlayCallOfABusySong)
{
    const Song s = busySong();
    std::string error;
    std::optional<nesbench::NsfFile> nsf = nesbench::parseNsf(buildNsf({s}), error);
    ASSERT_TRUE(nsf) << error;
    nesbench::NsfBench bench(*nsf);
    ASSERT_TRUE(bench.run(0, 600)) << bench.error;
    const uint64_t slowest = bench.maxPlayCycles();
    std::cout << "slowest play call: " << slowest << " cycles, init " << bench.callCycles(nesbench::kInitFrame)
              << " cycles\n";
    RecordProperty("slowestPlayCycles", std::to_string(slowest));
    EXPECT_LT(slowest, 29780u);  // within one NTSC frame
}
