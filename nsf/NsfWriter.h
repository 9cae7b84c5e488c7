#pragma once
// NSF writer: header, driver image, module table, DPCM samples, then the
// module info, instrument and pattern records of every song packed into the
// 4 KB banks through which the driver reads them.

#include <array>
#include <optional>
#include <string>

#include "convert/SongSet.h"
#include "nsf/Records.h"

// Writes the set as one NSF file at path. The file is written beside path
// under a temporary name and renamed over path once complete. Where every
// record went when the file was written completely; nothing (with a message
// on standard error, and no file left behind) otherwise.
std::optional<SetPlacement> exportNsf(const SongSet& set, const std::string& path);

// The name stamped into the driver image, chosen from the pattern bytes.
const char* pickAnimal(const SongSet& set);

inline constexpr int kAnimalCount = 165;
extern const std::array<const char*, kAnimalCount> kAnimalNames;
