#include <cmath>

#include "convert/Tuning.h"
#include "fuzz/FuzzSupport.h"
#include "io/Console.h"
#include "mml/Mml.h"

namespace fuzz {

namespace {

// A module with an 8-bit, an empty and a 16-bit sample for the sample and
// n106 commands to refer to.
const ItModule& moduleWithSamples()
{
    static const ItModule module = [] {
        ItModule m;
        auto sample = std::make_unique<ItSample>();
        sample->data.assign(40, 0);
        for (size_t i = 0; i < sample->data.size(); ++i)
            sample->data[i] = static_cast<int16_t>(static_cast<int>(i * 7) % 256 - 128);
        sample->length = 40;
        m.samples.push_back(std::move(sample));
        m.samples.emplace_back();
        auto wide = std::make_unique<ItSample>();
        wide->is16Bit = true;
        wide->data.assign(200, -20000);
        wide->length = 200;
        m.samples.push_back(std::move(wide));
        return m;
    }();
    return module;
}

void checkEnvelope(const MmlEnvelope& envelope, int lowest, int highest, const char* what)
{
    const auto count = static_cast<int32_t>(envelope.nodes.size());
    for (const int32_t mark : {envelope.loopStart, envelope.loopEnd, envelope.releasePoint})
        check(mark >= -1 && mark <= count, std::string(what) + " envelope mark outside its nodes");
    for (const uint8_t node : envelope.nodes)
        check(node >= lowest && node <= highest, std::string(what) + " envelope node " + std::to_string(node));
}

} // namespace

void definitionParser(Input message)
{
    ItModule module;
    module.samples.reserve(3);
    for (const auto& sample : moduleWithSamples().samples)
        module.samples.push_back(sample ? std::make_unique<ItSample>(*sample) : nullptr);
    module.message = std::string(message.begin(), message.end());
    module.messageLength = static_cast<int32_t>(message.size());

    MessageLog log(false);
    const MmlData data = parseMml(songMessage(module), moduleSamples(module), log);
    check(data.channelCount >= 0 && data.channelCount <= 16, "channel count");
    for (const uint8_t channel : data.channelMap)
        check(channel < kChannelCodeCount, "channel code");
    for (const uint8_t level : data.n106Wave)
        check(level < 16, "N106 wave level");
    for (const MmlInstrument& instrument : data.instruments) {
        check(instrument.type < kInstrumentTypeCount, "instrument type");
        check(std::isfinite(instrument.detune) && std::fabs(instrument.detune) <= 128.0, "detune");
        check(std::isfinite(instrument.sampleRate) && instrument.sampleRate > 0, "sample rate");
        check(instrument.modDepth <= 15 && instrument.modRate <= 64, "vibrato");
        check(instrument.sampleIndex >= 0 && static_cast<size_t>(instrument.sampleIndex) < 3, "sample number");
        checkEnvelope(instrument.volumeEnvelope, 0, 16, "volume");
        checkEnvelope(instrument.pitchEnvelope, 0, 255, "pitch");
        checkEnvelope(instrument.dutyEnvelope, 0, 255, "duty");
        computePitchOffset(instrument);
    }
}

} // namespace fuzz
