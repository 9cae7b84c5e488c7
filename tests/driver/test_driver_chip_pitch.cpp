// Every tuned voice in a real player: notes across each voice's range, and
// one beyond it, sound at the frequency of the register value nearest the
// note. libgme plays the 2A03, VRC6, N106 and FME7; mednafen (run headless,
// recording its sound to a WAV file) the VRC7, FDS and MMC5, which libgme
// 0.6 lacks.

#include "convert/Tuning.h"
#include "tests/driver/ChipVoices.h"
#include "tests/driver/SongFixture.h"
#include "tools/nsfaudio/NsfAudio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace drivertest;
namespace fs = std::filesystem;

namespace {

constexpr double kNoteSeconds = 0.25; // speed 15 at tempo 150
const std::vector<int> kPlayed{33, 41, 49, 57, 65, 73, 81, 89, 97, 105};

Song chipSong(const Voice& v)
{
    Song s;
    s.chips = v.chips;
    s.channelMap[0] = v.code;
    s.speed = 15;
    for (int i = 0; i < 4; ++i)
        s.n106Wave[size_t(i)] = 0xFF; // N106 wave 0: a square of 16 samples
    MmlInstrument definition;
    definition.type = v.type;
    Instrument ins;
    ins.type = v.type;
    ins.pitchOffset = computePitchOffset(definition);
    ins.modDelay = 0;
    if (v.type == kTypeVrc6Pulse)
        ins.dutyEnvelope = {0x70, 255, 1}; // half duty
    if (v.type == kTypeN106 || v.type == kTypeVrc7)
        ins.dutyEnvelope = {v.type == kTypeVrc7 ? uint8_t(0x30) : uint8_t(0), 255, 1};
    if (v.type == kTypeFds)
        for (int i = 0; i < 64; ++i)
            ins.fdsWave.push_back(i < 32 ? 63 : 0);
    s.instruments = {ins};
    Pattern p{int(kPlayed.size()), {}};
    for (size_t r = 0; r < kPlayed.size(); ++r)
        p.cells.push_back({int(r), {.note = kPlayed[r], .instrument = 0}});
    s.patterns = {p};
    return s;
}

// Mono samples of the WAV file mednafen writes (16-bit PCM).
std::optional<nsfaudio::Pcm> readWav(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    const auto u32 = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
               uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
    };
    nsfaudio::Pcm pcm;
    for (size_t at = 12; at + 8 <= bytes.size(); at += 8 + u32(at + 4)) {
        const std::string id(bytes.begin() + long(at), bytes.begin() + long(at) + 4);
        if (id == "fmt ") {
            pcm.channels = uint8_t(bytes[at + 10]);
            pcm.sampleRate = int(u32(at + 12));
        } else if (id == "data") {
            for (size_t i = at + 8; i + 1 < bytes.size(); i += 2)
                pcm.samples.push_back(int16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
            return pcm;
        }
    }
    return std::nullopt;
}

// Plays the NSF's first track in mednafen until `seconds` of sound are
// recorded (it runs about 30 times faster than real time), at most 30 s.
std::optional<nsfaudio::Pcm> renderInMednafen(const std::vector<uint8_t>& nsf, double seconds, std::string& error)
{
    const fs::path dir = fs::temp_directory_path() / ("quavin-mednafen-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path nsfPath = dir / "song.nsf", wavPath = dir / "song.wav";
    std::ofstream(nsfPath, std::ios::binary).write(reinterpret_cast<const char*>(nsf.data()), long(nsf.size()));
    std::fflush(nullptr); // the child must not write this process's buffered output again
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("HOME", dir.c_str(), 1); // its settings and lock file
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIODELAY", "0", 1);
        setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr))
            _exit(126);
        execl("/usr/games/mednafen", "mednafen", "-sound.driver", "sdl", "-soundrecord", wavPath.c_str(),
              nsfPath.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const size_t wanted = size_t(seconds * 48000 * 2 * 2) + 44;
    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    bool exited = false;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            break;
        }
        std::error_code ec;
        if (fs::exists(wavPath, ec) && fs::file_size(wavPath, ec) >= wanted)
            break;
    }
    if (!exited) {
        kill(pid, SIGINT);
        waitpid(pid, &status, 0);
    }
    std::optional<nsfaudio::Pcm> pcm = readWav(wavPath);
    fs::remove_all(dir);
    if (!pcm || pcm->seconds() < seconds) {
        error = exited ? "mednafen ended without playing (is /usr/games/mednafen installed?)" : "too little sound";
        return std::nullopt;
    }
    return pcm;
}

}  // namespace

