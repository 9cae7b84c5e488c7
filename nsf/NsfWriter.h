#pragma once
// NSF writer: header, driver image, module table, DPCM samples, then the
// module info, instrument and pattern records of every song packed into the
// 4 KB banks through which the driver reads them.

#include <array>
#include <string>

#include "convert/SongSet.h"

class BinaryFile;

// Writes the set as one NSF file at path (through writeFileSafely), filling
// in the placement of every record. True when the file was written
// completely; false (with a message on standard error, and path as it was)
// otherwise.
bool exportNsf(SongSet& set, const std::string& path);

// The NSF into a stream open for writing at its start: header, image, data,
// then zero banks up to every bank the driver can map. False (with a message)
// when the set does not fit the NSF's one-byte counts, its 256 banks or the
// bank packing.
bool writeNsf(SongSet& set, BinaryFile& file);

// Each stores the record's bank and in-bank offset from the file position
// and writes the record there. DPCM samples start on a 64-byte boundary.
void writeDpcmSample(DpcmSample& sample, BinaryFile& file);
void writeModuleInfo(ConvertedSong& song, BinaryFile& file);
void writePattern(DriverPattern& pattern, BinaryFile& file);

// Size of the song's module info record in bytes.
int moduleInfoSize(const ConvertedSong& song);

// Fills in the pattern and instrument address tables of a song whose
// records are all placed. A pattern with an empty stream is pointed at the
// empty pattern inside the driver image.
void writeAddressTables(const ConvertedSong& song, BinaryFile& file);

// The name stamped into the driver image, chosen from the pattern bytes.
const char* pickAnimal(const SongSet& set);

inline constexpr int kAnimalCount = 165;
extern const std::array<const char*, kAnimalCount> kAnimalNames;
