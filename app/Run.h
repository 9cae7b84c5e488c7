#pragma once
// The program: parse the command line, run one mode, return the exit status
// (0 when the requested job was done, 1 when it was not).

#include "app/CommandLine.h"

class MessageLog;

int runQuavin(int argc, char** argv);

// Conversion mode: every input module into one NSF file. Errors and warnings
// go to the log; nothing is written when a module's definitions have errors.
int runConversion(const Options& options, MessageLog& log);
