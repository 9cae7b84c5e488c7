#include "nsf/Records.h"

#include <algorithm>
#include <array>

#include "driver/Channels.h"
#include "driver/DriverImage.h"
#include "io/BinaryFile.h"

namespace {

uint8_t mapVolume(uint8_t d)
{
    if (d >= 16)
        return envelopeblock::kVolumeUnchanged;
    const unsigned v = 15u - d;
    return static_cast<uint8_t>((((v & 1) << 3) | ((v & 2) << 1) | ((v & 4) >> 1) | ((v & 8) >> 3)) << 4);
}

uint8_t mapNode(uint8_t d, const EnvelopeMapping& mapping)
{
    switch (mapping.kind) {
    case EnvelopeMapping::Volume: return mapVolume(d);
    case EnvelopeMapping::Pitch: return d;
    case EnvelopeMapping::Duty: return channels::dutyByte(mapping.type, d, mapping.dpcmLoop);
    }
    return d;
}

// One address table: the low bytes, the high bytes, the banks.
void writeAddressTable(const std::vector<RecordAddress>& addresses, BinaryFile& file)
{
    for (const RecordAddress& a : addresses)
        file.writeByte(a.low);
    for (const RecordAddress& a : addresses)
        file.writeByte(a.high);
    for (const RecordAddress& a : addresses)
        file.writeByte(a.bank);
}

} // namespace

void writeEnvelope(const std::vector<uint8_t>& bytes, const EnvelopeMapping& mapping, BinaryFile& file)
{
    file.writeByte(static_cast<uint8_t>((bytes.size() + 1) & 0xFF));
    bool raw = false;
    for (uint8_t d : bytes) {
        if (d >= envelopeblock::kLoop) {
            file.writeByte(d);
            raw = true;
        } else if (raw) {
            file.writeByte(d);
            raw = false;
        } else {
            file.writeByte(mapNode(d, mapping));
        }
    }
}

namespace {

// The envelope blocks an instrument's record holds, in record order.
struct RecordEnvelope {
    uint8_t flag;
    const std::vector<uint8_t>& bytes;
    EnvelopeMapping mapping;
};

std::array<RecordEnvelope, 3> recordEnvelopes(const DriverInstrument& instrument, bool dpcmLoop = false)
{
    using namespace envelopeblock;
    return {{{kVolumeFlag, instrument.volumeBytes, {EnvelopeMapping::Volume}},
             {kPitchFlag, instrument.pitchBytes, {EnvelopeMapping::Pitch}},
             {kDutyFlag, instrument.dutyBytes, {EnvelopeMapping::Duty, instrument.type, dpcmLoop}}}};
}

} // namespace

int instrumentSize(const DriverInstrument& instrument)
{
    int size = instrumentrecord::kEnvelopes;
    for (const RecordEnvelope& e : recordEnvelopes(instrument))
        if (instrument.envelopeFlags & e.flag)
            size += static_cast<int>(e.bytes.size()) + 1;
    if (instrument.type == kTypeFds)
        size += instrumentrecord::kFdsWaveSize;
    return size;
}

int32_t writeInstrument(const DriverInstrument& instrument, const DpcmSample* sample, int32_t samplePosition,
                        BinaryFile& file)
{
    using namespace instrumentrecord;
    const int32_t position = file.tell();
    std::array<uint8_t, kEnvelopes> record{};
    record[kType] = instrument.type;
    record[kVolume] = instrument.defaultVolume;
    record[kPitchOffset] = static_cast<uint8_t>(instrument.pitchOffset & 0xFF);
    record[kPitchOffset + 1] = static_cast<uint8_t>(static_cast<uint16_t>(instrument.pitchOffset) >> 8);
    record[kModDelay] = instrument.modDelay;
    record[kModSweep] = instrument.modSweep;
    record[kModDepth] = instrument.modDepth;
    record[kModRate] = instrument.modRate;
    record[kEnvelopeFlags] = instrument.envelopeFlags;
    uint8_t* typeBlock = record.data() + kTypeBlock;
    if (instrument.type == kTypeNoise) {
        typeBlock[kNoiseMode] = instrument.shortNoise ? kNoiseShort : 0;
    } else if (sample) {
        typeBlock[kDpcmBank] = static_cast<uint8_t>(samplePosition / kBankSize);
        typeBlock[kDpcmAddress] = dpcm::addressRegister(static_cast<uint16_t>(samplePosition & (kBankSize - 1)));
        typeBlock[kDpcmLength] = static_cast<uint8_t>((sample->bytes.size() / dpcm::kLengthUnit) & 0xFF);
        typeBlock[kDpcmLoop] = sample->loop ? kDpcmLoopFlag : 0;
    } else if (instrument.type == kTypeVrc7Custom) {
        std::copy(instrument.fmPatch.begin(), instrument.fmPatch.end(), typeBlock + kFmPatch);
    }
    // Each block's address, and the address behind the blocks (the FDS wave's).
    const std::array<RecordEnvelope, 3> envelopes = recordEnvelopes(instrument, sample && sample->loop);
    int32_t block = position + kEnvelopes;
    for (size_t e = 0; e < envelopes.size(); ++e) {
        if (!(instrument.envelopeFlags & envelopes[e].flag))
            continue;
        const RecordAddress address = recordAddress(block, kInstrumentWindow);
        record[kEnvelopeAddresses + e] = address.low;
        record[kEnvelopeAddresses + envelopes.size() + e] = address.high;
        block += static_cast<int32_t>(envelopes[e].bytes.size()) + 1;
    }
    const RecordAddress wave = recordAddress(block, kInstrumentWindow);
    record[kWaveAddress] = wave.low;
    record[kWaveAddress + 1] = wave.high;
    file.writeBlock(record.data(), record.size());

    for (const RecordEnvelope& e : envelopes)
        if (instrument.envelopeFlags & e.flag)
            writeEnvelope(e.bytes, e.mapping, file);
    if (instrument.type == kTypeFds)
        file.writeBlock(instrument.fdsWave.data(), instrument.fdsWave.size());
    return position;
}

