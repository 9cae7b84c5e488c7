#include "pack/Generator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "pack/VoiceFactory.h"

namespace Packify {

namespace {

constexpr int32_t kDefaultVolume = 16;
constexpr int32_t kDefaultPitch = 128;
constexpr int32_t kDefaultDuty = 128;

// A loop that closes on the voice's own state must be longer than this.
constexpr size_t kMinQuickLoop = 16;
// Fewest values a sample that loops over whole envelope cycles holds.
constexpr size_t kMinEnvelopeLoop = 12000;
// Vibrato phase distance (1/64 cycle) still counted as the loop start's.
constexpr int32_t kModPhaseTolerance = 3;

bool inUse(const MmlEnvelope& envelope) { return envelope.defined && !envelope.nodes.empty(); }

// The nodes a held note repeats once it has played the ones before them,
// [begin, end). An envelope loop "{ }" repeats while the note is held, as the
// driver plays it (a loop end without a loop start before it loops from the
// first node). Without a loop the envelope goes back to its release mark after
// the last node; a release mark after the last node (or none) holds the last
// node.
struct RepeatPart {
    int32_t begin, end;
};

RepeatPart repeatPart(const MmlEnvelope& envelope)
{
    const auto count = static_cast<int32_t>(envelope.nodes.size());
    if (envelope.loopEnd > 0 && envelope.loopEnd <= count && envelope.loopStart != envelope.loopEnd) {
        const bool startsBefore = envelope.loopStart >= 0 && envelope.loopStart < envelope.loopEnd;
        return {startsBefore ? envelope.loopStart : 0, envelope.loopEnd};
    }
    const int32_t last = count - 1;
    return {envelope.releasePoint >= 0 && envelope.releasePoint <= last ? envelope.releasePoint : last, count};
}

bool allEqual(std::vector<uint8_t>::const_iterator begin, std::vector<uint8_t>::const_iterator end)
{
    return std::adjacent_find(begin, end, std::not_equal_to<>()) == end;
}

void resetCursor(EnvelopeCursor& cursor, const MmlEnvelope& envelope)
{
    cursor.envelope = envelope;
    cursor.position = 0;
    cursor.reached = false;
}

void readCursor(EnvelopeCursor& cursor)
{
    if (!inUse(cursor.envelope)) {
        cursor.value = cursor.defaultValue;
        cursor.reached = true;
        return;
    }
    cursor.value = cursor.envelope.nodes[static_cast<size_t>(cursor.position)];
    if (cursor.position >= repeatPart(cursor.envelope).begin)
        cursor.reached = true;
}

// Moves to the next frame's node; true when the cursor is back at the node it
// had when the loop start was marked.
bool advanceCursor(EnvelopeCursor& cursor)
{
    if (!inUse(cursor.envelope))
        return true;
    const RepeatPart repeat = repeatPart(cursor.envelope);
    if (++cursor.position >= repeat.end)
        cursor.position = repeat.begin;
    return cursor.position == cursor.loopPosition;
}

bool isStaticInstrument(const MmlInstrument& instrument)
{
    if (instrument.type == kTypeVrc7 || instrument.type == kTypeVrc7Custom)
        return false;
    return isConstantEnvelope(instrument.volumeEnvelope) && isConstantEnvelope(instrument.pitchEnvelope) &&
           isConstantEnvelope(instrument.dutyEnvelope) && !(instrument.modDepth != 0 && instrument.modRate != 0);
}

// A noise or DPCM instrument with a duty envelope sounds at the period or
// rate the envelope gives, whatever the key: every key plays note 60 of its
// one sample, as the driver does.
bool hasFixedKeyboard(const MmlInstrument& instrument)
{
    return (instrument.type == kTypeNoise || instrument.type == kTypeDpcm) && inUse(instrument.dutyEnvelope);
}

std::vector<TableNote> makeTable(const std::vector<int32_t>& notes, const std::vector<double>& rates)
{
    std::vector<TableNote> table;
    for (size_t i = 0; i < notes.size(); ++i)
        table.push_back({notes[i], rates[i]});
    return table;
}

// Every key plays the table entry nearest to it; of two equally near entries
// the later one.
void fillKeyboard(ItInstrument& target, const std::vector<TableNote>& table, int32_t first, bool fixed)
{
    if (table.empty())
        return;
    for (int32_t key = 0; key < 120; ++key) {
        size_t nearest = 0;
        for (size_t j = 1; j < table.size(); ++j)
            if (std::abs(table[j].note - key) <= std::abs(table[nearest].note - key))
                nearest = j;
        ItKeyboardEntry& entry = target.keyboard[static_cast<size_t>(key)];
        entry.note = static_cast<uint8_t>(fixed ? 60 : key);
        entry.sample = static_cast<uint8_t>(first + static_cast<int32_t>(fixed ? 0 : nearest));
    }
}

} // namespace

bool isConstantEnvelope(const MmlEnvelope& envelope)
{
    return !inUse(envelope) || allEqual(envelope.nodes.begin(), envelope.nodes.end());
}

bool isConstantFromRepeat(const MmlEnvelope& envelope)
{
    if (!inUse(envelope))
        return true;
    const RepeatPart repeat = repeatPart(envelope);
    return allEqual(envelope.nodes.begin() + repeat.begin, envelope.nodes.begin() + repeat.end);
}

std::vector<TableNote> noteTable(const MmlInstrument& instrument)
{
    const int32_t type = instrument.type;
    if (type == kTypeDpcm)
        return {{60, 8372.0}};
    if (type == kTypeNoise) {
        if (hasFixedKeyboard(instrument))
            return {{60, 66976.0}};
        return makeTable({0, 11, 23, 35, 47, 59, 71, 83, 95, 107, 119},
                         {8372, 8372, 8372, 8372, 8372, 8372, 16744, 33488, 66976, 66976, 66976});
    }
    if (isStaticInstrument(instrument))
        return {{72, 16744.0}};
    switch (type) {
    case kTypeTri:
    case kTypeVrc6Pulse:
    case kTypeVrc6Saw:
    case kTypeFme7:
        return makeTable({24, 36, 48, 60, 72, 84, 96, 108, 120},
                         {8372, 8372, 8372, 8372, 16744, 16744, 16744, 33488, 66976});
    case kTypeN106:
        return makeTable({0, 12, 24, 36, 48, 60, 72, 84, 96, 108},
                         {4186, 4186, 8372, 8372, 8372, 8372, 16744, 16744, 33488, 33488});
    case kTypeFds:
        return makeTable({0, 12, 24, 36, 48, 60, 72, 84, 96},
                         {4186, 4186, 8372, 8372, 8372, 8372, 16744, 16744, 33488});
    case kTypeVrc7:
    case kTypeVrc7Custom:
        return makeTable({0, 12, 24, 36, 48, 60, 72, 84, 96}, std::vector<double>(9, 49772.0));
    default: // pulse, mmc5
        return makeTable({36, 48, 60, 72, 84, 96, 108, 120},
                         {8372, 8372, 8372, 16744, 16744, 16744, 33488, 66976});
    }
}

Generator::Generator()
{
    volumeCursor.defaultValue = kDefaultVolume;
    pitchCursor.defaultValue = kDefaultPitch;
    dutyCursor.defaultValue = kDefaultDuty;
}

void Generator::load(const MmlInstrument& definition)
{
    instrument = definition;
    type = definition.type;
}

bool Generator::generate(ItModule& module, ItInstrument& target)
{
    std::vector<TableNote> table = noteTable(instrument);
    const int32_t first = static_cast<int32_t>(module.samples.size()) + 1;
    const size_t fitting = static_cast<size_t>(std::clamp(kMaxSampleNumber - first + 1, 0, static_cast<int32_t>(table.size())));
    const bool allFit = fitting == table.size();
    table.resize(fitting);
    for (const TableNote& entry : table)
        module.samples.push_back(renderSample(entry.note, entry.rate));
    fillKeyboard(target, table, first, hasFixedKeyboard(instrument));
    return allFit;
}

std::unique_ptr<ItSample> Generator::renderSample(int32_t note, double rate)
{
    modDelayCounter = instrument.modDelay == 0 ? 256 : instrument.modDelay;
    modDepthMax = instrument.modDepth;
    modSweepPeriod = instrument.modSweep;
    modSweepCounter = instrument.modSweep;
    modRateStep = instrument.modRate;
    modLevel = 0;
    modPhase = 0;
    modOffset = 0.0;
    modSettled = false;
    resetCursor(volumeCursor, instrument.volumeEnvelope);
    resetCursor(pitchCursor, instrument.pitchEnvelope);
    resetCursor(dutyCursor, instrument.dutyEnvelope);
    EnvelopeCursor* const cursors[] = {&volumeCursor, &pitchCursor, &dutyCursor};

    const VoiceSources sources{n106Wave, fdsWave, dpcmData.bytes, dpcmData.loop};
    std::unique_ptr<Voice> voice = makeVoice(instrument, sources);
    voice->setRate(rate);
    voice->setNote(note);

    std::vector<int16_t> values;
    const double samplesPerFrame = rate / 60.0;
    double budget = 0.0;
    bool marked = false;
    bool looped = true;
    bool quickLoop = false;
    bool stop = false;
    size_t loopStartIndex = 0;
    int32_t modPhaseTravel = 0; // vibrato phase steps since the loop mark
    // A loop must start and end on the same vibrato phase. While the vibrato
    // swings, the phase must also have gone round since the mark: the phase of
    // the mark itself would make a loop that holds one vibrato offset for ever.
    const auto vibratoBackAtMark = [&] {
        const bool swinging = modLevel != 0 && modRateStep != 0;
        return std::abs(modPhase - loopModPhase) < kModPhaseTolerance &&
               (!swinging || modPhaseTravel > 64 - kModPhaseTolerance);
    };

    for (;;) {
        for (EnvelopeCursor* cursor : cursors)
            readCursor(*cursor);

        modOffset = modLevel != 0 ? std::sin(modPhase * 3.14159 * 2.0 * 0.015625) * modLevel * 0.0625 : 0.0;
        if (modDepthMax == 0)
            modSettled = true;

        voice->pitchOffset = (pitchCursor.value - 128) * 0.25 + modOffset + instrument.detune;
        voice->step = std::pow(2.0, voice->pitchOffset / 12.0) * voice->baseStep;
        voice->duty = dutyCursor.value;
        voice->volume = volumeCursor.value;
        voice->pitchChanged = true;
        voice->dutyChanged = true;

        if (!marked && volumeCursor.reached && pitchCursor.reached && dutyCursor.reached && modSettled &&
            voice->ready) {
            for (EnvelopeCursor* cursor : cursors)
                cursor->loopPosition = cursor->position;
            voice->markLoop();
            marked = true;
            loopModPhase = modPhase;
            quickLoop = isConstantFromRepeat(volumeCursor.envelope) && isConstantFromRepeat(pitchCursor.envelope) &&
                        isConstantFromRepeat(dutyCursor.envelope);
            loopStartIndex = values.size();
        }

        if (volumeCursor.reached && isConstantFromRepeat(volumeCursor.envelope) && volumeCursor.value == 0) {
            looped = false;
            break;
        }
        if (voice->ended) {
            looped = false;
            break;
        }

        budget += samplesPerFrame;
        while (budget >= 0.0) {
            budget -= 1.0;
            values.push_back(voice->render());
            if (voice->ended) {
                looped = false;
                stop = true;
                break;
            }
            if (quickLoop && voice->atLoop() && vibratoBackAtMark()) {
                if (values.size() - loopStartIndex > kMinQuickLoop)
                    stop = true;
                break;
            }
        }

        bool aligned = true;
        for (EnvelopeCursor* cursor : cursors)
            aligned = advanceCursor(*cursor) && aligned;

        if (modDelayCounter != 0) {
            --modDelayCounter;
        } else {
            if (modLevel < modDepthMax && --modSweepCounter <= 0) {
                modSweepCounter = modSweepPeriod;
                ++modLevel;
                if (modLevel == modDepthMax)
                    modSettled = true;
            }
            modPhase = (modPhase + modRateStep) & 63;
            if (marked)
                modPhaseTravel += modRateStep;
        }

        // A DPCM stream plays whole: one that does not loop ends by itself,
        // and a looping one under settled envelopes closes its quick loop on
        // the stream position. Any other sound, and a looping stream under
        // changing envelopes, is cut after whole envelope cycles.
        const bool cutByEnvelopes = type != kTypeDpcm || (dpcmData.loop && !quickLoop);
        if (stop || (marked && aligned && vibratoBackAtMark() && values.size() >= kMinEnvelopeLoop && cutByEnvelopes))
            break;
    }
    voice->release();
    voice.reset();

    auto sample = std::make_unique<ItSample>();
    std::memcpy(sample->name, kGeneratedSampleMarker, sizeof kGeneratedSampleMarker);
    sample->is16Bit = true;
    // A note starts at the definition's default volume, as in the driver.
    sample->defaultVolume = instrument.defaultVolume;
    sample->length = static_cast<int32_t>(values.size());
    sample->data = std::move(values);
    if (looped) {
        sample->loop = true;
        sample->loopStart = static_cast<int32_t>(loopStartIndex);
        sample->loopEnd = sample->length;
    }
    sample->c5Speed = static_cast<int32_t>(rate * std::pow(2.0, -(note - 60) / 12.0));
    return sample;
}

} // namespace Packify
