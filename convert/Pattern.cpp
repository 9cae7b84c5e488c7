#include "convert/SongSet.h"

#include <algorithm>

namespace {

// Reads the packed data; bytes past its end read as 0 (row ends).
struct PackedReader {
    const ItPattern& pattern;
    size_t position = 0;

    uint8_t next()
    {
        const size_t end = std::min<size_t>(pattern.dataLength, pattern.data.size());
        return position < end ? pattern.data[position++] : 0;
    }
};

} // namespace

DriverPattern convertPattern(const ItPattern& pattern, int channelCount)
{
    DriverPattern result;
    result.rows = static_cast<uint8_t>(pattern.rows & 0xFF);
    using patternrecord::kChannelsPerGroup;
    const int groups = patternrecord::groupCount(channelCount);
    const bool twoGroups = groups == 2;
    int highest = 0;

    if (pattern.dataLength == 0) {
        result.stream.assign(static_cast<size_t>(result.rows) * groups, 0);
    } else {
        std::array<uint8_t, 64> blockMask{};
        std::array<uint8_t, 2> rowMask{};
        std::array<std::vector<uint8_t>, 2> blocks;
        PackedReader reader{pattern};
        for (int row = 0; row < result.rows;) {
            const uint8_t c = reader.next();
            if (c == 0) {
                result.stream.push_back(rowMask[0]);
                result.stream.insert(result.stream.end(), blocks[0].begin(), blocks[0].end());
                if (twoGroups) {
                    result.stream.push_back(rowMask[1]);
                    result.stream.insert(result.stream.end(), blocks[1].begin(), blocks[1].end());
                }
                rowMask = {};
                blocks[0].clear();
                blocks[1].clear();
                ++row;
                continue;
            }
            const int channel = (c - 1) & 63;
            // Channels past the driver's have no group: their bytes are read and dropped.
            std::vector<uint8_t>* group = channel < kMaxChannels ? &blocks[channel / kChannelsPerGroup] : nullptr;
            highest = std::max(highest, channel + 1);
            if (channel < kMaxChannels)
                rowMask[channel / kChannelsPerGroup] |= static_cast<uint8_t>(1 << (channel % kChannelsPerGroup));
            if (c & 0x80) {
                const uint8_t v = reader.next();
                // The driver's high nibble: every value the cell uses, given or repeated.
                blockMask[channel] = static_cast<uint8_t>(v | (v << patternrecord::kEventShift));
            }
            const uint8_t m = blockMask[channel];
            auto keep = [group](uint8_t byte) {
                if (group)
                    group->push_back(byte);
            };
            keep(m);
            if (m & 0x01)
                keep(reader.next());
            if (m & 0x02)
                keep(static_cast<uint8_t>(reader.next() - 1));
            if (m & 0x04)
                keep(reader.next());
            if (m & 0x08) {
                keep(reader.next());
                keep(reader.next());
            }
        }
    }

    result.channelsUsed = static_cast<uint8_t>(std::min(highest, channelCount));
    return result;
}
