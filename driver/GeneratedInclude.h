#pragma once
// The frame of the build's include generators (MakeTables, MakeLayout): the
// one argument names the ca65 include to write.

#include <cstdio>

// Opens the include and writes its "generated" line; nullptr, with a message
// on standard error, when the arguments are wrong or the file does not open.
inline std::FILE* openGeneratedInclude(int argc, char** argv, const char* source)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.inc\n", argv[0]);
        return nullptr;
    }
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return nullptr;
    }
    std::fprintf(out, "; Generated from %s; do not edit.\n", source);
    return out;
}

// Closes the include; the generator's exit status.
inline int closeGeneratedInclude(std::FILE* out, const char* path)
{
    if (std::fclose(out) != 0) {
        std::perror(path);
        return 1;
    }
    return 0;
}
