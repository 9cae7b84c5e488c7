// The driver's envelope stepping on the 6502 bench against EnvelopeStepper,
// the model of it that the sample pack plays: frame by frame, a volume
// envelope's node as the pulse's volume register shows it, for notes held
// and released at different frames.

#include "convert/EnvelopeStepper.h"
#include "convert/SongSet.h"
#include "nsf/Records.h"
#include "tests/convert/ConvertTestKit.h"
#include "tests/driver/DriverBench.h"
#include "tests/driver/SongFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace drivertest;
using testkit::markedEnvelope;

namespace {

// The pulse's volume (register $4000, low four bits) after each of `frames`
// play calls: a note on frame 0, its note-off on frame `releaseAt`, one row
// a frame. At full tick volume the register holds the envelope's node.
std::vector<int> driverVolumes(const std::vector<uint8_t>& bytes, int frames, int releaseAt)
{
    Instrument ins;
    ins.modDelay = 0;
    const testkit::Bytes block = testkit::writtenBytes(
        [&](BinaryFile& file) { writeEnvelope(bytes, {EnvelopeMapping::Volume}, file); });
    ins.volumeEnvelope.assign(block.begin() + 1, block.end()); // without the size byte
    Song song;
    song.instruments = {ins};
    Pattern pattern{64, {{0, {.note = 60, .instrument = 0}}}};
    if (releaseAt < frames)
        pattern.cells.push_back({releaseAt, {.note = 255}});
    song.patterns = {pattern};
    const nesbench::NsfBench bench = playSong(song, frames);
    std::vector<int> volumes;
    int volume = -1;
    size_t next = 0;
    for (int frame = nesbench::kInitFrame; frame < frames; ++frame) {
        for (; next < bench.soundWrites.size() && bench.soundWrites[next].frame == frame; ++next)
            if (bench.soundWrites[next].address == 0x4000)
                volume = bench.soundWrites[next].value & 15;
        if (frame >= 0)
            volumes.push_back(volume);
    }
    return volumes;
}

std::vector<int> modelVolumes(const std::vector<uint8_t>& bytes, int frames, int releaseAt)
{
    EnvelopeStepper stepper(bytes);
    std::vector<int> volumes;
    for (int f = 0; f < frames; ++f) {
        const auto node = stepper.step(f < releaseAt);
        volumes.push_back(node ? *node : 15);
    }
    return volumes;
}

} // namespace

TEST(DriverEnvelopes, StepAsTheModelDoes)
{
    constexpr int kFrames = 24;
    const struct {
        const char* what;
        MmlEnvelope envelope;
    } cases[] = {
        {"last node held", markedEnvelope({15, 12, 8, 4}, -1, -1, 3)},
        {"release mark repeats", markedEnvelope({15, 12, 8, 4, 2}, -1, -1, 2)},
        {"loop and tail", markedEnvelope({15, 14, 13, 12, 11, 10, 3}, 3, 5, 6)},
        {"loop of one node", markedEnvelope({15, 9, 6, 3, 0}, 1, 2, 4)},
        {"loop closed behind the last node", markedEnvelope({2, 6, 10, 14}, 1, 4, 3)},
        {"loop from the first node", markedEnvelope({13, 7, 5, 1}, -1, 2, 3)},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(convertEnvelope(c.envelope, bytes));
        for (const int releaseAt : {kFrames, 1, 4, 5, 6, 9}) {
            EXPECT_EQ(driverVolumes(bytes, kFrames, releaseAt), modelVolumes(bytes, kFrames, releaseAt))
                << c.what << ", released on frame " << releaseAt;
        }
    }
}
