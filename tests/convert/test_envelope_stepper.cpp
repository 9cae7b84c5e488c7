// The driver's envelope stepping, frame by frame, on the blocks the
// conversion writes: held notes stay in their loops, released ones go on
// behind them, end pairs send both back to the release mark.

#include <gtest/gtest.h>

#include "convert/EnvelopeStepper.h"
#include "convert/SongSet.h"
#include "tests/convert/ConvertTestKit.h"

namespace {

using testkit::Bytes;
using testkit::markedEnvelope;

// The node of each frame; the note is released before frame `releaseAt`.
// -1 stands for a frame without a node.
std::vector<int> play(EnvelopeStepper stepper, int frames, int releaseAt)
{
    std::vector<int> nodes;
    for (int f = 0; f < frames; ++f) {
        const auto node = stepper.step(f < releaseAt);
        nodes.push_back(node ? *node : -1);
    }
    return nodes;
}

EnvelopeStepper stepperFor(const MmlEnvelope& e)
{
    Bytes bytes;
    EXPECT_TRUE(convertEnvelope(e, bytes));
    return EnvelopeStepper(bytes);
}

} // namespace

TEST(EnvelopeStepper, HeldAndReleasedNotesStepAsTheDriver)
{
    constexpr int kNever = 99;
    const struct {
        const char* what;
        MmlEnvelope envelope;
        int releaseAt;
        std::vector<int> nodes;
    } cases[] = {
        {"last node held", markedEnvelope({15, 12, 8}, -1, -1, 2), kNever, {15, 12, 8, 8, 8}},
        {"release mark repeats", markedEnvelope({15, 12, 8}, -1, -1, 1), kNever, {15, 12, 8, 12, 8, 12}},
        {"release mark repeats when released too", markedEnvelope({15, 12, 8}, -1, -1, 1), 0, {15, 12, 8, 12, 8, 12}},
        // 15 14 13 { 12 11 } 10
        {"held in the loop", markedEnvelope({15, 14, 13, 12, 11, 10}, 3, 5, 5), kNever,
         {15, 14, 13, 12, 11, 12, 11, 12}},
        {"released before the loop", markedEnvelope({15, 14, 13, 12, 11, 10}, 3, 5, 5), 2,
         {15, 14, 13, 12, 11, 10, 10, 10}},
        {"released inside the loop ends its pass", markedEnvelope({15, 14, 13, 12, 11, 10}, 3, 5, 5), 6,
         {15, 14, 13, 12, 11, 12, 11, 10, 10}},
        {"released on the loop's last node", markedEnvelope({15, 14, 13, 12, 11, 10}, 3, 5, 5), 5,
         {15, 14, 13, 12, 11, 10, 10}},
        // { 0 4 7 }: the loop end behind the last node
        {"whole envelope looped", markedEnvelope({0, 4, 7}, 0, 3, 2), kNever, {0, 4, 7, 0, 4, 7, 0}},
        {"whole envelope released", markedEnvelope({0, 4, 7}, 0, 3, 2), 4, {0, 4, 7, 0, 4, 7, 7, 7}},
        // vol { }: one held 0, silent as the driver plays it
        {"no nodes", markedEnvelope({}, 0, 0, -1), kNever, {0, 0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(play(stepperFor(c.envelope), static_cast<int>(c.nodes.size()), c.releaseAt), c.nodes) << c.what;
}

TEST(EnvelopeStepper, PositionsAndReleaseLoops)
{
    EnvelopeStepper stepper = stepperFor(markedEnvelope({15, 14, 13, 12, 11, 10}, 3, 5, 5));
    EXPECT_TRUE(stepper.releaseLeavesLoop());
    EXPECT_EQ(stepper.position(), 0);
    for (int f = 0; f < 6; ++f)
        stepper.step(true);
    EXPECT_EQ(stepper.position(), 4); // back on 12, block offset 4
    EXPECT_FALSE(stepperFor(markedEnvelope({15, 12, 8}, -1, -1, 1)).releaseLeavesLoop());
}

TEST(EnvelopeStepper, FramesWithoutANode)
{
    // No envelope, and a block that only jumps: the driver follows two
    // control pairs in a frame, then gives no node and keeps its position.
    EXPECT_EQ(play(EnvelopeStepper(), 2, 99), (std::vector<int>{-1, -1}));
    EnvelopeStepper jumping(Bytes{255, 1});
    EXPECT_EQ(play(jumping, 2, 99), (std::vector<int>{-1, -1}));
    EXPECT_EQ(jumping.position(), 0);
    // two pairs in a row are still followed: 254 to an end pair to the node
    EXPECT_EQ(play(EnvelopeStepper(Bytes{9, 254, 4, 255, 1}), 3, 99), (std::vector<int>{9, 9, 9}));
}
