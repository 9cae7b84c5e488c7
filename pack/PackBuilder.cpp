#include "pack/PackBuilder.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <unistd.h>

#include "convert/Dpcm.h"
#include "io/Console.h"
#include "mml/Mml.h"
#include "module/ItReader.h"
#include "module/ItWriter.h"
#include "pack/Generator.h"

namespace {

// The module's sample at index, or nullptr when the slot is missing or
// holds no data.
const ItSample* sourceSample(const ItModule& module, int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= module.samples.size())
        return nullptr;
    const ItSample* sample = module.samples[static_cast<size_t>(index)].get();
    return sample != nullptr && sample->length > 0 && sample->hasData() ? sample : nullptr;
}

// Fills the generator's DPCM stream or FDS wave from the definition's source
// sample. False when the definition needs a source that is missing or empty.
bool loadSourceSample(Packify::Generator& generator, const ItModule& module, const MmlInstrument& definition)
{
    if (definition.type != kTypeDpcm && definition.type != kTypeFds)
        return true;
    const ItSample* sample = sourceSample(module, definition.sampleIndex);
    if (sample == nullptr)
        return false;
    if (definition.type == kTypeFds)
        makeFdsWave(generator.fdsWave, *sample);
    else
        encodeDpcm(*sample, generator.dpcmData);
    return true;
}

// The definition reduced to one silent sample: volume held at 0, no pitch or
// duty changes, no vibrato.
MmlInstrument silenced(const MmlInstrument& definition)
{
    MmlInstrument copy = definition;
    setSingleNodeEnvelope(copy.volumeEnvelope, 0);
    copy.pitchEnvelope = MmlEnvelope();
    copy.dutyEnvelope = MmlEnvelope();
    copy.modDepth = 0;
    return copy;
}

const char* sampleCountRemark(size_t count)
{
    if (count >= 150)
        return ":D";
    if (count >= 50)
        return ":O";
    return "";
}

// Writes the module to a temporary file in the target's directory and moves
// it over the target once complete; a failed write leaves the target as it
// was. Reports failures on standard error.
bool writeModuleSafely(const ItModule& module, const std::string& path)
{
    const std::string temporary = path + ".quavin-" + std::to_string(getpid()) + ".tmp";
    std::string reason;
    if (!writeModule(module, temporary, &reason)) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        reportError("cannot write '%s': %s", path.c_str(), reason.c_str());
        return false;
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        reportError("cannot write '%s': %s", path.c_str(), error.message().c_str());
        return false;
    }
    return true;
}

} // namespace

bool buildPack(const std::string& inputPath, const std::string& outputPath)
{
    progress("creating pack!\n");

    auto module = std::make_unique<ItModule>();
    const ReadResult read = readModule(*module, inputPath);
    if (read.status == ReadStatus::CannotOpen) {
        reportError("cannot open '%s': %s", inputPath.c_str(), read.reason.c_str());
        return false;
    }
    if (read.status == ReadStatus::NotItModule) {
        reportError("'%s' is not an IT module", inputPath.c_str());
        return false;
    }

    clearInstruments(*module);
    removeGeneratedSamples(*module);
    module->useInstruments = true;

    MessageLog log;
    log.setSource(inputPath);
    const MmlData definitions = parseMml(songMessage(*module), moduleSamples(*module), log);
    if (log.errorCount() > 0) {
        log.reportErrorCount("pack");
        return false;
    }

    Packify::Generator generator;
    generator.n106Wave = definitions.n106Wave;
    bool full = false;
    for (const MmlInstrument& definition : definitions.instruments) {
        progress("generating instrument... \"%s\"\n", definition.name.c_str());
        generator.load(definition);

        auto instrument = std::make_unique<ItInstrument>();
        std::strncpy(instrument->name, definition.name.c_str(), 26);
        instrument->name[26] = '\0';
        instrument->fadeOut = 128;

        const bool sourced = loadSourceSample(generator, *module, definition);
        ItInstrument& target = *instrument;
        module->instruments.push_back(std::move(instrument));
        if (!sourced) {
            reportError("warning: instrument \"%s\": sample %d is missing or empty; it will be silent",
                        definition.name.c_str(), definition.sampleIndex + 1);
            generator.load(silenced(definition));
        }
        if (!full && !generator.generate(*module, target)) {
            full = true;
            reportError("warning: instrument \"%s\": sample numbers are full at %d; no more samples are added",
                        definition.name.c_str(), Packify::Generator::kMaxSampleNumber);
        }
    }

    progress("total instruments: %i\n", static_cast<int>(module->instruments.size()));
    progress("total samples... %i %s\n", static_cast<int>(module->samples.size()),
             sampleCountRemark(module->samples.size()));
    progress("saving pack.\n");
    if (!writeModuleSafely(*module, outputPath))
        return false;
    progress("operation complete!\n");
    return true;
}
