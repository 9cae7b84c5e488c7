#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mml/Mml.h"
#include "tests/mml/MmlTestSupport.h"

namespace {

struct EnvelopeCase {
    std::string lines; // after "instr", which is line 1
    std::string output;
    std::vector<uint8_t> nodes;
    int32_t loopStart;
    int32_t loopEnd;
    int32_t releasePoint;
};

// The envelope the lines leave: the volume one, or the pitch one when the
// lines mention pitch.
const MmlEnvelope& envelopeOf(const ParsedMml& parsed, const std::string& lines)
{
    const MmlInstrument& instrument = parsed.data.instruments.at(0);
    return lines.find("pitch") != std::string::npos ? instrument.pitchEnvelope : instrument.volumeEnvelope;
}

std::string rangeMessage(int line, const std::string& word, const char* range)
{
    return "envelope error (line " + std::to_string(line) + "): node entry \"" + word + "\" is out of range (range=" +
           range + ").\n";
}

std::string emptyMessage(int line)
{
    return "envelope error (line " + std::to_string(line) + "): the envelope has no nodes\n";
}

std::string unclosedMessage(int line)
{
    return "envelope error (line " + std::to_string(line) + "): the loop opened by \"{\" is not closed by a \"}\" after it\n";
}

TEST(MmlEnvelope, Lists)
{
    const EnvelopeCase cases[] = {
        {"vol 15 { 12 10 } 8 | 4 0", "", {15, 12, 10, 8, 4, 0}, 1, 3, 4},
        {"vol 15 14 13", "", {15, 14, 13}, -1, -1, 2},
        // A list needs a node, and a loop it opens needs its end after it.
        {"vol", emptyMessage(3), {}, -1, -1, -1},
        {"vol   # nothing", emptyMessage(3), {}, -1, -1, -1},
        {"vol \\ no continuation\rmdel 0", emptyMessage(3) + "error (line 4): arg is out of range or not valid.\n", {},
         -1, -1, -1},
        {"vol { }", emptyMessage(3), {}, 0, 0, -1},
        {"vol 15 { 0", unclosedMessage(3), {15, 0}, 1, -1, 1},
        {"vol 1 } 2 { 3", unclosedMessage(3), {1, 2, 3}, 2, 1, 2},
        {"vol 1 { } 2", "", {1, 2}, 1, 1, 1},
        {"vol 1 2 }", "", {1, 2}, -1, 2, 1},
        {"vol | 1 2", "", {1, 2}, -1, -1, 0},
        {"vol { 1 { 2 | 3 | 4 }", "", {1, 2, 3, 4}, 1, 4, 3},
        {"vol 15 # fade", "", {15}, -1, -1, 0},
        {"vol 15;fade", "", {15}, -1, -1, 0},
        {"vol 1,2", rangeMessage(3, "1,2", "0..16"), {0}, -1, -1, 0},
        {"vol 16 0 10h 0.5", "", {16, 0, 16, 1}, -1, -1, 3},
        {"vol 17 -1 x 3", rangeMessage(3, "17", "0..16") + rangeMessage(3, "-1", "0..16") + rangeMessage(3, "x", "0..16"),
         {0, 0, 0, 3}, -1, -1, 3},
        {"vol {15 15}", rangeMessage(3, "{15", "0..16") + rangeMessage(3, "15}", "0..16"), {0, 0}, -1, -1, 1},
        {"vol 1 2 3\rvol 4", "", {4}, -1, -1, 0},
        {"vol 1 { 2 }\rvol", emptyMessage(4), {}, -1, -1, -1},
        // Continuation lines.
        {"vol 1 2\\ ignored 99\r  \t3 4", "", {1, 2, 3, 4}, -1, -1, 3},
        {"vol 1 { 2 \\\r} 3 \\\r\\\r | 4\rmdel 0",
         "error (line 7): arg is out of range or not valid.\n", {1, 2, 3, 4}, 1, 2, 3},
        {"vol 1 \\\r 99 2\rmdel 0",
         rangeMessage(4, "99", "0..16") + "error (line 5): arg is out of range or not valid.\n", {1, 0, 2}, -1, -1, 2},
        {"vol 1 \\\r# comment 2\rmdel 0", "error (line 5): arg is out of range or not valid.\n", {1}, -1, -1, 0},
        {"vol 1 \\\r\rvol 5 6\r", "", {5, 6}, -1, -1, 1},
        {"vol 1 \\", "", {1}, -1, -1, 0},
        {"vol 1 \\\r\n2 \\\n3 \\\n\r4", "error (line 7): unknown command \"4\"\n", {1, 2, 3}, -1, -1, 2},
        // Pitch: quarter semitones, stored excess-128.
        {"pitch 0 0.25 -0.25 1", "", {128, 129, 127, 132}, -1, -1, 3},
        {"pitch", emptyMessage(3), {}, -1, -1, -1},
        {"pitch 0.125 -0.125 0.1 -0.375 2h", "", {129, 127, 128, 126, 136}, -1, -1, 4},
        {"pitch 126 -128.25 x", rangeMessage(3, "126", "-128..125") + rangeMessage(3, "-128.25", "-128..125") +
                                    rangeMessage(3, "x", "-128..125"),
         {128, 128, 128}, -1, -1, 2},
        // Offsets that pass the range check but leave the 8-bit node saturate.
        {"pitch -32 -32.25 -128 31.25 31.5 125", "", {0, 0, 0, 253, 253, 253}, -1, -1, 5},
    };
    for (const EnvelopeCase& c : cases) {
        const std::string lines = "instr\r" + c.lines;
        const ParsedMml parsed = parseBlock(lines);
        EXPECT_EQ(parsed.output, c.output) << c.lines;
        ASSERT_EQ(parsed.data.instruments.size(), 1u) << c.lines;
        const MmlEnvelope& envelope = envelopeOf(parsed, c.lines);
        EXPECT_TRUE(envelope.defined) << c.lines;
        EXPECT_EQ(envelope.nodes, c.nodes) << c.lines;
        EXPECT_EQ(envelope.loopStart, c.loopStart) << c.lines;
        EXPECT_EQ(envelope.loopEnd, c.loopEnd) << c.lines;
        EXPECT_EQ(envelope.releasePoint, c.releasePoint) << c.lines;
    }
}

TEST(MmlEnvelope, EachCommandFillsItsOwnEnvelope)
{
    const ParsedMml parsed = parseBlock("instr\rvol 3\rpitch 1\rtype vrc7\rduty 0 15\r");
    EXPECT_EQ(parsed.output, rangeMessage(6, "0", "1..15"));
    const MmlInstrument& instrument = parsed.data.instruments.at(0);
    EXPECT_EQ(instrument.volumeEnvelope.nodes, std::vector<uint8_t>{3});
    EXPECT_EQ(instrument.pitchEnvelope.nodes, std::vector<uint8_t>{132});
    EXPECT_EQ(instrument.dutyEnvelope.nodes, (std::vector<uint8_t>{0, 15}));

    const ParsedMml volumeOnly = parseBlock("instr\rvol 3");
    const MmlInstrument& untouched = volumeOnly.data.instruments.at(0);
    EXPECT_FALSE(untouched.pitchEnvelope.defined);
    EXPECT_FALSE(untouched.dutyEnvelope.defined);
}

TEST(MmlEnvelope, CommandsChangeOnlyTheLastInstrument)
{
    const ParsedMml parsed = parseBlock("instr a\rvol 1\rinstr b\rvol 2 3\rdefvol 9");
    ASSERT_EQ(parsed.data.instruments.size(), 2u);
    EXPECT_EQ(parsed.data.instruments[0].volumeEnvelope.nodes, std::vector<uint8_t>{1});
    EXPECT_EQ(parsed.data.instruments[0].defaultVolume, 64);
    EXPECT_EQ(parsed.data.instruments[1].volumeEnvelope.nodes, (std::vector<uint8_t>{2, 3}));
    EXPECT_EQ(parsed.data.instruments[1].defaultVolume, 9);
}

} // namespace
