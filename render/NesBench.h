#pragma once
// A small, exact model of what an NSF player gives a 6502 sound driver: the
// 2A03 CPU (official opcodes, exact cycle counts, no decimal mode), the NSF
// memory map with 4 KB bank switching through $5FF8..$5FFF, and a log of every
// write to a sound register of the 2A03 and of the expansion chips the NSF
// header enables. Tests load an NSF, call init once and play once per frame,
// and then look at the register writes and the cycles each call took.

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace nesbench {

// ---------------------------------------------------------------- 6502 CPU

// Memory as the CPU sees it. `cycle` is the CPU's total cycle count at the
// bus cycle that performs the write.
class Bus {
public:
    virtual ~Bus() = default;
    virtual uint8_t read(uint16_t address) = 0;
    virtual void write(uint16_t address, uint8_t value, uint64_t cycle) = 0;
};

// 64 KB of plain RAM, for running small programs.
class FlatBus : public Bus {
public:
    std::array<uint8_t, 0x10000> memory{};
    uint8_t read(uint16_t address) override { return memory[address]; }
    void write(uint16_t address, uint8_t value, uint64_t) override { memory[address] = value; }
    // Copies bytes to memory from `address` on (wrapping at $FFFF).
    void load(uint16_t address, std::span<const uint8_t> bytes);
};

enum CpuFlag : uint8_t {
    kFlagCarry = 0x01,
    kFlagZero = 0x02,
    kFlagInterrupt = 0x04,
    kFlagDecimal = 0x08,  // settable, but ADC and SBC ignore it as the 2A03 does
    kFlagBreak = 0x10,
    kFlagUnused = 0x20,
    kFlagOverflow = 0x40,
    kFlagNegative = 0x80,
};

struct Cpu {
    uint8_t a = 0;
    uint8_t x = 0;
    uint8_t y = 0;
    uint8_t s = 0xFD;
    uint8_t p = kFlagUnused | kFlagInterrupt;
    uint16_t pc = 0;
    uint64_t cycles = 0;  // total cycles of all executed instructions
    // Why the CPU stopped, e.g. "BRK at $8123", "unofficial opcode $A7 at $8123",
    // "jam (opcode $02) at $8123"; empty while it runs. pc stays at the opcode.
    std::string fault;
};

// Executes one instruction. Returns its cycle count (page-crossing and branch
// penalties included), or 0 when the opcode stops the run (cpu.fault is set).
// Read-modify-write instructions write the unmodified value first, then the
// result, as the 6502 does.
int step(Cpu& cpu, Bus& bus);

// The address a called routine returns to; reaching it ends the call.
constexpr uint16_t kReturnTrap = 0x3FF0;

struct CallResult {
    bool ok = false;
    uint64_t cycles = 0;  // cycles of the routine, its final RTS included
    std::string error;    // CPU fault or "cycle limit of N exceeded at $XXXX"
};

// Calls the routine at `address` as a JSR from kReturnTrap would (the return
// address is pushed on the stack) and runs until it returns to kReturnTrap,
// faults, or has run more than `cycleLimit` cycles.
CallResult callRoutine(Cpu& cpu, Bus& bus, uint16_t address, uint64_t cycleLimit);

// ---------------------------------------------------------------- NSF files

enum ExpansionChip : uint8_t {
    kChipVrc6 = 0x01,
    kChipVrc7 = 0x02,
    kChipFds = 0x04,
    kChipMmc5 = 0x08,
    kChipN106 = 0x10,
    kChipFme7 = 0x20,
};

struct NsfHeader {
    int version = 1;
    int songCount = 0;
    int startingSong = 1;  // 1-based, as stored in the file
    uint16_t loadAddress = 0;
    uint16_t initAddress = 0;
    uint16_t playAddress = 0;
    std::string title;
    std::string author;
    std::string copyright;
    uint16_t ntscSpeed = 0;  // microseconds per play call
    std::array<uint8_t, 8> initialBanks{};
    uint16_t palSpeed = 0;
    uint8_t region = 0;
    uint8_t expansionChips = 0;  // ExpansionChip bits

    bool bankSwitched() const;
};

struct NsfFile {
    NsfHeader header;
    std::vector<uint8_t> data;  // everything behind the 128-byte header
};

// Parses an NSF image; on failure returns nullopt and sets `error`.
std::optional<NsfFile> parseNsf(std::span<const uint8_t> bytes, std::string& error);
std::optional<NsfFile> loadNsf(const std::string& path, std::string& error);

// ---------------------------------------------------------------- sound registers

enum class SoundChip { Apu, Vrc6, Vrc7, Fds, Mmc5, N106, Fme7 };

// The chip whose sound register lies at `address`, given the header's
// expansion bits; nullopt for any other address. The 2A03 registers are
// $4000-$4013, $4015 and $4017.
std::optional<SoundChip> soundChipAt(uint16_t address, uint8_t expansionChips);
const char* chipName(SoundChip chip);  // "2A03", "VRC6", ...
// Short register name, e.g. "P1 ctrl" for $4000, "VRC6 saw period lo" for
// $B001, "FDS wave 12" for $4052; "" for addresses that are no sound register.
std::string registerName(uint16_t address);

// The frame number of writes made by the init call; play calls count from 0.
constexpr int kInitFrame = -1;
constexpr int kAnyFrame = std::numeric_limits<int>::max();

struct RegisterWrite {
    int frame = 0;        // kInitFrame, or the 0-based play call
    uint32_t cycle = 0;   // cycle of the write, counted from the start of the call
    uint16_t address = 0;
    uint8_t value = 0;

    bool operator==(const RegisterWrite&) const = default;
};

struct CallRecord {
    int frame = 0;  // kInitFrame for init
    uint64_t cycles = 0;
};

// Internal registers behind the chips' select/data ports, as the writes so far
// have left them.
struct PortRegisters {
    std::array<uint8_t, 64> vrc7{};   // register select $9010, data $9030
    uint8_t vrc7Select = 0;
    std::array<uint8_t, 16> fme7{};   // register select $C000, data $E000
    uint8_t fme7Select = 0;
    std::array<uint8_t, 128> n106{};  // sound RAM: address port $F800, data port $4800
    uint8_t n106Address = 0;          // bit 7 = auto-increment
};

// ---------------------------------------------------------------- the bench

class NsfBench : public Bus {
public:
    explicit NsfBench(NsfFile nsf);

    // Resets the machine (RAM $0000-$07FF and WRAM $6000-$7FFF cleared,
    // initial banks mapped, logs emptied) and calls init with `song` (0-based)
    // in A and 0 in X. Returns false on a fault; `error` says why. Only the
    // routine's own writes are logged, none of a player's set-up before it.
    bool init(int song);
    // Calls play `frames` times; stops at the first failing call.
    bool play(int frames = 1);
    // init(song), then play(frames).
    bool run(int song, int frames);

    // Cycle limit of one init or play call.
    uint64_t cycleLimit = 1'000'000;

    // ---- results
    std::string error;                       // "" while all calls succeeded
    std::vector<RegisterWrite> soundWrites;  // every write to a sound register, in order
    std::vector<RegisterWrite> bankWrites;   // writes to $5FF8-$5FFF
    std::vector<CallRecord> calls;           // init, then each play call
    // An NSF that names the FDS plays from RAM at $6000-$DFFF, so a write to
    // a sound port there (the VRC6's, the VRC7's, the FME7's select) also
    // changes the byte of the bank mapped there. Every read of a byte so
    // changed, in order (it reads the changed value).
    std::vector<RegisterWrite> changedReads;
    PortRegisters ports;
    Cpu cpu;

    const NsfHeader& header() const { return nsf.header; }
    int framesPlayed() const { return playedFrames; }

    // ---- queries
    // Writes made by one call (frame = kInitFrame for init).
    std::vector<RegisterWrite> writesInFrame(int frame) const;
    // Writes to one address, optionally only those of one frame.
    std::vector<RegisterWrite> writesTo(uint16_t address, int frame = kAnyFrame) const;
    // Last value written to `address` by the end of `frame` (init included).
    std::optional<uint8_t> lastValue(uint16_t address, int frame = kAnyFrame) const;
    // Cycles of the call of `frame` (kInitFrame for init); 0 if not made.
    uint64_t callCycles(int frame) const;
    uint64_t maxPlayCycles() const;
    // Memory as the CPU would read it now, without side effects.
    uint8_t peek(uint16_t address) const;
    // The 4 KB bank mapped at $8000 + 4096 * window (window 0..7).
    uint8_t bankAt(int window) const { return banks[window]; }

    // Bus (used by the CPU).
    uint8_t read(uint16_t address) override;
    void write(uint16_t address, uint8_t value, uint64_t cycle) override;

private:
    bool call(uint16_t address, int frame);

    // The byte of the data mapped at `address` ($8000-$FFFF), nullopt outside the data.
    std::optional<size_t> dataAt(uint16_t address) const;

    NsfFile nsf;
    size_t romPadding; // bytes in front of the data in the ROM's address space
    std::vector<uint8_t> rom;     // the data as the calls left it (the FDS's RAM)
    std::vector<bool> romChanged; // bytes a sound port write changed
    std::array<uint8_t, 0x800> ram{};
    std::array<uint8_t, 0x2000> wram{};
    std::array<uint8_t, 8> banks{};
    int playedFrames = 0;
    int currentFrame = kInitFrame;
    uint64_t callStart = 0;
};

}  // namespace nesbench
