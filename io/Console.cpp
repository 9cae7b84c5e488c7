#include "io/Console.h"

#include <cstdio>

bool quietMode = false;

void progress(const char* format, ...)
{
    if (quietMode)
        return;
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
}

void reportError(const char* format, ...)
{
    std::fflush(stdout);
    std::fputs("quavin: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}