int moduleInfoSize(const ConvertedSong& song)
{
    return moduleinfo::size(song.patterns.size(), song.instruments.size(), song.orderCount, song.usesVolumes);
}

int32_t writeModuleInfo(const ConvertedSong& song, BinaryFile& file)
{
    using namespace moduleinfo;
    const int32_t position = file.tell();
    std::array<uint8_t, kOrders> head{};
    head[kTempo] = song.initialTempo;
    head[kGlobalVolume] = song.globalVolume;
    head[kSpeed] = song.initialSpeed;
    head[kPatternCount] = static_cast<uint8_t>(song.patterns.size());
    head[kInstrumentCount] = static_cast<uint8_t>(song.instruments.size());
    head[kOrderCount] = song.orderCount;
    head[kChannelCount] = song.channelCount;
    head[kExpansionChips] = song.expansionChips;
    head[kStopsAtEnd] = song.stopsAtEnd ? 1 : 0;
    head[kVolumes] = song.usesVolumes ? kVolumesUsed : 0;
    for (size_t k = 0; k < kN106WaveSize; ++k) {
        const int low = song.n106Wave[2 * k] & 15, high = song.n106Wave[2 * k + 1] & 15;
        head[kN106Wave + k] = static_cast<uint8_t>(low | high << 4);
    }
    std::copy(song.channelMap.begin(), song.channelMap.end(), head.begin() + kChannelMap);
    file.writeBlock(head.data(), head.size());
    file.writeBlock(song.orders.data(), song.orderCount);
    file.skip(static_cast<int32_t>((song.patterns.size() + song.instruments.size()) * kTablesPerEntry));
    if (song.usesVolumes)
        file.writeBlock(song.channelVolume.data(), song.channelVolume.size());
    return position;
}

int32_t writePattern(const DriverPattern& pattern, BinaryFile& file)
{
    const int32_t position = file.tell();
    file.writeByte(pattern.rows);
    file.writeBlock(pattern.stream.data(), pattern.stream.size());
    return position;
}

int32_t writeDpcmSample(const DpcmSample& sample, BinaryFile& file)
{
    const int32_t misalignment = file.tell() % dpcm::kAlignment;
    if (misalignment != 0)
        file.skip(dpcm::kAlignment - misalignment);
    const int32_t position = file.tell();
    file.writeBlock(sample.bytes.data(), sample.bytes.size());
    return position;
}

void writeAddressTables(const ConvertedSong& song, const SongPlacement& placement, BinaryFile& file)
{
    file.seek(placement.info + moduleinfo::kOrders + song.orderCount);
    // A pattern without rows in its stream plays the image's empty pattern,
    // so that the driver never reads the bytes behind its record as rows.
    std::vector<RecordAddress> patterns;
    for (size_t i = 0; i < song.patterns.size(); ++i) {
        const int32_t position = song.patterns[i].stream.empty() ? kDriverEmptyPatternPosition : placement.patterns[i];
        patterns.push_back(recordAddress(position, kPatternWindow));
    }
    std::vector<RecordAddress> instruments;
    for (int32_t position : placement.instruments)
        instruments.push_back(recordAddress(position, kInstrumentWindow));
    writeAddressTable(patterns, file);
    writeAddressTable(instruments, file);
}
