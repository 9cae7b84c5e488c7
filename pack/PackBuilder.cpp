#include "pack/PackBuilder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "convert/Dpcm.h"
#include "io/Console.h"
#include "io/SafeWrite.h"
#include "mml/Mml.h"
#include "convert/PatternCells.h"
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

// The keys each instrument plays in the song, by IT instrument number - 1:
// the patterns in the order list's order, a note without an instrument
// playing the channel's last one.
std::vector<std::vector<int32_t>> playedKeys(const ItModule& module, size_t instrumentCount)
{
    std::vector<std::vector<int32_t>> keys(instrumentCount);
    std::array<int32_t, kItChannels> instrumentOf{};
    for (size_t o = 0; o < module.orderCount && o < module.orders.size(); ++o) {
        const auto index = static_cast<size_t>(module.orders[o]);
        if (module.orders[o] < 0 || index >= module.patterns.size() || !module.patterns[index])
            continue;
        for (const ItRow& row : unpackPattern(*module.patterns[index])) {
            for (size_t channel = 0; channel < row.size(); ++channel) {
                const ItCell& cell = row[channel];
                int32_t& instrument = instrumentOf[channel];
                if (cell.instrument > 0)
                    instrument = cell.instrument;
                const bool played = cell.note >= 0 && cell.note < 120;
                if (!played || instrument < 1 || static_cast<size_t>(instrument) > instrumentCount)
                    continue;
                std::vector<int32_t>& list = keys[static_cast<size_t>(instrument - 1)];
                if (std::find(list.begin(), list.end(), cell.note) == list.end())
                    list.push_back(cell.note);
            }
        }
    }
    return keys;
}

// A note-off ends a note without a volume envelope at once in the driver:
// the IT instrument's own volume envelope holds full level until the
// note-off and falls to nothing on the next tick (and a note fade, which
// the driver takes as a note-off, fades it at IT's fastest, in four ticks). Notes with a
// volume envelope play their release from the samples, without a fade-out.
void endNotesAsTheDriver(ItInstrument& instrument, const MmlInstrument& definition)
{
    instrument.fadeOut = 0;
    if (definition.volumeEnvelope.defined)
        return;
    instrument.fadeOut = 256;
    ItEnvelope& envelope = instrument.volumeEnvelope;
    envelope.enabled = true;
    envelope.sustainLoop = true;
    envelope.sustainStart = envelope.sustainEnd = 0;
    envelope.nodeCount = 2;
    envelope.nodes[0] = {64, 0};
    envelope.nodes[1] = {0, 1};
}

const char* sampleCountRemark(size_t count)
{
    if (count >= 150)
        return ":D";
    if (count >= 50)
        return ":O";
    return "";
}

} // namespace

void packModule(ItModule& module, MessageLog& log)
{
    clearInstruments(module);
    removeGeneratedSamples(module);
    module.useInstruments = true;

    const MmlData definitions = parseMml(songMessage(module), moduleSamples(module), log);

    std::vector<std::vector<int32_t>> keys = playedKeys(module, definitions.instruments.size());
    size_t needed = module.samples.size();
    size_t octavesOnly = needed;
    for (size_t n = 0; n < definitions.instruments.size(); ++n) {
        needed += Packify::noteTable(definitions.instruments[n], keys[n]).size();
        octavesOnly += Packify::noteTable(definitions.instruments[n]).size();
    }
    if (needed > static_cast<size_t>(Packify::Generator::kMaxSampleNumber) && octavesOnly < needed) {
        reportMessage(Message::PackKeysAsOctaves, needed);
        for (std::vector<int32_t>& list : keys)
            list.clear();
    }
    Packify::Generator generator;
    generator.n106Wave = definitions.n106Wave;
    bool full = false;
    for (size_t n = 0; n < definitions.instruments.size(); ++n) {
        const MmlInstrument& definition = definitions.instruments[n];
        progress("generating instrument... \"%s\"\n", definition.name.c_str());
        generator.load(definition);

        auto instrument = std::make_unique<ItInstrument>();
        std::strncpy(instrument->name, definition.name.c_str(), 26);
        instrument->name[26] = '\0';
        endNotesAsTheDriver(*instrument, definition);

        const bool sourced = loadSourceSample(generator, module, definition);
        ItInstrument& target = *instrument;
        module.instruments.push_back(std::move(instrument));
        if (!sourced) {
            reportMessage(Message::PackSampleMissing, definition.name.c_str(), definition.sampleIndex + 1);
            generator.load(silenced(definition));
        }
        if (!full && !generator.generate(module, target, keys[n])) {
            full = true;
            reportMessage(Message::PackSampleNumbersFull, definition.name.c_str(), Packify::Generator::kMaxSampleNumber);
        }
    }
}

bool buildPack(const std::string& inputPath, const std::string& outputPath)
{
    progress("creating pack!\n");

    auto module = std::make_unique<ItModule>();
    const ReadResult read = readModule(*module, inputPath);
    if (read.status == ReadStatus::CannotOpen) {
        reportMessage(Message::CannotOpen, inputPath.c_str(), read.reason.c_str());
        return false;
    }
    if (read.status == ReadStatus::NotItModule) {
        reportMessage(Message::NotItModule, inputPath.c_str());
        return false;
    }

    MessageLog log;
    log.setSource(inputPath);
    packModule(*module, log);
    if (log.errorCount() > 0) {
        log.reportErrorCount("pack");
        return false;
    }
    progress("total instruments: %i\n", static_cast<int>(module->instruments.size()));
    progress("total samples... %i %s\n", static_cast<int>(module->samples.size()),
             sampleCountRemark(module->samples.size()));
    progress("saving pack.\n");
    std::string failure;
    if (!writeFileSafely(outputPath, [&module](BinaryFile& file) { writeModule(*module, file); return true; },
                         failure)) {
        reportMessage(Message::CannotWrite, outputPath.c_str(), failure.c_str());
        return false;
    }
    progress("operation complete!\n");
    return true;
}
