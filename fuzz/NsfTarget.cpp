#include "fuzz/FuzzSupport.h"

namespace fuzz {

void nsfExport(Input bytes)
{
    if (auto module = readInput(bytes))
        convertToNsf(std::move(module));
}

} // namespace fuzz
