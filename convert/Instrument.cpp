#include "convert/SongSet.h"

#include <algorithm>

#include "io/BinaryFile.h"
#include "io/Console.h"
#include "mml/Mml.h"

namespace {

using namespace envelopeblock;

// Nodes kept of a longer envelope: room for the loop and the end pair.
constexpr size_t kCutNodeCount = kMaxBytes - 4;

// Encodes the first nodeCount nodes of the envelope. Marks that designate no
// node are mended so that every position byte names a node of the block: a
// loop end without a loop start before it loops from the first node, a loop
// end in front of the first node makes no loop, a loop end behind the last
// node loops there, a release mark past the last node holds the last node,
// and an envelope without nodes is one held 0.
void encodeEnvelope(const MmlEnvelope& envelope, size_t nodeCount, std::vector<uint8_t>& out)
{
    out.clear();
    if (nodeCount == 0) {
        out = {0, kJump, 1};
        return;
    }
    const auto count = static_cast<int64_t>(nodeCount);
    const int64_t loopStart = envelope.loopStart;
    const int64_t loopEnd = envelope.loopEnd;
    const int64_t release = envelope.releasePoint >= 0 && envelope.releasePoint < count
        ? envelope.releasePoint
        : count - 1;
    size_t loopPosition = 0;
    size_t releasePosition = 0;
    for (int64_t i = 0; i < count; ++i) {
        if (i == loopStart) {
            loopPosition = out.size();
        } else if (i == loopEnd && i > 0) {
            out.push_back(kLoop);
            out.push_back(static_cast<uint8_t>(loopPosition + 1));
        }
        if (i == release)
            releasePosition = out.size();
        out.push_back(std::min(envelope.nodes[static_cast<size_t>(i)], kMaxNode));
    }
    // A loop closed behind the last node ("{ 0 4 7 }") loops like any other.
    if (loopEnd == count && loopStart != loopEnd) {
        out.push_back(kLoop);
        out.push_back(static_cast<uint8_t>(loopPosition + 1));
    }
    out.push_back(kJump);
    out.push_back(static_cast<uint8_t>(releasePosition + 1));
}

// convertEnvelope that also tells whether the envelope had to be cut.
bool convertEnvelopeChecked(const MmlEnvelope& envelope, std::vector<uint8_t>& out, bool& cut)
{
    cut = false;
    out.clear();
    if (!envelope.defined)
        return false;
    encodeEnvelope(envelope, envelope.nodes.size(), out);
    if (out.size() > kMaxBytes) {
        encodeEnvelope(envelope, kCutNodeCount, out);
        cut = true;
    }
    return true;
}

uint8_t mapVolume(uint8_t d)
{
    if (d >= 16)
        return kVolumeUnchanged;
    const unsigned v = 15u - d;
    return static_cast<uint8_t>(((v & 1) << 3) | ((v & 2) << 1) | ((v & 4) >> 1) | ((v & 8) >> 3));
}

uint8_t mapDuty(uint8_t d, const EnvelopeMapping& mapping)
{
    switch (mapping.type) {
    case kTypePulse:
    case kTypeMmc5: return static_cast<uint8_t>((d << 6) | 0x30);
    case kTypeVrc6Pulse:
    case kTypeVrc7: return static_cast<uint8_t>(d << 4);
    case kTypeDpcm: return static_cast<uint8_t>(d | (mapping.dpcmLoop ? instrumentrecord::kDpcmLoopFlag : 0));
    default: return d;
    }
}

uint8_t mapNode(uint8_t d, const EnvelopeMapping& mapping)
{
    switch (mapping.kind) {
    case EnvelopeMapping::Volume: return mapVolume(d);
    case EnvelopeMapping::Pitch: return d;
    case EnvelopeMapping::Duty: return mapDuty(d, mapping);
    }
    return d;
}

const DpcmSample* dpcmSampleOf(const DriverInstrument& instrument)
{
    if (instrument.type != kTypeDpcm || !instrument.song || !instrument.song->songSet)
        return nullptr;
    const auto& samples = instrument.song->songSet->dpcmSamples;
    if (instrument.dpcmIndex < 0 || static_cast<size_t>(instrument.dpcmIndex) >= samples.size())
        return nullptr;
    return &samples[static_cast<size_t>(instrument.dpcmIndex)];
}

// The module sample a dpcm or fds instrument takes its data from; an empty
// sample (with a warning) when the slot is missing or holds no data.
const ItSample& sourceSample(const MmlInstrument& definition, const ItModule& module, size_t number,
                             MessageLog& log)
{
    static const ItSample kNoSample;
    const int32_t index = definition.sampleIndex;
    const ItSample* sample = index >= 0 && static_cast<size_t>(index) < module.samples.size()
        ? module.samples[static_cast<size_t>(index)].get()
        : nullptr;
    if (sample && sample->hasData() && sample->length > 0)
        return *sample;
    log.report(Message::SampleHoldsNoData, static_cast<int>(number), definition.name.c_str(), index + 1);
    return kNoSample;
}

} // namespace

bool convertEnvelope(const MmlEnvelope& envelope, std::vector<uint8_t>& out)
{
    bool cut = false;
    return convertEnvelopeChecked(envelope, out, cut);
}

