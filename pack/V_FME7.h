#pragma once
// Voice of an FME7 (Sunsoft 5B) tone channel: a square of fixed half duty.

#include <cstdint>

#include "pack/Voice.h"

namespace Packify {

class V_FME7 : public Voice {
public:
    // duty is not used.
    int16_t render() override;
};

} // namespace Packify
