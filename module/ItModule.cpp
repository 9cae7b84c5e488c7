#include "module/ItModule.h"

#include <cstring>

ItEnvelope::ItEnvelope()
{
    nodes[0] = {32, 0};
    nodes[1] = {32, 4};
}

ItInstrument::ItInstrument()
{
    for (size_t i = 0; i < keyboard.size(); ++i)
        keyboard[i] = {static_cast<uint8_t>(i), 0};
}

void clearInstruments(ItModule& module)
{
    module.instruments.clear();
}

bool isGeneratedSampleName(const char (&name)[27])
{
    // Every occurrence counts, also one that directly follows a '%'.
    const size_t markerLength = std::strlen(kGeneratedSampleMarker);
    for (size_t start = 0; start + markerLength <= sizeof name; ++start)
        if (std::memcmp(name + start, kGeneratedSampleMarker, markerLength) == 0)
            return true;
    return false;
}

void removeGeneratedSamples(ItModule& module)
{
    for (auto& sample : module.samples)
        if (sample && isGeneratedSampleName(sample->name))
            sample.reset();
    while (!module.samples.empty() && !module.samples.back())
        module.samples.pop_back();
}
