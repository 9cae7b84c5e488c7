#include "app/Run.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "convert/SongSet.h"
#include "io/Console.h"
#include "io/SafeWrite.h"
#include "module/ItReader.h"
#include "nsf/NsfWriter.h"
#include "pack/PackBuilder.h"

namespace {

// Reports every input that did not load; true when all did.
bool reportLoadFailures(const Options& options, const std::vector<ReadResult>& results)
{
    bool allLoaded = true;
    for (size_t i = 0; i < results.size(); ++i) {
        const char* name = options.inputFiles[i];
        switch (results[i].status) {
        case ReadStatus::Ok:
            break;
        case ReadStatus::CannotOpen:
            reportError("cannot open '%s': %s", name, results[i].reason.c_str());
            allLoaded = false;
            break;
        case ReadStatus::NotItModule:
            reportError("'%s' is not an IT module", name);
            allLoaded = false;
            break;
        }
    }
    return allLoaded;
}

// True when both paths name one existing file (also through links).
bool sameFile(const char* a, const char* b)
{
    struct stat first, second;
    return stat(a, &first) == 0 && stat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// Refuses an output that would replace an input module of a conversion, or
// that the user may not replace; true when the output can be written.
bool checkOutput(const Options& options)
{
    const char* output = options.outputFile.c_str();
    if (!options.packMode) {
        for (const char* input : options.inputFiles) {
            if (sameFile(input, output)) {
                reportError("the output '%s' is the input module '%s'; nothing was written", output, input);
                return false;
            }
        }
    }
    const std::string problem = replaceProblem(options.outputFile);
    if (!problem.empty()) {
        reportError("cannot write '%s': %s", output, problem.c_str());
        return false;
    }
    return true;
}

} // namespace

int runConversion(const Options& options)
{
    progress("Loading modules...\n");
    std::vector<ReadResult> results;
    ModuleList modules = loadModules(
        std::vector<std::string>(options.inputFiles.begin(), options.inputFiles.end()), &results);
    if (!reportLoadFailures(options, results))
        return 1;

    progress("Starting conversion...\n");
    SongSet songs = buildSongSet(modules, options.title, options.author, options.copyright);
    return exportNsf(songs, options.outputFile) ? 0 : 1;
}

int runQuavin(int argc, char** argv)
{
    Options options = parseCommandLine(argc, argv);
    quietMode = options.quiet;

    if (argc <= 1 || options.showHelp) {
        std::printf("%s", kUsageText);
        return 0;
    }
    if (options.inputFiles.empty()) {
        std::printf("nothing to do.\n");
        return 1;
    }
    if (options.outputFile.empty()) {
        std::printf("missing output file!?\n");
        return 1;
    }
    if ((options.packMode || !options.unconvertMode) && !checkOutput(options))
        return 1;
    if (options.packMode)
        return buildPack(options.inputFiles.front(), options.outputFile) ? 0 : 1;
    if (options.unconvertMode) {
        std::printf(" oops this isnt implemented yet.\n");
        return 1;
    }
    return runConversion(options);
}
