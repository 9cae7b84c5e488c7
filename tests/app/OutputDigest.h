#pragma once
// Digests of the files quavin writes, for the byte-identity test: FNV-1a
// over the bytes, as 16 hex digits. An NSF's digest leaves out the driver
// image, so that work on the driver's code alone does not change it; the
// header and every byte of song data behind the image count.

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "driver/DriverImage.h"

namespace digest {

inline uint64_t fnv1a(std::span<const uint8_t> bytes, uint64_t hash = 0xCBF29CE484222325ull)
{
    for (uint8_t b : bytes) {
        hash ^= b;
        hash *= 0x100000001B3ull;
    }
    return hash;
}

inline std::string hex(uint64_t value)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

inline constexpr size_t kNsfHeaderSize = 128;

inline std::string ofNsf(const std::vector<uint8_t>& nsf)
{
    const std::span<const uint8_t> all(nsf);
    if (nsf.size() < kNsfHeaderSize + kDriverImageSize)
        return "short-" + hex(fnv1a(all));
    return hex(fnv1a(all.subspan(kNsfHeaderSize + kDriverImageSize), fnv1a(all.first(kNsfHeaderSize))));
}

inline std::string ofPack(const std::vector<uint8_t>& it) { return hex(fnv1a(it)); }

} // namespace digest
