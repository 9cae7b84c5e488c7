#include "convert/Dpcm.h"

#include <algorithm>

int sixBitLevel(int value, bool is16Bit)
{
    int level = is16Bit ? (value + 33280) >> 10 : (value + 130) >> 2;
    return std::clamp(level, 0, 63);
}

void encodeDpcm(const ItSample& sample, DpcmSample& out)
{
    // Only frames the sample holds count, and no more than the 2A03 plays.
    const size_t length = std::min({static_cast<size_t>(std::max<int32_t>(sample.length, 0)), sample.data.size(),
                                    kDpcmMaxFrames});
    const size_t byteCount = (length + 15) / 16 * 2 + 1;
    out.bytes.assign(byteCount, 0);
    out.loop = sample.loop;

    int counter = 32;
    for (size_t k = 0; k < byteCount; ++k) {
        uint8_t bits = 0;
        for (size_t j = 0; j < 8; ++j) {
            const size_t f = k * 8 + j;
            const int target = f < length ? sixBitLevel(sample.data[f], sample.is16Bit) : 32;
            if (counter <= target) {
                bits |= static_cast<uint8_t>(1 << j);
                counter = std::min(counter + 1, 63);
            } else {
                counter = std::max(counter - 1, 0);
            }
        }
        out.bytes[k] = bits;
    }
}

void makeFdsWave(std::array<uint8_t, 64>& wave, const ItSample& sample)
{
    wave.fill(32);
    if (sample.length <= 0)
        return;
    for (int32_t i = 0; i < 64; ++i)
        wave[i] = i < sample.length ? static_cast<uint8_t>(sixBitLevel(sample.frame(i), sample.is16Bit)) : 0;
}
