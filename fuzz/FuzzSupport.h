#pragma once
// What the fuzz targets share: reading an input as a module, and the NSF of
// a converted set as bytes.

#include <memory>
#include <string>
#include <vector>

#include "convert/SongSet.h"
#include "fuzz/FuzzTargets.h"
#include "module/ItModule.h"

namespace fuzz {

// The input read as an IT file (quiet; the damage warning still goes to
// standard error). nullptr when it does not begin like one.
std::unique_ptr<ItModule> readInput(Input bytes);

// A file of this process for the target's output, in TMPDIR or /tmp.
std::string scratchFile(const char* extension);

// The module converted and written as an NSF; empty when the writer refused
// the set (it then printed why). Checks the file's bank layout.
std::vector<uint8_t> convertToNsf(std::unique_ptr<ItModule> module);

} // namespace fuzz
