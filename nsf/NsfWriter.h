#pragma once
// NSF writer: header, driver image, module table, the driver's tables block,
// DPCM samples, then the module info, instrument and pattern records of every
// song packed into the 4 KB banks through which the driver reads them.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "convert/Song.h"
#include "nsf/NsfHeader.h"
#include "nsf/Records.h"

class BinaryFile;
class MessageLog;

enum class NsfFormat {
    Nsf,  // NSF version 1: a 128-byte header, then the data
    Nsfe, // NSFe: chunks with each track's title, length and fade around the same data
};

struct ExportOptions {
    NsfFormat format = NsfFormat::Nsf;
    int32_t fadeMilliseconds = kDefaultFadeMilliseconds; // NSFe: the fade of every track that loops
};

// Writes the set as one NSF (or NSFe) file at path (through
// writeFileSafely). Where every record went when the file was written
// completely; nothing (with a message to the log, and path as it was)
// otherwise.
std::optional<SetPlacement> exportNsf(const SongSet& set, const std::string& path, MessageLog& log,
                                      const ExportOptions& options = {});

// The NSF into a stream open for writing at its start: header, image, data,
// then zero banks up to every bank the driver can map (NSFe: the chunks
// around the same data). Nothing (with a message) when the set does not fit
// the NSF's one-byte counts, its 256 banks or the bank packing.
std::optional<SetPlacement> writeNsf(const SongSet& set, BinaryFile& file, MessageLog& log,
                                     const ExportOptions& options = {});

// The name stamped into the driver image, chosen from the pattern bytes.
const char* pickAnimal(const SongSet& set);

inline constexpr int kAnimalCount = 165;
extern const std::array<const char*, kAnimalCount> kAnimalNames;
