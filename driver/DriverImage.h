#pragma once
// The 6502 playback driver, assembled and linked at build time: the image,
// which the NSF player loads at $8000 and the module table follows directly,
// and the tables block, which the writer places at tablesblock::kPosition.

#include <cstddef>
#include <cstdint>

#include "driver/DriverLayout.h"

inline constexpr size_t kDriverImageSize = driverimage::kSize;
extern const uint8_t kDriverImage[kDriverImageSize];

// The driver's constant tables, kDriverTablesSize bytes (at most
// tablesblock::kSize) to be written at tablesblock::kPosition.
extern const size_t kDriverTablesSize;
extern const uint8_t kDriverTables[];

// Position of an empty 64-row pattern record inside the tables block (one
// byte 64 followed by 128 zero bytes, enough for either row format).
// Address tables of patterns without rows may point here: bank = position /
// 4096, offset = position & 4095, read through the $C000 window like any
// pattern.
extern const int32_t kDriverEmptyPatternPosition;
