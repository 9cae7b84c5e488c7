/*
 * Packs the cell blocks of one pattern row after another into the byte stream that forEachBlock
 * reads back. Each block is buffered with its group, because the group's masks go out first and
 * are complete only when endRow runs.
 */
#include "convert/RowStream.h"

RowStreamWriter::RowStreamWriter(int channelCount) : groups_(patternrecord::groupCount(channelCount)) {}

void RowStreamWriter::add(const StreamBlock& block)
{
    using namespace patternrecord;
    if (block.channel < 0 || block.channel >= kMaxChannels)
        return;
    // With eight channels per group, channel 10 gives group 1 and bit 2.
    const int group = block.channel / kChannelsPerGroup;
    const auto bit = static_cast<uint8_t>(1 << (block.channel % kChannelsPerGroup));
    masks_[group] |= bit;
    if (runsLater(block))
        later_[group] |= bit;
    std::vector<uint8_t>& out = blocks_[group];
    out.push_back(block.mask);
    if (block.mask & kNote)
        out.push_back(block.note);
    if (block.mask & kInstrument)
        out.push_back(block.instrument);
    if (block.mask & kVolume)
        out.push_back(block.volume);
    if (block.mask & kCommand) {
        // The flag in the command byte tells the reader that two more bytes follow.
        out.push_back(static_cast<uint8_t>(block.command | (block.command2 ? kSecondCommand : 0)));
        out.push_back(block.parameter);
        if (block.command2) {
            out.push_back(block.command2);
            out.push_back(block.parameter2);
        }
    }
}

void RowStreamWriter::endRow()
{
    for (int g = 0; g < groups_; ++g) {
        stream_.push_back(masks_[g]);
        // The reader takes no later mask after a 0; one written here would be read as the next
        // byte of the row.
        if (masks_[g])
            stream_.push_back(later_[g]);
        stream_.insert(stream_.end(), blocks_[g].begin(), blocks_[g].end());
    }
    masks_[0] = masks_[1] = 0;
    later_[0] = later_[1] = 0;
    blocks_[0].clear();
    blocks_[1].clear();
}
