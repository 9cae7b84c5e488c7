#pragma once
// Builders of instrument definitions for the sample-pack tests.

#include <cstdint>
#include <initializer_list>

#include "mml/MmlData.h"

// A defined envelope; releasePoint -1 holds the last node.
inline MmlEnvelope makeEnvelope(std::initializer_list<uint8_t> nodes, int32_t releasePoint = -1)
{
    MmlEnvelope envelope;
    envelope.nodes = nodes;
    envelope.releasePoint = releasePoint >= 0 ? releasePoint : static_cast<int32_t>(envelope.nodes.size()) - 1;
    envelope.defined = true;
    return envelope;
}

inline MmlInstrument makeDefinition(uint8_t type)
{
    MmlInstrument instrument;
    instrument.name = "test";
    instrument.type = type;
    return instrument;
}
