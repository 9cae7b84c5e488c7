#pragma once
// Impulse Tracker module writer (uncompressed, signed mono PCM).

#include <string>

#include "module/ItModule.h"

// Writes module to path. Returns false when the file could not be created or
// a write failed; reason then holds the system's text.
bool writeModule(const ItModule& module, const std::string& path, std::string* reason = nullptr);
