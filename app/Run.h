#pragma once
// The program: parse the command line, run one mode, return the exit status
// (0 when the requested job was done, 1 when it was not).

#include "app/CommandLine.h"

int runQuavin(int argc, char** argv);

// Conversion mode: every input module into one NSF file.
int runConversion(const Options& options);
