// Writes the driver's data contract (DriverLayout.h) as ca65 constants, so
// that the driver assembles with the very numbers the NSF writer uses.
#include <cstdio>

#include "driver/Channels.h"
#include "driver/DriverLayout.h"
#include "driver/GeneratedInclude.h"

namespace {

struct Constant {
    const char* name;
    long value;
};

using namespace instrumentrecord;

constexpr Constant kConstants[] = {
    // memory map
    {"IMAGE_ADDRESS", driverimage::kLoadAddress},
    {"IMAGE_SIZE", static_cast<long>(driverimage::kSize)},
    {"IMAGE_ANIMAL", driverimage::kAnimalPosition},
    {"IMAGE_ANIMAL_SIZE", driverimage::kAnimalSize},
    {"IMAGE_VERSION", driverimage::kVersionPosition},
    {"IMAGE_VERSION_SIZE", driverimage::kVersionSize},
    {"BANK_SIZE", kBankSize},
    {"PATTERN_WINDOW", kPatternWindow},
    {"INSTRUMENT_WINDOW", kInstrumentWindow},
    {"SAMPLE_WINDOW", kSampleWindow},
    // module table
    {"MODULE_TABLE_ENTRIES", moduletable::kEntries},
    {"MODULE_TABLE_ENTRY_SIZE", moduletable::kEntrySize},
    // tables block
    {"TABLES_POSITION", tablesblock::kPosition},
    {"TABLES_SIZE", tablesblock::kSize},
    // module info
    {"INFO_TEMPO", moduleinfo::kTempo},
    {"INFO_GLOBAL_VOLUME", moduleinfo::kGlobalVolume},
    {"INFO_SPEED", moduleinfo::kSpeed},
    {"INFO_PATTERN_COUNT", moduleinfo::kPatternCount},
    {"INFO_INSTRUMENT_COUNT", moduleinfo::kInstrumentCount},
    {"INFO_ORDER_COUNT", moduleinfo::kOrderCount},
    {"INFO_CHANNEL_COUNT", moduleinfo::kChannelCount},
    {"INFO_EXPANSION_CHIPS", moduleinfo::kExpansionChips},
    {"INFO_STOPS_AT_END", moduleinfo::kStopsAtEnd},
    {"INFO_VOLUMES", moduleinfo::kVolumes},
    {"INFO_HEAD_SIZE", moduleinfo::kHeadSize},
    {"INFO_N106_WAVE", moduleinfo::kN106Wave},
    {"INFO_N106_WAVE_SIZE", moduleinfo::kN106WaveSize},
    {"INFO_CHANNEL_MAP", moduleinfo::kChannelMap},
    {"INFO_ORDERS", moduleinfo::kOrders},
    {"ORDER_SKIP", kOrderSkip},
    {"ORDER_END", kOrderEnd},
    // tick clock
    {"TICK_PER_FRAME", tickclock::kPerFrame},
    {"TICK_LOWEST_TEMPO", tickclock::kLowestTempo},
    {"TICK_DIVIDEND", tickclock::kDividend},
    // channels, chips, instrument types
    {"CHANNELS", kMaxChannels},
    {"CHANNEL_CODE_COUNT", kChannelCodeCount},
    {"CHIP_VRC7", kChipVrc7},
    {"CHIP_MMC5", kChipMmc5},
    {"CHIP_N106", kChipN106},
    {"CHIP_FME7", kChipFme7},
    {"TYPE_DPCM", kTypeDpcm},
    {"TYPE_VRC7_CUSTOM", kTypeVrc7Custom},
    // instrument record
    {"INS_TYPE", kType},
    {"INS_VOLUME", kVolume},
    {"INS_PITCH", kPitchOffset},
    {"INS_MODDELAY", kModDelay},
    {"INS_MODSWEEP", kModSweep},
    {"INS_MODDEPTH", kModDepth},
    {"INS_MODRATE", kModRate},
    {"INS_ENVFLAGS", kEnvelopeFlags},
    {"INS_TYPEBLOCK", kTypeBlock},
    {"INS_ENVADDRESSES", kEnvelopeAddresses},
    {"INS_WAVE", kWaveAddress},
    {"INS_ENVELOPES", kEnvelopes},
    {"INS_FDS_WAVE_SIZE", kFdsWaveSize},
    {"NOISE_MODE", kNoiseMode},
    {"NOISE_SHORT", kNoiseShort},
    {"DPCM_BANK", kDpcmBank},
    {"DPCM_ADDRESS", kDpcmAddress},
    {"DPCM_LENGTH", kDpcmLength},
    {"DPCM_LOOP", kDpcmLoop},
    {"DPCM_LOOP_FLAG", kDpcmLoopFlag},
    {"FM_PATCH", kFmPatch},
    {"FM_PATCH_SIZE", kFmPatchSize},
    // envelope blocks
    {"ENV_VOLUME", envelopeblock::kVolumeFlag},
    {"ENV_PITCH", envelopeblock::kPitchFlag},
    {"ENV_DUTY", envelopeblock::kDutyFlag},
    {"ENV_LOOP", envelopeblock::kLoop},
    {"ENV_JUMP", envelopeblock::kJump},
    {"ENV_PITCH_CENTER", envelopeblock::kPitchCenter},
    {"ENV_VOLUME_UNCHANGED", envelopeblock::kVolumeUnchanged},
    // pattern record
    {"PAT_ROWS", patternrecord::kRows},
    {"PAT_STREAM", patternrecord::kStream},
    {"CHANNELS_PER_GROUP", patternrecord::kChannelsPerGroup},
    {"CELL_NOTE", patternrecord::kNote},
    {"CELL_INSTRUMENT", patternrecord::kInstrument},
    {"CELL_VOLUME", patternrecord::kVolume},
    {"CELL_COMMAND", patternrecord::kCommand},
    {"CELL_SECOND_COMMAND", patternrecord::kSecondCommand},
    {"CELL_READY_BLOCK", patternrecord::kReadyBlock},
    {"COMMAND_COUNT", patternrecord::kTableCommands},
    {"CMD_FINE_DELAY", patternrecord::kFineDelay},
    {"CMD_VOLUME_UP", patternrecord::kVolumeUp},
    {"CMD_VOLUME_DOWN_EVERY_TICK", patternrecord::kVolumeDownEveryTick},
    {"CMD_VIBRATO_WAVE", patternrecord::kVibratoWave},
    {"CMD_TREMOLO_WAVE", patternrecord::kTremoloWave},
    {"CMD_PITCH_DOWN", patternrecord::kPitchDown},
    {"CMD_VIBRATO_IN_WAVE", patternrecord::kVibratoInWave},
    {"CMD_TREMOLO_IN_WAVE", patternrecord::kTremoloInWave},
    {"CMD_CUT_ON_TICK", patternrecord::kCutOnTick},
    {"CMD_DELAY_TO_TICK", patternrecord::kDelayToTick},
    {"HIGHEST_SLIDE_PITCH", patternrecord::kHighestSlidePitch},
    {"PITCH_STEP", patternrecord::kPitchStep},
    {"EV_NOTE", patternrecord::kNote << patternrecord::kEventShift},
    {"EV_INSTRUMENT", patternrecord::kInstrument << patternrecord::kEventShift},
    {"EV_VOLUME", patternrecord::kVolume << patternrecord::kEventShift},
    {"EV_COMMAND", patternrecord::kCommand << patternrecord::kEventShift},
    {"NOTE_FADE", patternrecord::kNoteFade},
    {"NOTE_CUT", patternrecord::kNoteCut},
    {"EMPTY_PATTERN_ROWS", patternrecord::kEmptyRows},
};

} // namespace

int main(int argc, char** argv)
{
    FILE* out = openGeneratedInclude(argc, argv, "DriverLayout.h by MakeLayout");
    if (!out)
        return 1;
    for (const Constant& c : kConstants)
        std::fprintf(out, "%-24s = %ld\n", c.name, c.value);
    // The sound source of each channel code, entry addresses - 1 for the RTS dispatch.
    std::fprintf(out, ".define SOURCES ");
    for (const channels::Channel& c : channels::kChannels)
        std::fprintf(out, "%s%s-1", c.code ? ", " : "", channels::kSourceLabels[static_cast<size_t>(c.source)].data());
    std::fprintf(out, "\n");
    return closeGeneratedInclude(out, argv[1]);
}
