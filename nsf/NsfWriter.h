#pragma once
// NSF writer: header, driver image, module table, DPCM samples, then the
// module info, instrument and pattern records of every song packed into the
// 4 KB banks through which the driver reads them.

#include <array>
#include <cstdint>
#include <string>

#include "convert/SongSet.h"

class BinaryFile;

enum class NsfFormat {
    Nsf,  // NSF version 1: a 128-byte header, then the data
    Nsfe, // NSFe: chunks with each track's title, length and fade around the same data
};

struct ExportOptions {
    NsfFormat format = NsfFormat::Nsf;
    int32_t fadeMilliseconds = 8000; // NSFe: the fade of every track that loops
};

// Writes the set as one NSF (or NSFe) file at path, filling in the placement
// of every record. The file is written beside path under a temporary name
// and renamed over path once complete. True when the file was written
// completely; false (with a message on standard error, and no file left
// behind) otherwise.
bool exportNsf(SongSet& set, const std::string& path, const ExportOptions& options = {});

// What the NSF header and the NSFe INFO and BANK chunks both hold, with the
// driver image's addresses: the banks mapped from $8000 on, and the OR of
// the songs' expansion chips.
inline constexpr std::array<uint8_t, 8> kInitialBanks{0, 1, 2, 3, 4, 5, 6, 7};
uint8_t expansionChipsOf(const SongSet& set);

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
