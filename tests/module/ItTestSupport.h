#pragma once
// Helpers shared by the IT file tests: the pingus-data modules, a pattern
// unpacker, a whole-model comparison and scratch files.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/RealModules.h"
#include "module/ItModule.h"

inline constexpr const char* kPingusMusicDir = kRealModuleDir;

inline std::vector<std::string> pingusModules() { return realModuleFiles(); }

inline std::vector<uint8_t> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A scratch directory for one test, removed afterwards.
class ScratchDir {
public:
    ScratchDir()
    {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        std::replace(name.begin(), name.end(), '/', '_');
        // The process id keeps two runs of one test (the byte-identity test
        // runs the end-to-end tests again) apart.
        dir = std::filesystem::path(QUAVIN_BINARY_DIR) / "scratch" / (name + "." + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    ~ScratchDir()
    {
        std::error_code error;
        std::filesystem::remove_all(dir, error);
    }
    std::string file(const std::string& name) const { return (dir / name).string(); }

private:
    std::filesystem::path dir;
};

// One cell of an unpacked pattern; -1 = no note / no volume.
struct PatternCell {
    int note = -1;
    int instrument = 0;
    int volume = -1;
    int command = 0;
    int parameter = 0;
    bool operator==(const PatternCell&) const = default;
};

using PatternRows = std::vector<std::array<PatternCell, 64>>;

// Unpacks IT's packed pattern form: channel byte, optional mask byte, the
// announced values, and masks 16..128 repeating the channel's last values.
inline PatternRows unpackPattern(const ItPattern& pattern)
{
    PatternRows rows(pattern.rows);
    std::array<uint8_t, 64> lastMask{};
    std::array<PatternCell, 64> last{};
    size_t pos = 0;
    auto next = [&]() -> int { return pos < pattern.data.size() ? pattern.data[pos++] : 0; };
    size_t row = 0;
    while (row < rows.size() && pos < pattern.data.size()) {
        const int channelByte = next();
        if (channelByte == 0) {
            ++row;
            continue;
        }
        const int channel = (channelByte - 1) & 63;
        if (channelByte & 0x80)
            lastMask[channel] = static_cast<uint8_t>(next());
        const uint8_t mask = lastMask[channel];
        PatternCell& cell = rows[row][channel];
        PatternCell& memory = last[channel];
        if (mask & 0x01)
            memory.note = next();
        if (mask & 0x02)
            memory.instrument = next();
        if (mask & 0x04)
            memory.volume = next();
        if (mask & 0x08) {
            memory.command = next();
            memory.parameter = next();
        }
        if (mask & 0x11)
            cell.note = memory.note;
        if (mask & 0x22)
            cell.instrument = memory.instrument;
        if (mask & 0x44)
            cell.volume = memory.volume;
        if (mask & 0x88) {
            cell.command = memory.command;
            cell.parameter = memory.parameter;
        }
    }
    return rows;
}

inline void expectSameEnvelope(const ItEnvelope& a, const ItEnvelope& b, const std::string& where)
{
    EXPECT_EQ(a.enabled, b.enabled) << where;
    EXPECT_EQ(a.loop, b.loop) << where;
    EXPECT_EQ(a.sustainLoop, b.sustainLoop) << where;
    EXPECT_EQ(a.filter, b.filter) << where;
    EXPECT_EQ(a.nodeCount, b.nodeCount) << where;
    EXPECT_EQ(a.loopStart, b.loopStart) << where;
    EXPECT_EQ(a.loopEnd, b.loopEnd) << where;
    EXPECT_EQ(a.sustainStart, b.sustainStart) << where;
    EXPECT_EQ(a.sustainEnd, b.sustainEnd) << where;
    for (size_t i = 0; i < a.nodes.size(); ++i) {
        EXPECT_EQ(a.nodes[i].value, b.nodes[i].value) << where << " node " << i;
        EXPECT_EQ(a.nodes[i].tick, b.nodes[i].tick) << where << " node " << i;
    }
}

// Every field of two models. The writer stores samples uncompressed and
// mono, so compressed and stereo are compared only when asked.
inline void expectSameModule(const ItModule& a, const ItModule& b, bool compareStorageFlags = true)
{
    EXPECT_STREQ(a.title, b.title);
    EXPECT_EQ(a.rowHighlight, b.rowHighlight);
    EXPECT_EQ(a.orderCount, b.orderCount);
    EXPECT_EQ(a.createdWith, b.createdWith);
    EXPECT_EQ(a.compatibleWith, b.compatibleWith);
    EXPECT_EQ(a.stereo, b.stereo);
    EXPECT_EQ(a.useInstruments, b.useInstruments);
    EXPECT_EQ(a.vol0MixOptimizations, b.vol0MixOptimizations);
    EXPECT_EQ(a.linearSlides, b.linearSlides);
    EXPECT_EQ(a.oldEffects, b.oldEffects);
    EXPECT_EQ(a.linkGxxMemory, b.linkGxxMemory);
    EXPECT_EQ(a.globalVolume, b.globalVolume);
    EXPECT_EQ(a.mixVolume, b.mixVolume);
    EXPECT_EQ(a.initialSpeed, b.initialSpeed);
    EXPECT_EQ(a.initialTempo, b.initialTempo);
    EXPECT_EQ(a.panSeparation, b.panSeparation);
    EXPECT_EQ(a.pitchWheelDepth, b.pitchWheelDepth);
    EXPECT_EQ(a.messageLength, b.messageLength);
    EXPECT_EQ(a.message, b.message);
    EXPECT_EQ(a.channelPan, b.channelPan);
    EXPECT_EQ(a.channelVolume, b.channelVolume);
    EXPECT_EQ(a.orders, b.orders);

    ASSERT_EQ(a.instruments.size(), b.instruments.size());
    for (size_t i = 0; i < a.instruments.size(); ++i) {
        const std::string where = "instrument " + std::to_string(i + 1);
        ASSERT_EQ(!a.instruments[i], !b.instruments[i]) << where;
        if (!a.instruments[i])
            continue;
        const ItInstrument& x = *a.instruments[i];
        const ItInstrument& y = *b.instruments[i];
        EXPECT_STREQ(x.name, y.name) << where;
        EXPECT_STREQ(x.fileName, y.fileName) << where;
        EXPECT_EQ(x.newNoteAction, y.newNoteAction) << where;
        EXPECT_EQ(x.duplicateCheckType, y.duplicateCheckType) << where;
        EXPECT_EQ(x.duplicateCheckAction, y.duplicateCheckAction) << where;
        EXPECT_EQ(x.fadeOut, y.fadeOut) << where;
        EXPECT_EQ(x.pitchPanSeparation, y.pitchPanSeparation) << where;
        EXPECT_EQ(x.pitchPanCenter, y.pitchPanCenter) << where;
        EXPECT_EQ(x.globalVolume, y.globalVolume) << where;
        EXPECT_EQ(x.defaultPan, y.defaultPan) << where;
        EXPECT_EQ(x.randomVolume, y.randomVolume) << where;
        EXPECT_EQ(x.randomPan, y.randomPan) << where;
        EXPECT_EQ(x.trackerVersion, y.trackerVersion) << where;
        EXPECT_EQ(x.filterCutoff, y.filterCutoff) << where;
        EXPECT_EQ(x.filterResonance, y.filterResonance) << where;
        EXPECT_EQ(x.midiChannel, y.midiChannel) << where;
        EXPECT_EQ(x.midiProgram, y.midiProgram) << where;
        EXPECT_EQ(x.midiBank, y.midiBank) << where;
        for (size_t k = 0; k < x.keyboard.size(); ++k) {
            EXPECT_EQ(x.keyboard[k].note, y.keyboard[k].note) << where << " key " << k;
            EXPECT_EQ(x.keyboard[k].sample, y.keyboard[k].sample) << where << " key " << k;
        }
        expectSameEnvelope(x.volumeEnvelope, y.volumeEnvelope, where + " volume envelope");
        expectSameEnvelope(x.panEnvelope, y.panEnvelope, where + " pan envelope");
        expectSameEnvelope(x.pitchEnvelope, y.pitchEnvelope, where + " pitch envelope");
    }

    ASSERT_EQ(a.samples.size(), b.samples.size());
    for (size_t i = 0; i < a.samples.size(); ++i) {
        const std::string where = "sample " + std::to_string(i + 1);
        ASSERT_EQ(!a.samples[i], !b.samples[i]) << where;
        if (!a.samples[i])
            continue;
        const ItSample& x = *a.samples[i];
        const ItSample& y = *b.samples[i];
        EXPECT_STREQ(x.name, y.name) << where;
        EXPECT_STREQ(x.fileName, y.fileName) << where;
        EXPECT_EQ(x.c5Speed, y.c5Speed) << where;
        EXPECT_EQ(x.globalVolume, y.globalVolume) << where;
        EXPECT_EQ(x.defaultVolume, y.defaultVolume) << where;
        EXPECT_EQ(x.defaultPan, y.defaultPan) << where;
        EXPECT_EQ(x.vibratoSpeed, y.vibratoSpeed) << where;
        EXPECT_EQ(x.vibratoDepth, y.vibratoDepth) << where;
        EXPECT_EQ(x.vibratoWaveform, y.vibratoWaveform) << where;
        EXPECT_EQ(x.vibratoRate, y.vibratoRate) << where;
        if (compareStorageFlags) {
            EXPECT_EQ(x.compressed, y.compressed) << where;
            EXPECT_EQ(x.stereo, y.stereo) << where;
        }
        EXPECT_EQ(x.is16Bit, y.is16Bit) << where;
        EXPECT_EQ(x.length, y.length) << where;
        EXPECT_EQ(x.loopStart, y.loopStart) << where;
        EXPECT_EQ(x.loopEnd, y.loopEnd) << where;
        EXPECT_EQ(x.sustainStart, y.sustainStart) << where;
        EXPECT_EQ(x.sustainEnd, y.sustainEnd) << where;
        EXPECT_EQ(x.loop, y.loop) << where;
        EXPECT_EQ(x.sustainLoop, y.sustainLoop) << where;
        EXPECT_EQ(x.pingPongLoop, y.pingPongLoop) << where;
        EXPECT_EQ(x.pingPongSustain, y.pingPongSustain) << where;
        EXPECT_TRUE(x.data == y.data) << where;
    }

    ASSERT_EQ(a.patterns.size(), b.patterns.size());
    for (size_t i = 0; i < a.patterns.size(); ++i) {
        const std::string where = "pattern " + std::to_string(i);
        ASSERT_EQ(!a.patterns[i], !b.patterns[i]) << where;
        if (!a.patterns[i])
            continue;
        EXPECT_EQ(a.patterns[i]->dataLength, b.patterns[i]->dataLength) << where;
        EXPECT_EQ(a.patterns[i]->rows, b.patterns[i]->rows) << where;
        EXPECT_TRUE(a.patterns[i]->data == b.patterns[i]->data) << where;
    }
}
