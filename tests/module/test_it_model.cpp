// Module model: generated-sample removal and the defaults of new records.

#include <gtest/gtest.h>

#include <cstring>

#include "module/ItModule.h"

namespace {

std::unique_ptr<ItSample> namedSample(const char* name)
{
    auto sample = std::make_unique<ItSample>();
    std::strncpy(sample->name, name, 26);
    return sample;
}

// The sample list after removeGeneratedSamples, as names ("" = empty slot).
std::vector<std::string> afterRemoval(const std::vector<const char*>& names)
{
    ItModule module;
    for (const char* name : names)
        module.samples.push_back(name ? namedSample(name) : nullptr);
    removeGeneratedSamples(module);
    std::vector<std::string> left;
    for (const auto& sample : module.samples)
        left.push_back(sample ? sample->name : "");
    return left;
}

} // namespace

TEST(ItModel, RemoveGeneratedSamples)
{
    const struct {
        std::vector<const char*> names;
        std::vector<std::string> left;
    } cases[] = {
        {{"%%GEN%%"}, {}},
        {{"bass %%GEN%% 2"}, {}},
        {{"%%GEN%"}, {"%%GEN%"}},
        {{"%%%GEN%%"}, {}}, // a marker right behind a '%' counts too
        {{"kick", "%%GEN%%", "%%GEN%%"}, {"kick"}},
        {{"%%GEN%%", "%%GEN%%", "snare"}, {"", "", "snare"}},
        {{"%%GEN%%", nullptr, "%%GEN%%"}, {}},
        {{"lead", nullptr, "%%GEN%%"}, {"lead"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(afterRemoval(c.names), c.left) << testing::PrintToString(c.left);
}

TEST(ItModel, MarkerAtTheEndOfAFullName)
{
    ItModule module;
    auto sample = std::make_unique<ItSample>();
    std::memcpy(sample->name, "xxxxxxxxxxxxxxxxxxx%%GEN%%", 26); // 26 bytes, marker in the last seven
    module.samples.push_back(std::move(sample));
    removeGeneratedSamples(module);
    EXPECT_TRUE(module.samples.empty());
}

TEST(ItModel, NewRecordsHoldTheirDefaults)
{
    const ItPattern pattern;
    EXPECT_EQ(pattern.rows, 64);
    EXPECT_EQ(pattern.dataLength, 64);
    EXPECT_EQ(pattern.data, std::vector<uint8_t>(64, 0)); // 64 empty rows

    const ItInstrument instrument;
    EXPECT_EQ(instrument.keyboard[37].note, 37);
    EXPECT_EQ(instrument.keyboard[37].sample, 0);
    EXPECT_EQ(instrument.volumeEnvelope.nodes[1].value, 32);
    EXPECT_EQ(instrument.volumeEnvelope.nodes[1].tick, 4);
    EXPECT_EQ(instrument.defaultPan, 160);

    const ItSample sample;
    EXPECT_FALSE(sample.hasData());
    EXPECT_EQ(sample.frame(0), 0);

    ItModule module;
    module.instruments.push_back(std::make_unique<ItInstrument>());
    clearInstruments(module);
    EXPECT_TRUE(module.instruments.empty());
}
