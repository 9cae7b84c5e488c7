#pragma once
// The fuzz targets: each takes one input of any bytes, runs it through a part
// of quavin and checks what must hold for every input. A broken rule throws
// FuzzFailure (libFuzzer then reports a crash with the input); memory and
// undefined-behaviour faults are caught by the sanitizers of the fuzz build.
// The same functions run the saved regression inputs in the test suite.

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace fuzz {

struct FuzzFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws FuzzFailure(what) unless condition holds.
void check(bool condition, const std::string& what);

using Input = std::span<const uint8_t>;

// The IT reader on a file's bytes: whatever the file says, every list holds
// what the file held for it.
void itReader(Input bytes);
// The definition parser on a song message: every value within its range.
void definitionParser(Input message);
// Reader, conversion and the NSF writer: the file is written or refused with a
// message, and every bank the records name lies in the file.
void nsfExport(Input bytes);
// Reader, conversion, NSF and 120 frames of every song on the 6502 bench: no
// CPU fault, writes only to RAM, the bank registers (banks inside the file)
// and the sound registers of the enabled chips, instructions only from ROM.
void driverRun(Input bytes);
// Reader and pack generation: every generated sample is finite and bounded,
// and the pack writes and reads back.
void packGeneration(Input bytes);

} // namespace fuzz
