#include <cstdio>
#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "io/Console.h"
#include "module/ItReader.h"
#include "module/ItWriter.h"
#include "pack/Generator.h"
#include "pack/PackBuilder.h"

namespace fuzz {

namespace {

// The generator's bound: a held part and a release part, each at most
// kMaxPartSeconds (and the frame that reaches it) at the highest render rate.
constexpr double kLongestSample =
    2 * (Packify::Generator::kMaxPartSeconds + 1.0 / 60) * Packify::Generator::kMaxRenderRate;

} // namespace

void packGeneration(Input bytes)
{
    const auto module = readInput(bytes);
    if (!module)
        return;
    MessageLog log(false); // definitions with errors are generated all the same
    packModule(*module, log);
    for (const auto& sample : module->samples) {
        if (!sample || !std::strstr(sample->name, "%%GEN%%"))
            continue;
        check(sample->data.size() == static_cast<uint32_t>(sample->length), "sample length beside its data");
        check(sample->length <= kLongestSample, "a sample of " + std::to_string(sample->length) + " frames");
        if (sample->loop)
            check(sample->loopStart >= 0 && sample->loopStart <= sample->loopEnd &&
                      sample->loopEnd <= sample->length,
                  "sample loop outside the sample");
    }
    for (const auto& instrument : module->instruments)
        for (const ItKeyboardEntry& key : instrument->keyboard)
            check(key.sample <= module->samples.size(), "keyboard names sample " + std::to_string(key.sample));

    const std::string path = scratchFile("it");
    std::string reason;
    check(writeModule(*module, path, &reason), "writing the pack: " + reason);
    ItModule reread;
    const ReadStatus status = readModule(reread, path).status;
    std::remove(path.c_str());
    check(status == ReadStatus::Ok, "the pack does not read back");
    check(reread.samples.size() == module->samples.size() && reread.instruments.size() == module->instruments.size(),
          "the pack reads back with other lists");
}

} // namespace fuzz
