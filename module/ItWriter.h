#pragma once
// Impulse Tracker module writer (uncompressed, signed mono PCM).

#include <string>

#include "module/ItModule.h"

class BinaryFile;

// Writes module to path. Returns false when the file could not be created or
// a write failed; reason then holds the system's text. A sample is stored
// with its length frames and a pattern with its dataLength bytes, each as
// far as its data reaches (the header says how many were written).
bool writeModule(const ItModule& module, const std::string& path, std::string* reason = nullptr);

// The same into a stream open for writing at its start.
void writeModule(const ItModule& module, BinaryFile& out);
