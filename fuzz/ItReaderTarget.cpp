#include "fuzz/FuzzSupport.h"

namespace fuzz {

void itReader(Input bytes)
{
    const auto module = readInput(bytes);
    if (!module)
        return;
    check(module->orderCount >= 1 && module->orderCount <= module->orders.size(), "order count");
    for (const auto& sample : module->samples)
        if (sample)
            check(sample->data.size() == static_cast<uint32_t>(sample->length), "sample length beside its data");
    for (const auto& pattern : module->patterns)
        if (pattern)
            check(pattern->data.size() == pattern->dataLength, "pattern length beside its data");
    if (module->message)
        check(module->message->size() == static_cast<size_t>(module->messageLength), "message length");
}

} // namespace fuzz
