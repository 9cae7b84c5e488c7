#include "mml/MmlData.h"

std::array<uint8_t, 128> defaultN106Wave()
{
    std::array<uint8_t, 128> wave{};
    size_t i = 0;
    auto put = [&](int value, int count) {
        for (int k = 0; k < count; ++k)
            wave[i++] = static_cast<uint8_t>(value);
    };
    put(0, 15);
    put(15, 9);
    for (int v = 7; v >= 0; --v)
        put(v, 1);
    for (int v = 0; v <= 15; ++v)
        put(v, 1);
    put(15, 8);
    put(0, 8);
    return wave;
}
