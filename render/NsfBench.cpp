// The NSF player's machine: memory map, bank switching, the init and play
// calls and the register write log.

#include "render/NesBench.h"

#include <algorithm>

namespace nesbench {

namespace {

constexpr uint16_t kBankRegisters = 0x5FF8;
constexpr size_t kBankSize = 0x1000;

}  // namespace

NsfBench::NsfBench(NsfFile file)
    : nsf(std::move(file)),
      // Bank-switched data is padded in front to the load address's offset
      // within its bank; plain data sits at the load address.
      romPadding(nsf.header.bankSwitched() ? (nsf.header.loadAddress & 0xFFF) : size_t(nsf.header.loadAddress - 0x8000))
{
}

bool NsfBench::init(int song)
{
    soundWrites.clear();
    bankWrites.clear();
    calls.clear();
    error.clear();
    ram.fill(0);
    wram.fill(0);
    rom = nsf.data;
    romChanged.assign(rom.size(), false);
    changedReads.clear();
    ports = PortRegisters{};
    playedFrames = 0;
    if (nsf.header.bankSwitched())
        banks = nsf.header.initialBanks;
    else
        for (int i = 0; i < 8; ++i)
            banks[i] = uint8_t(i);
    if (song < 0 || song >= nsf.header.songCount) {
        error = "song " + std::to_string(song) + " out of range (the file holds " +
                std::to_string(nsf.header.songCount) + ")";
        return false;
    }
    cpu = Cpu{};
    cpu.a = uint8_t(song);
    cpu.x = 0;  // NTSC
    return call(nsf.header.initAddress, kInitFrame);
}

bool NsfBench::play(int frames)
{
    if (calls.empty() && error.empty())
        error = "play called before init";
    for (int i = 0; i < frames && error.empty(); ++i)
        call(nsf.header.playAddress, playedFrames++);
    return error.empty();
}

bool NsfBench::run(int song, int frames)
{
    return init(song) && play(frames);
}

bool NsfBench::call(uint16_t address, int frame)
{
    currentFrame = frame;
    callStart = cpu.cycles;
    const CallResult result = callRoutine(cpu, *this, address, cycleLimit);
    calls.push_back({frame, result.cycles});
    if (!result.ok)
        error = (frame == kInitFrame ? std::string("init") : "play call " + std::to_string(frame)) + ": " +
                result.error;
    return result.ok;
}

uint8_t NsfBench::peek(uint16_t address) const
{
    if (address < 0x2000)
        return ram[address & 0x7FF];
    if (address == 0x4800 && (nsf.header.expansionChips & kChipN106))
        return ports.n106[ports.n106Address & 0x7F];
    if (address >= 0x6000 && address < 0x8000)
        return wram[address - 0x6000];
    if (address >= 0x8000) {
        const std::optional<size_t> at = dataAt(address);
        return at ? (rom.empty() ? nsf.data : rom)[*at] : 0;
    }
    return 0;  // open bus: PPU, APU status and unmapped space read as 0
}

std::optional<size_t> NsfBench::dataAt(uint16_t address) const
{
    const size_t position = banks[(address - 0x8000) / kBankSize] * kBankSize + (address & 0xFFF);
    if (position < romPadding || position - romPadding >= nsf.data.size())
        return std::nullopt;
    return position - romPadding;
}

uint8_t NsfBench::read(uint16_t address)
{
    const uint8_t value = peek(address);
    if (address >= 0x8000)
        if (const std::optional<size_t> at = dataAt(address); at && romChanged[*at])
            changedReads.push_back({currentFrame, uint32_t(cpu.cycles - callStart), address, value});
    if (address == 0x4800 && (nsf.header.expansionChips & kChipN106) && (ports.n106Address & 0x80))
        ports.n106Address = uint8_t(0x80 | ((ports.n106Address + 1) & 0x7F));
    return value;
}

void NsfBench::write(uint16_t address, uint8_t value, uint64_t cycle)
{
    if (address < 0x2000) {
        ram[address & 0x7FF] = value;
        return;
    }
    if (address >= 0x6000 && address < 0x8000) {
        wram[address - 0x6000] = value;
        return;
    }
    const RegisterWrite entry{currentFrame, uint32_t(cycle - callStart), address, value};
    if (address >= kBankRegisters && address <= kBankRegisters + 7) {
        bankWrites.push_back(entry);
        if (nsf.header.bankSwitched())
            banks[address - kBankRegisters] = value;
        return;
    }
    // Sound registers in the ROM area are write-only ports; ROM changes only
    // where the FDS's RAM lies.
    if ((nsf.header.expansionChips & kChipFds) && address >= 0x8000 && address < 0xE000)
        if (const std::optional<size_t> at = dataAt(address); at && rom[*at] != value) {
            rom[*at] = value;
            romChanged[*at] = true;
        }
    const std::optional<SoundChip> chip = soundChipAt(address, nsf.header.expansionChips);
    if (!chip)
        return;
    soundWrites.push_back(entry);
    switch (address) {
    case 0x9010: ports.vrc7Select = value; break;
    case 0x9030: ports.vrc7[ports.vrc7Select & 0x3F] = value; break;
    case 0xC000: ports.fme7Select = value; break;
    case 0xE000:
        if (ports.fme7Select < 16)
            ports.fme7[ports.fme7Select] = value;
        break;
    case 0xF800: ports.n106Address = value; break;
    case 0x4800:
        ports.n106[ports.n106Address & 0x7F] = value;
        if (ports.n106Address & 0x80)
            ports.n106Address = uint8_t(0x80 | ((ports.n106Address + 1) & 0x7F));
        break;
    default: break;
    }
}

std::vector<RegisterWrite> NsfBench::writesInFrame(int frame) const
{
    std::vector<RegisterWrite> out;
    std::copy_if(soundWrites.begin(), soundWrites.end(), std::back_inserter(out),
                 [frame](const RegisterWrite& w) { return w.frame == frame; });
    return out;
}

std::vector<RegisterWrite> NsfBench::writesTo(uint16_t address, int frame) const
{
    std::vector<RegisterWrite> out;
    std::copy_if(soundWrites.begin(), soundWrites.end(), std::back_inserter(out),
                 [&](const RegisterWrite& w) {
                     return w.address == address && (frame == kAnyFrame || w.frame == frame);
                 });
    return out;
}

std::optional<uint8_t> NsfBench::lastValue(uint16_t address, int frame) const
{
    std::optional<uint8_t> value;
    for (const RegisterWrite& w : soundWrites) {
        if (w.frame > frame)
            break;
        if (w.address == address)
            value = w.value;
    }
    return value;
}

uint64_t NsfBench::callCycles(int frame) const
{
    for (const CallRecord& c : calls)
        if (c.frame == frame)
            return c.cycles;
    return 0;
}

uint64_t NsfBench::maxPlayCycles() const
{
    uint64_t most = 0;
    for (const CallRecord& c : calls)
        if (c.frame != kInitFrame)
            most = std::max(most, c.cycles);
    return most;
}

}  // namespace nesbench