TEST(DriverChipPitch, EveryVoiceSoundsAtItsNearestRegisterValue)
{
    for (const Voice& v : voices()) {
        const bool mednafen = v.type == kTypeVrc7 || v.type == kTypeFds || v.type == kTypeMmc5;
        const double seconds = kNoteSeconds * double(kPlayed.size()) + 0.5;
        std::string error;
        const std::vector<uint8_t> nsf = buildNsf({chipSong(v)});
        std::optional<nsfaudio::Pcm> pcm =
            mednafen ? renderInMednafen(nsf, seconds, error) : nsfaudio::renderTrack(nsf, 0, seconds, error);
        ASSERT_TRUE(pcm) << v.name << ": " << error;
        const std::vector<float> mono = nsfaudio::toMono(*pcm);
        // mednafen starts the track a little after its recording starts: the
        // notes are found by their onsets, the first at the first sound.
        const std::vector<nsfaudio::Note> found =
            nsfaudio::findNotes(mono, pcm->sampleRate, {.minHz = 20, .maxHz = 6000});
        ASSERT_FALSE(found.empty()) << v.name;
        const double first = found.front().start;
        double offValue = 0, offNote = 0;
        for (size_t r = 0; r < kPlayed.size(); ++r) {
            const size_t from = size_t((first + kNoteSeconds * double(r) + 0.06) * pcm->sampleRate);
            const size_t count = size_t(0.15 * pcm->sampleRate);
            if (from + count > mono.size())
                break;
            const double hz = nsfaudio::estimatePitch(std::span(mono).subspan(from, count), pcm->sampleRate, 20, 6000);
            const double expected = v.hz(nearest(v, kPlayed[r]));
            offValue = std::max(offValue, std::abs(cents(hz, expected)));
            if (kPlayed[r] < 93)
                offNote = std::max(offNote, std::abs(cents(hz, noteHz(kPlayed[r]))));
            EXPECT_LT(std::abs(cents(hz, expected)), 3.0)
                << v.name << " note " << kPlayed[r] << ": " << hz << " Hz, the nearest value gives " << expected
                << " Hz (the note " << noteHz(kPlayed[r]) << " Hz)";
        }
        std::printf("%-11s in %s: at most %.2f cents from the nearest value's frequency, %.2f from the notes up to 92\n",
                    v.name, mednafen ? "mednafen" : "libgme", offValue, offNote);
    }
}

// A pulse note whose vibrato carries its period across a high-byte boundary
// (A-4 is period 507, the boundary 512) keeps its phase: in libgme and in
// mednafen every cycle of the square lasts within a few percent of the one
// before, where a restarted phase cuts a cycle short.
TEST(DriverChipPitch, PulseVibratoAcrossAHighByteKeepsThePhase)
{
    for (const int run : {0, 1, 2, 3}) {
        const bool mednafen = run >= 2;
        const int pulse = run % 2;
        Song s;
        s.channelMap[0] = uint8_t(pulse);
        s.speed = 255;
        Instrument ins;
        ins.pitchOffset = -1336;
        ins.modDelay = 1, ins.modSweep = 1, ins.modDepth = 12, ins.modRate = 4;
        s.instruments = {ins};
        s.patterns = {Pattern{1, {{0, {.note = 57, .instrument = 0}}}}};
        std::string error;
        const std::vector<uint8_t> nsf = buildNsf({s});
        const std::optional<nsfaudio::Pcm> pcm =
            mednafen ? renderInMednafen(nsf, 4.5, error) : nsfaudio::renderTrack(nsf, 0, 4.5, error);
        ASSERT_TRUE(pcm) << error;
        const std::vector<float> mono = nsfaudio::toMono(*pcm);
        // From 0.2 s after the sound starts to before the row (255 ticks,
        // 4.25 s) starts the note again.
        const size_t start = size_t(std::find_if(mono.begin(), mono.end(), [](float x) { return std::abs(x) > 0.01f; }) -
                                    mono.begin());
        std::vector<size_t> rises;
        const size_t end = std::min(mono.size(), start + 4 * size_t(pcm->sampleRate));
        for (size_t i = start + size_t(0.2 * pcm->sampleRate); i < end; ++i)
            if (mono[i - 1] < 0 && mono[i] >= 0)
                rises.push_back(i);
        ASSERT_GT(rises.size(), 300u);
        int uneven = 0;
        for (size_t i = 2; i < rises.size(); ++i) {
            const double now = double(rises[i] - rises[i - 1]), before = double(rises[i - 1] - rises[i - 2]);
            uneven += std::abs(now - before) > 0.05 * before;
        }
        EXPECT_EQ(uneven, 0) << "pulse " << pulse + 1 << (mednafen ? " in mednafen" : " in libgme");
    }
}
