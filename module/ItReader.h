#pragma once
// Impulse Tracker module reader.

#include <string>
#include <vector>

#include "module/ItModule.h"

enum class ReadStatus {
    Ok,
    CannotOpen,  // the file did not open; the module is the all-zero empty module
    NotItModule, // the file does not begin with "IMPM"; the module is left empty
};

struct ReadResult {
    ReadStatus status = ReadStatus::Ok;
    std::string reason; // the system's text for CannotOpen
};

// Reads the IT file at path into a freshly created module. Compressed
// samples (IT 2.14 and 2.15) are decoded, so every sample holds its data.
// Nothing the file says can make the reader read outside the file or hold
// more than the file could code: lists stop at the end of their table,
// data behind the end of the file is not held (a sample's data may then be
// shorter than its length, a pattern's dataLength and the messageLength say
// how many bytes were kept). A damaged file gets one warning on standard
// error, "quavin: warning: 'NAME' is damaged; cut: ...", naming what was cut.
// Nothing is printed for the CannotOpen and NotItModule outcomes.
ReadResult readModule(ItModule& module, const std::string& path);

// One module per name, in order, whatever the outcome of reading. When
// results is given it receives one ReadResult per name.
ModuleList loadModules(const std::vector<std::string>& inputFiles,
                       std::vector<ReadResult>* results = nullptr);
