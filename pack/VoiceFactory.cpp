#include "pack/VoiceFactory.h"

#include "pack/V_2A03.h"
#include "pack/V_FDS.h"
#include "pack/V_FME7.h"
#include "pack/V_N106.h"
#include "pack/V_VRC6.h"
#include "pack/V_VRC7.h"

namespace Packify {

namespace {

// Stands in for a sound source that has no voice: renders zeros.
class SilentVoice : public Voice {
public:
    int16_t render() override
    {
        advancePhase();
        return 0;
    }
};

} // namespace

std::unique_ptr<Voice> makeVoice(const MmlInstrument& instrument, const VoiceSources& sources)
{
    switch (instrument.type) {
    case kTypePulse:
    case kTypeMmc5:
        return std::make_unique<V_2A03Square>();
    case kTypeTri:
        return std::make_unique<V_2A03Triangle>();
    case kTypeNoise:
        return std::make_unique<V_2A03Noise>(instrument.shortNoise);
    case kTypeDpcm:
        return std::make_unique<V_2A03DPCM>(sources.dpcmBytes, sources.dpcmLoop);

    // ---- Expansion-chip voices (pack/V_VRC6, V_N106, V_FME7, V_FDS, V_VRC7) ----
    case kTypeVrc6Pulse:
        return std::make_unique<V_VRC6Pulse>();
    case kTypeVrc6Saw:
        return std::make_unique<V_VRC6Saw>();
    case kTypeN106:
        return std::make_unique<V_N106>(sources.n106Wave);
    case kTypeFme7:
        return std::make_unique<V_FME7>();
    case kTypeFds:
        return std::make_unique<V_FDS>(sources.fdsWave);
    case kTypeVrc7:
    case kTypeVrc7Custom:
        return std::make_unique<V_VRC7>(instrument.fmPatch);
    // ---- end of expansion-chip voices ----
    default:
        break;
    }
    return std::make_unique<SilentVoice>();
}

} // namespace Packify
