#include "pack/VoiceFactory.h"

#include "pack/V_2A03.h"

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
    // Each case returns its voice here, e.g.
    //   case kTypeVrc6Pulse: return std::make_unique<V_VRC6Pulse>();
    //   case kTypeN106:      return std::make_unique<V_N106>(sources.n106Wave);
    //   case kTypeFds:       return std::make_unique<V_FDS>(sources.fdsWave);
    //   case kTypeVrc7:
    //   case kTypeVrc7Custom: return std::make_unique<V_VRC7>(instrument.fmPatch);
    case kTypeVrc6Pulse: // V_VRC6Pulse
    case kTypeVrc6Saw:   // V_VRC6Saw
    case kTypeN106:      // V_N106 (sources.n106Wave)
    case kTypeFme7:      // V_FME7
    case kTypeFds:       // V_FDS (sources.fdsWave)
    case kTypeVrc7:      // V_VRC7 (instrument.fmPatch)
    case kTypeVrc7Custom:
        break;
    // ---- end of expansion-chip voices ----
    default:
        break;
    }
    return std::make_unique<SilentVoice>();
}

} // namespace Packify
