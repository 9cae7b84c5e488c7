#pragma once
// NSF writer: header, driver image, module table, DPCM samples, then the
// module info, instrument and pattern records of every song packed into the
// 4 KB banks through which the driver reads them.

#include <array>
#include <optional>
#include <string>

#include "convert/SongSet.h"
#include "nsf/Records.h"

class BinaryFile;

// Writes the set as one NSF file at path (through writeFileSafely). Where
// every record went when the file was written completely; nothing (with a
// message on standard error, and path as it was) otherwise.
std::optional<SetPlacement> exportNsf(const SongSet& set, const std::string& path);

// The NSF into a stream open for writing at its start: header, image, data,
// then zero banks up to every bank the driver can map. Nothing (with a
// message) when the set does not fit the NSF's one-byte counts, its 256 banks
// or the bank packing.
std::optional<SetPlacement> writeNsf(const SongSet& set, BinaryFile& file);

// The name stamped into the driver image, chosen from the pattern bytes.
const char* pickAnimal(const SongSet& set);

inline constexpr int kAnimalCount = 165;
extern const std::array<const char*, kAnimalCount> kAnimalNames;
