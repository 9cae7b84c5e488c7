#include "app/CommandLine.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "io/Console.h"

namespace {

enum class Field { Output, Quiet, Help, Version, Title, Author, Copyright, Pack, Unconvert, Nsfe, Fade };

struct OptionEntry {
    const char* text;
    bool takesValue;
    Field field;
};

// Tried in this order; the first option whose text the argument begins with wins.
constexpr OptionEntry kOptionTable[] = {
    {"--output", true, Field::Output},
    {"-o", true, Field::Output},
    {"--quiet", false, Field::Quiet},
    {"-q", false, Field::Quiet},
    {"--help", false, Field::Help},
    {"--title", true, Field::Title},
    {"-t", true, Field::Title},
    {"--author", true, Field::Author},
    {"-a", true, Field::Author},
    {"--copyright", true, Field::Copyright},
    {"-c", true, Field::Copyright},
    {"--pack", false, Field::Pack},
    {"-p", false, Field::Pack},
    {"--unconv", true, Field::Unconvert}, // the song number is taken and not used
    {"-u", true, Field::Unconvert},
    {"--version", false, Field::Version},
    {"-V", false, Field::Version},
    {"--nsfe", false, Field::Nsfe},
    {"--fade", true, Field::Fade},
};

const OptionEntry* findOption(const char* argument)
{
    for (const OptionEntry& entry : kOptionTable)
        if (std::strncmp(argument, entry.text, std::strlen(entry.text)) == 0)
            return &entry;
    return nullptr;
}

// --fade: seconds, 0 to an hour.
bool readFade(const char* text, int32_t& milliseconds)
{
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(seconds >= 0 && seconds <= 3600))
        return false;
    milliseconds = static_cast<int32_t>(std::lround(seconds * 1000));
    return true;
}

void apply(Options& options, Field field, const char* value, MessageLog& log)
{
    switch (field) {
    case Field::Output: options.outputFile = value; break;
    case Field::Quiet: options.quiet = true; break;
    case Field::Help: options.showHelp = true; break;
    case Field::Version: options.showVersion = true; break;
    case Field::Title: options.title = value; break;
    case Field::Author: options.author = value; break;
    case Field::Copyright: options.copyright = value; break;
    case Field::Pack: options.packMode = true; break;
    case Field::Unconvert: options.unconvertMode = true; break;
    case Field::Nsfe: options.nsfe = true; break;
    case Field::Fade:
        if (!readFade(value, options.fadeMilliseconds))
            log.report(Message::FadeNotSeconds, value);
        break;
    }
}

std::string defaultOutputName(const Options& options)
{
    std::string name = options.inputFiles.front();
    size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    if (options.packMode || options.unconvertMode)
        return name + ".it";
    return name + (options.nsfe ? ".nsfe" : ".nsf");
}

bool endsWithNsfe(const std::string& name)
{
    constexpr std::string_view kSuffix = ".nsfe";
    if (name.size() < kSuffix.size())
        return false;
    for (size_t i = 0; i < kSuffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(name[name.size() - kSuffix.size() + i])) != kSuffix[i])
            return false;
    return true;
}

} // namespace

Options parseCommandLine(int argc, char** argv, MessageLog& log)
{
    Options options;
    if (argc <= 1)
        options.showHelp = true;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (argument[0] == '\0')
            continue;
        if (argument[0] != '-') {
            options.inputFiles.push_back(argument);
            continue;
        }
        const OptionEntry* option = findOption(argument);
        if (!option) {
            log.report(Message::UnknownOption, argument);
            continue;
        }
        const char* value = nullptr;
        if (option->takesValue) {
            if (i + 1 >= argc) {
                log.report(Message::SomeKindOfError);
                log.report(Message::OptionNeedsValue, argument);
                return options; // no default output name either
            }
            value = argv[++i];
        }
        apply(options, option->field, value, log);
    }
    if (!options.inputFiles.empty() && options.outputFile.empty())
        options.outputFile = defaultOutputName(options);
    options.nsfe = options.nsfe || endsWithNsfe(options.outputFile);
    return options;
}

const char kVersionText[] = "quavin 1.0\n";

const char kUsageText[] =
    "quavin: Impulse Tracker to NSF converter and NES sample-pack maker\n"
    "Version 1.0\n"
    "\n"
    "  IT->NSF Usage: \n"
    "    quavin [options] <modules>\n"
    "  Sample pack creation: \n"
    "    quavin -p [options] <module>\n"
    "\n"
    "Options\n"
    "-o [file]  Specify output file.\n"
    "--output\n"
    "   Default is formed from first input file.\n"
    "-q         Suppress progress messages (errors and warnings still show).\n"
    "--quiet\n"
    "--help     Show Help.\n"
    "-V         Show the version.\n"
    "--version\n"
    "-t         Specify title for NSF output.\n"
    "--title\n"
    "    (the NSF keeps 31 characters)\n"
    "-a         Specify author for NSF output.\n"
    "--author\n"
    "   (the NSF keeps 31 characters)\n"
    "-c         Specify copyright for NSF output.\n"
    "--copyright\n"
    "  (the NSF keeps 31 characters)\n"
    "-p         Enter sample-pack creation mode.\n"
    "--pack\n"
    "--nsfe     Write NSFe (track titles, lengths, fades); also for -o *.nsfe.\n"
    "--fade [s] Fade of looping NSFe tracks in seconds (default 8).\n"
    "\n"
    "Sample Pack Creation:\n"
    " source WILL LOSE ALL INSTRUMENTS AND 'GENERATED' SAMPLES,\n"
    " and will be filled with new instruments from the mml data.\n"
    "\n"
    "Typical usage:\n"
    "  quavin mygreatsong.it\n"
    "  ->\"mygreatsong.nsf\" will be created\n"
    "  quavin -p mygreatpack.it\n"
    "  ->\"mygreatpack.it\" will be filled with instruments!\n"
    "  quavin -p mygreatpack.it -o foo.it\n"
    "  ->you can change the output option too!\n"
    "\n"
    "Multiple modules may be listed to create a multisong NSF.\n"
    "note: Full IT is not supported of course. Follow the rules.\n"
    "The composer's guide: man quavin, and docs/getting-started.md (installed in share/doc/quavin).\n";
