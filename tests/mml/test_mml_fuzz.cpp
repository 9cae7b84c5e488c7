// Randomized definition texts: mutations of valid blocks must never crash
// the reader (run it under the sanitizer build) and must leave the data
// within the ranges its consumers rely on.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mml/Mml.h"

namespace {

const char* const kSeeds[] = {
    "[[QUAVIN]]\rmap squ sq2 tri nse dmc v61 v62 v6s n61 n68 v71 v76 mmc mm2 f71 fds\r"
    "n106 120 1\rn106 0 3\r",
    "[[QUAVIN]]\rinstr lead\rtype vrc6pulse\rvol 15 { 12 10 } 8 | 4 0\rpitch 0 0.25 -0.25 1 -32.5 31.75\r"
    "duty 0 1 2 3 \\ more\r  4 5 6 7\rmdel 256\rmsw 3\rmdep 15\rmrate 64\r",
    "[[QUAVIN]]\n# comment\ninstr b\ntype vrc7c\nfm 1 2 x 4 5 6 7 300\npreset 3\ndetune -0.5\nswidth 64\n"
    "sample 2\nshortnoise\ndefvol 40\ntype n106\nduty 63 0 \\\n\\\n 12\n",
    "text\r\n[[QUAVIN]] x\r\ni a\r\nt noise\r\nd 31 0 | 16\r\np 1fh -10h . 0.125\r\nv {\\\r\n}\r\n",
};

const std::string kPieces[] = {
    " ", "\t", "\r", "\n", "\r\n", "\\", "#", ";", "{", "}", "|", "-", ".", "h", "0", "9", "255", "256",
    "-128", "125.75", "2147483647", "4294967296", "99999999999999", "ffh", "\\\r", std::string(1, '\0'),
    "instr ", "vol ", "pitch ", "duty ", "type vrc7c", "type fds", "map ", "n106 ", "fm ", "preset ",
    "sample ", "detune ", "swidth ", "[[QUAVIN]]",
};

std::string mutate(std::string text, std::mt19937& random)
{
    auto pick = [&](size_t n) { return n == 0 ? size_t{0} : std::uniform_int_distribution<size_t>(0, n - 1)(random); };
    const size_t edits = 1 + pick(8);
    for (size_t e = 0; e < edits; ++e) {
        const size_t at = pick(text.size() + 1);
        switch (pick(5)) {
        case 0:
            text.insert(at, kPieces[pick(std::size(kPieces))]);
            break;
        case 1:
            text.insert(at, 1, static_cast<char>(pick(256)));
            break;
        case 2:
            text.erase(at, pick(16));
            break;
        case 3: { // repeat a stretch
            const std::string stretch = text.substr(at, pick(64));
            text.insert(pick(text.size() + 1), stretch);
            break;
        }
        default: // splice in part of another seed
            text.insert(at, std::string(kSeeds[pick(std::size(kSeeds))]).substr(0, pick(80)));
            break;
        }
    }
    return text;
}

void expectEnvelopeWithin(const MmlEnvelope& envelope, int highestNode)
{
    if (!envelope.defined) {
        EXPECT_TRUE(envelope.nodes.empty());
        return;
    }
    const auto count = static_cast<int32_t>(envelope.nodes.size());
    for (const int32_t mark : {envelope.loopStart, envelope.loopEnd, envelope.releasePoint}) {
        EXPECT_GE(mark, -1);
        EXPECT_LE(mark, count);
    }
    for (const uint8_t node : envelope.nodes)
        EXPECT_LE(node, highestNode);
}

void expectWithinRanges(const MmlData& data, const ItModule& module)
{
    EXPECT_GE(data.channelCount, 0);
    EXPECT_LE(data.channelCount, 16);
    for (const uint8_t code : data.channelMap)
        EXPECT_LT(code, kChannelCodeCount);
    EXPECT_EQ(data.expansionChips & 0xc0, 0);
    for (const uint8_t sample : data.n106Wave)
        EXPECT_LE(sample, 15);
    for (const MmlInstrument& instrument : data.instruments) {
        EXPECT_LT(instrument.type, kInstrumentTypeCount);
        EXPECT_GE(instrument.modSweep, 1);
        EXPECT_LE(instrument.modDepth, 15);
        EXPECT_LE(instrument.modRate, 64);
        EXPECT_LE(instrument.defaultVolume, 64);
        EXPECT_GE(instrument.sampleWidth, 8);
        EXPECT_LE(instrument.sampleWidth, 256);
        EXPECT_GE(instrument.sampleIndex, 0);
        EXPECT_LT(instrument.sampleIndex, static_cast<int32_t>(std::max<size_t>(module.samples.size(), 1)));
        expectEnvelopeWithin(instrument.volumeEnvelope, 16);
        expectEnvelopeWithin(instrument.pitchEnvelope, 253);
        expectEnvelopeWithin(instrument.dutyEnvelope, 253);
    }
}

TEST(MmlFuzz, MutatedBlocksStayWithinRanges)
{
    ItModule module;
    auto sample = std::make_unique<ItSample>();
    sample->data.assign(200, -128);
    sample->length = 300;
    module.samples.push_back(std::move(sample));
    module.samples.push_back(nullptr);
    sample = std::make_unique<ItSample>();
    sample->is16Bit = true;
    sample->data = {-32768, 32767, 0, 1};
    sample->length = 4;
    module.samples.push_back(std::move(sample));

    std::mt19937 random(20261222);
    // The reader's messages are not checked here.
    testing::internal::CaptureStdout();
    for (int round = 0; round < 50000 && !HasFailure(); ++round) {
        std::string text = mutate(kSeeds[round % std::size(kSeeds)], random);
        module.messageLength = static_cast<int32_t>(text.size());
        module.message = std::move(text);
        MessageLog log(false);
        const MmlData data = parseMml(songMessage(module), moduleSamples(module), log);
        expectWithinRanges(data, module);
        if (HasFailure())
            ADD_FAILURE() << "definition text: " << testing::PrintToString(*module.message);
    }
    testing::internal::GetCapturedStdout();
}

} // namespace
