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

// Reads the IT file at path into a freshly created module.
ReadResult readModule(ItModule& module, const std::string& path);

// One module per name, in order, whatever the outcome of reading. When
// results is given it receives one ReadResult per name.
ModuleList loadModules(const std::vector<std::string>& inputFiles,
                       std::vector<ReadResult>* results = nullptr);
