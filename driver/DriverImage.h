#pragma once
// The 6502 playback driver, assembled and linked at build time. The NSF
// player loads it at $8000; the module table follows it directly.

#include <cstddef>
#include <cstdint>

#include "driver/DriverLayout.h"

inline constexpr size_t kDriverImageSize = driverimage::kSize;
extern const uint8_t kDriverImage[kDriverImageSize];

// Image offset of an empty 64-row pattern record inside the image (one byte
// 64 followed by 128 zero bytes, enough for either row format). Address
// tables of patterns without rows may point here: bank = position / 4096,
// offset = position & 4095, read through the $C000 window like any pattern.
extern const int32_t kDriverEmptyPatternPosition;
