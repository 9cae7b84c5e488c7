#pragma once
// Process-wide output settings and the two kinds of messages the program
// prints: progress on standard output (silenced by -q) and errors on
// standard error ("quavin: ..."), which always appear.

#include <cstdarg>

// Set once from the command line, before any mode runs.
extern bool quietMode;

// printf to standard output unless quietMode.
void progress(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "quavin: " + printf + "\n" to standard error.
void reportError(const char* format, ...) __attribute__((format(printf, 1, 2)));