void writeEnvelope(const std::vector<uint8_t>& bytes, const EnvelopeMapping& mapping, BinaryFile& file)
{
    file.writeByte(static_cast<uint8_t>((bytes.size() + 1) & 0xFF));
    bool raw = false;
    for (uint8_t d : bytes) {
        if (d >= kLoop) {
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

int addDpcmSample(SongSet& set, const ItSample& sample)
{
    DpcmSample encoded;
    encodeDpcm(sample, encoded);
    for (size_t i = 0; i < set.dpcmSamples.size(); ++i) {
        if (set.dpcmSamples[i].loop == encoded.loop && set.dpcmSamples[i].bytes == encoded.bytes)
            return static_cast<int>(i);
    }
    set.dpcmSamples.push_back(std::move(encoded));
    return static_cast<int>(set.dpcmSamples.size() - 1);
}

DriverInstrument convertInstrument(const MmlInstrument& definition, ConvertedSong& song,
                                   const ItModule& module, MessageLog& log)
{
    DriverInstrument instrument;
    const size_t number = song.instruments.size() + 1;
    instrument.name = definition.name;
    instrument.type = definition.type;
    instrument.defaultVolume = definition.defaultVolume;
    instrument.modDelay = definition.modDelay;
    instrument.modSweep = definition.modSweep;
    instrument.modDepth = definition.modDepth;
    instrument.modRate = definition.modRate;
    instrument.shortNoise = definition.shortNoise;
    instrument.pitchOffset = computePitchOffset(definition);
    instrument.song = &song;

    // A pitch envelope without nodes holds no offset rather than the held 0
    // (-32 semitones) that an empty block stands for.
    MmlEnvelope pitch = definition.pitchEnvelope;
    if (pitch.defined && pitch.nodes.empty())
        setSingleNodeEnvelope(pitch, kPitchCenter);

    const struct {
        const MmlEnvelope& envelope;
        std::vector<uint8_t>& bytes;
        uint8_t flag;
        const char* what;
    } envelopes[] = {
        {definition.volumeEnvelope, instrument.volumeBytes, kVolumeFlag, "volume"},
        {pitch, instrument.pitchBytes, kPitchFlag, "pitch"},
        {definition.dutyEnvelope, instrument.dutyBytes, kDutyFlag, "duty"},
    };
    for (const auto& e : envelopes) {
        bool cut = false;
        if (convertEnvelopeChecked(e.envelope, e.bytes, cut))
            instrument.envelopeFlags |= e.flag;
        if (cut)
            log.report(Message::EnvelopeCut, static_cast<int>(number), definition.name.c_str(), e.what,
                       static_cast<int>(kCutNodeCount));
    }

    if (definition.type == kTypeFds)
        makeFdsWave(instrument.fdsWave, sourceSample(definition, module, number, log));
    else if (definition.type == kTypeDpcm && song.songSet)
        instrument.dpcmIndex = addDpcmSample(*song.songSet, sourceSample(definition, module, number, log));
    else if (definition.type == kTypeVrc7Custom)
        instrument.fmPatch = definition.fmPatch;
    return instrument;
}

int instrumentSize(const DriverInstrument& instrument)
{
    int size = instrumentrecord::kEnvelopes;
    if (instrument.envelopeFlags & kVolumeFlag)
        size += static_cast<int>(instrument.volumeBytes.size()) + 1;
    if (instrument.envelopeFlags & kPitchFlag)
        size += static_cast<int>(instrument.pitchBytes.size()) + 1;
    if (instrument.envelopeFlags & kDutyFlag)
        size += static_cast<int>(instrument.dutyBytes.size()) + 1;
    if (instrument.type == kTypeFds)
        size += instrumentrecord::kFdsWaveSize;
    return size;
}

void writeInstrument(DriverInstrument& instrument, BinaryFile& file)
{
    const int32_t position = file.tell();
    instrument.offset = static_cast<uint16_t>(position & (kBankSize - 1));
    instrument.bank = static_cast<uint8_t>(position / kBankSize);

    using namespace instrumentrecord;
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
    const DpcmSample* sample = dpcmSampleOf(instrument);
    if (instrument.type == kTypeNoise) {
        typeBlock[kNoiseMode] = instrument.shortNoise ? kNoiseShort : 0;
    } else if (sample) {
        typeBlock[kDpcmBank] = sample->bank;
        typeBlock[kDpcmAddress] = dpcm::addressRegister(sample->offset);
        typeBlock[kDpcmLength] = static_cast<uint8_t>((sample->bytes.size() / dpcm::kLengthUnit) & 0xFF);
        typeBlock[kDpcmLoop] = sample->loop ? kDpcmLoopFlag : 0;
    } else if (instrument.type == kTypeVrc7Custom) {
        std::copy(instrument.fmPatch.begin(), instrument.fmPatch.end(), typeBlock + kFmPatch);
    }
    file.writeBlock(record.data(), record.size());

    if (instrument.envelopeFlags & kVolumeFlag)
        writeEnvelope(instrument.volumeBytes, {EnvelopeMapping::Volume}, file);
    if (instrument.envelopeFlags & kPitchFlag)
        writeEnvelope(instrument.pitchBytes, {EnvelopeMapping::Pitch}, file);
    if (instrument.envelopeFlags & kDutyFlag)
        writeEnvelope(instrument.dutyBytes, {EnvelopeMapping::Duty, instrument.type, sample && sample->loop},
                      file);
    if (instrument.type == kTypeFds)
        file.writeBlock(instrument.fdsWave.data(), instrument.fdsWave.size());
}
