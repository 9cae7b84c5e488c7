#pragma once
// Small builders shared by the conversion and NSF writer tests.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert/SongSet.h"
#include "io/BinaryFile.h"
#include "io/Console.h"
#include "module/ItModule.h"

namespace testkit {

using Bytes = std::vector<uint8_t>;

// A defined envelope with its marks (-1: none).
inline MmlEnvelope markedEnvelope(Bytes nodes, int32_t loopStart, int32_t loopEnd, int32_t releasePoint)
{
    MmlEnvelope e;
    e.defined = true;
    e.nodes = std::move(nodes);
    e.loopStart = loopStart;
    e.loopEnd = loopEnd;
    e.releasePoint = releasePoint;
    return e;
}

// A pattern of the given rows holding the packed IT bytes as they are.
inline std::unique_ptr<ItPattern> packedPattern(uint16_t rows, const Bytes& data)
{
    auto pattern = std::make_unique<ItPattern>();
    pattern->rows = rows;
    pattern->data = data;
    pattern->dataLength = static_cast<uint16_t>(data.size());
    return pattern;
}

// One cell of an IT pattern; -1 and 0 leave a value out.
struct ItCell {
    int row = 0;
    int channel = 0;
    int note = -1;
    int instrument = 0;
    char command = 0; // 'A'..'Z'
    int parameter = 0;
};

// The cells (in row and channel order) packed as IT stores them, every
// value given explicitly.
inline Bytes packCells(int rows, const std::vector<ItCell>& cells)
{
    Bytes data;
    for (int row = 0; row < rows; ++row) {
        for (const ItCell& c : cells) {
            if (c.row != row)
                continue;
            data.push_back(static_cast<uint8_t>(0x80 | (c.channel + 1)));
            data.push_back(static_cast<uint8_t>((c.note >= 0 ? 1 : 0) | (c.instrument > 0 ? 2 : 0) | (c.command ? 8 : 0)));
            if (c.note >= 0)
                data.push_back(static_cast<uint8_t>(c.note));
            if (c.instrument > 0)
                data.push_back(static_cast<uint8_t>(c.instrument));
            if (c.command) {
                data.push_back(static_cast<uint8_t>(c.command - 'A' + 1));
                data.push_back(static_cast<uint8_t>(c.parameter));
            }
        }
        data.push_back(0);
    }
    return data;
}

// Appends a definition block to the module's song message (CR line ends,
// as IT stores them).
inline void addDefinitions(ItModule& module, const std::string& lines)
{
    std::string text = module.message.value_or(std::string());
    text = text.substr(0, text.find('\0')); // the reader stops at the message's terminator
    if (!text.empty() && text.back() != '\r')
        text += '\r';
    text += "[[QUAVIN]]\r" + lines;
    module.message = text;
    module.messageLength = static_cast<int32_t>(text.size());
}

// A block that uses every instrument type; the wide map exercises the
// two-mask row format.
inline std::string everyTypeDefinitions(const ItModule& module, bool wide)
{
    const size_t samples = std::max<size_t>(module.samples.size(), 1);
    std::string text = wide ? "map squ sq2 tri nse dmc v61 v62 v6s n61 v71 mmc f71 fds\r" : "map squ sq2 tri nse dmc\r";
    text += "instr lead\rtype pulse\rvol 15 { 12 10 } 8 | 4 0\rduty 0 1 2\rpitch 0 0.25 -0.25\rmdep 3\rmrate 8\r";
    text += "instr bass\rtype tri\rdetune 0.5\r";
    text += "instr hat\rtype noise\rduty 3 4\rshortnoise\r";
    text += "instr drum\rtype dpcm\rsample " + std::to_string(1 + 2 % samples) + "\rduty 15\r";
    text += "instr wave\rtype fds\rsample 1\r";
    text += "instr saw\rtype vrc6saw\rvol 8 7 6\r";
    text += "instr fm\rtype vrc7c\rfm 1 2 3 4 5 6 7 8\r";
    text += "instr chip\rtype n106\rduty 0 32\r";
    return text;
}

// A module with the title, the orders (255 appended) and the definitions.
inline std::unique_ptr<ItModule> makeModule(const char* title, std::vector<int32_t> orders,
                                            const std::string& definitions)
{
    auto module = std::make_unique<ItModule>();
    std::snprintf(module->title, sizeof module->title, "%s", title);
    module->channelPan.fill(32);
    module->channelVolume.fill(64); // as trackers make them; lower volumes are warned about
    orders.push_back(255);
    for (size_t i = 0; i < orders.size(); ++i)
        module->orders[i] = orders[i];
    module->orderCount = static_cast<uint16_t>(orders.size());
    if (!definitions.empty())
        addDefinitions(*module, definitions);
    return module;
}

inline std::unique_ptr<ItSample> makeSample(std::vector<int16_t> data, bool is16Bit = false, bool loop = false)
{
    auto sample = std::make_unique<ItSample>();
    sample->length = static_cast<int32_t>(data.size());
    sample->data = std::move(data);
    sample->is16Bit = is16Bit;
    sample->loop = loop;
    return sample;
}

// A module list of one or two modules.
inline ModuleList listOf(std::unique_ptr<ItModule> a, std::unique_ptr<ItModule> b = nullptr)
{
    ModuleList list;
    list.push_back(std::move(a));
    if (b)
        list.push_back(std::move(b));
    return list;
}

// What f returns, with what it prints to standard output and error dropped.
template <typename F>
auto quietly(F f)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    auto result = f();
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    return result;
}

inline Bytes readFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Temporary files of the safe writer (io/SafeWrite.h) left in dir.
inline std::vector<std::string> leftTemporaries(const std::filesystem::path& dir)
{
    std::vector<std::string> left;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".quavin-") != std::string::npos && name.ends_with(".tmp"))
            left.push_back(name);
    }
    return left;
}

// A fresh directory under the build tree for the running test's files.
inline std::filesystem::path scratchDirectory()
{
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    for (char& c : name)
        if (c == '/')
            c = '_';
    auto dir = std::filesystem::path(QUAVIN_BINARY_DIR) / "test-scratch" / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// The bytes that write puts into a fresh file.
inline Bytes writtenBytes(const std::function<void(BinaryFile&)>& write)
{
    const auto path = scratchDirectory() / "written.bin";
    {
        BinaryFile file;
        file.openForWriting(path.string());
        write(file);
    }
    return readFileBytes(path.string());
}

// Converts definitions as convertSong does (as instrument 1, for messages),
// against one module and one DPCM list. Standard error must stay empty
// unless the caller takes it.
struct InstrumentConverter {
    ItModule module;
    std::vector<DpcmSample> dpcmSamples;

    DriverInstrument convert(const MmlInstrument& definition, std::string* errors = nullptr)
    {
        MessageLog log(false);
        DriverInstrument result = convertInstrument(definition, 1, module, dpcmSamples, log);
        std::string text;
        for (const std::string& line : log.lines())
            text += line + "\n";
        if (errors)
            *errors = text;
        else
            EXPECT_EQ(text, "");
        return result;
    }
};

// An envelope definition with the nodes and marks; release -2 puts the
// release mark on the last node.
inline MmlEnvelope envelope(Bytes nodes, int32_t loopStart = -1, int32_t loopEnd = -1, int32_t release = -2)
{
    MmlEnvelope e;
    e.defined = true;
    e.loopStart = loopStart;
    e.loopEnd = loopEnd;
    e.releasePoint = release == -2 ? static_cast<int32_t>(nodes.size()) - 1 : release;
    e.nodes = std::move(nodes);
    return e;
}

} // namespace testkit
