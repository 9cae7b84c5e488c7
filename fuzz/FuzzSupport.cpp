#include "fuzz/FuzzSupport.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <algorithm>

#include "io/BinaryFile.h"
#include "io/Console.h"
#include "module/ItReader.h"
#include "nsf/NsfWriter.h"

namespace fuzz {

namespace {

constexpr size_t kHeaderSize = 128;
constexpr size_t kBankSize = 4096;

// Every record's bank lies in the file, and so does the bank after each
// pattern and DPCM sample, which the driver maps beside it.
void checkBanks(const SongSet& set, size_t bankCount)
{
    auto inFile = [bankCount](size_t bank, const char* what) {
        check(bank < bankCount, std::string(what) + " in bank " + std::to_string(bank) + " of a file of " +
                                    std::to_string(bankCount) + " banks");
    };
    for (const DpcmSample& sample : set.dpcmSamples)
        inFile(sample.bank + 1u, "DPCM sample's next bank");
    for (const auto& song : set.songs) {
        inFile(song->infoBank, "module info");
        for (const DriverInstrument& instrument : song->instruments)
            inFile(instrument.bank, "instrument");
        for (const DriverPattern& pattern : song->patterns)
            inFile((pattern.bank + 1u) % 256, "pattern's next bank");
    }
}

} // namespace

std::unique_ptr<ItModule> readInput(Input bytes)
{
    quietMode = true;
    auto module = std::make_unique<ItModule>();
    const ReadResult result = readModuleBytes(*module, std::vector<uint8_t>(bytes.begin(), bytes.end()), "input");
    return result.status == ReadStatus::Ok ? std::move(module) : nullptr;
}

std::string scratchFile(const char* extension)
{
    const char* directory = std::getenv("TMPDIR");
    return std::string(directory && *directory ? directory : "/tmp") + "/quavin-fuzz-" +
           std::to_string(getpid()) + "." + extension;
}

std::vector<uint8_t> convertToNsf(std::unique_ptr<ItModule> module)
{
    ModuleList modules;
    modules.push_back(std::move(module));
    SongSet set = buildSongSet(modules, nullptr, nullptr, nullptr);
    const std::string path = scratchFile("nsf");
    bool written = false;
    {
        BinaryFile file;
        file.openForWriting(path);
        check(file.isOpen(), "cannot open " + path + ": " + file.lastError());
        written = writeNsf(set, file);
        file.close();
        check(!file.writeFailed(), "writing " + path + ": " + file.lastError());
    }
    if (!written)
        return {};
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<uint8_t> nsf(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(nsf.data()), static_cast<std::streamsize>(nsf.size()));
    check(nsf.size() > kHeaderSize, "the NSF holds no data");
    checkBanks(set, (nsf.size() - kHeaderSize + kBankSize - 1) / kBankSize);
    check(nsf.size() >= kHeaderSize + 8 * kBankSize && (nsf.size() - kHeaderSize) % kBankSize == 0,
          "the NSF holds " + std::to_string(nsf.size()) + " bytes, not whole banks, at least the header's eight");
    return nsf;
}

void check(bool condition, const std::string& what)
{
    if (!condition)
        throw FuzzFailure(what);
}

} // namespace fuzz
