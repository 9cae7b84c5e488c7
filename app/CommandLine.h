#pragma once
// The command line: options, their values and the usage text.

#include <string>
#include <vector>

struct Options {
    std::string outputFile;
    std::vector<const char*> inputFiles; // the argument strings themselves
    bool quiet = false;
    bool packMode = false;
    bool unconvertMode = false;
    bool showHelp = false;
    const char* title = nullptr; // nullptr when the option was not given
    const char* author = nullptr;
    const char* copyright = nullptr;
    bool nsfe = false;          // --nsfe, or an output name ending in .nsfe
    const char* fade = nullptr; // --fade: seconds of fade for looping NSFe tracks
};

// Prints "some kind of error.\n" when an option lacks its value; never fails
// otherwise. An argument starting with "-" matches the first option whose
// text it begins with; unknown options and empty arguments are ignored.
Options parseCommandLine(int argc, char** argv);

// The text --help prints, banner line first.
extern const char kUsageText[];
