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

// --- Files for the builder tests ---

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::vector<uint8_t> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A directory of its own for one test, removed afterwards.
class ScratchDir {
public:
    ScratchDir()
    {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        std::replace(name.begin(), name.end(), '/', '_');
        dir = std::filesystem::path(QUAVIN_BINARY_DIR) / "scratch-pack" / name;
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    ~ScratchDir()
    {
        std::error_code error;
        std::filesystem::remove_all(dir, error);
    }
    std::string file(const std::string& name) const { return (dir / name).string(); }
    std::filesystem::path path() const { return dir; }

private:
    std::filesystem::path dir;
};
