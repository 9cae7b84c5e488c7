#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "io/Console.h"

namespace {

struct Parsed {
    Options options;
    std::string printed;
};

Parsed parse(std::vector<std::string> args)
{
    static std::vector<std::string> storage; // argv strings must outlive Options
    storage = std::move(args);
    storage.insert(storage.begin(), "quavin");
    static std::vector<char*> argv;
    argv.clear();
    for (auto& s : storage)
        argv.push_back(s.data());
    MessageLog log(false);
    Parsed result{parseCommandLine(static_cast<int>(argv.size()), argv.data(), log), {}};
    for (const std::string& line : log.lines())
        result.printed += line + "\n";
    return result;
}

std::string text(const char* s) { return s ? s : "<absent>"; }

struct Case {
    std::vector<std::string> args;
    std::vector<std::string> inputs;
    std::string output;
    bool pack, unconvert, help, quiet;
    std::string title;
    std::string printed;
};

class CommandLineTable : public testing::TestWithParam<Case> {};

TEST_P(CommandLineTable, ParsesAsTheOptionTableSays)
{
    const Case& c = GetParam();
    Parsed p = parse(c.args);
    std::vector<std::string> inputs(p.options.inputFiles.begin(), p.options.inputFiles.end());
    EXPECT_EQ(inputs, c.inputs);
    EXPECT_EQ(p.options.outputFile, c.output);
    EXPECT_EQ(p.options.packMode, c.pack);
    EXPECT_EQ(p.options.unconvertMode, c.unconvert);
    EXPECT_EQ(p.options.showHelp, c.help);
    EXPECT_EQ(p.options.quiet, c.quiet);
    EXPECT_EQ(text(p.options.title), c.title);
    EXPECT_EQ(p.printed, c.printed);
}

const std::string kErr = "quavin: some kind of error.\nquavin: option -t needs a value after it\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTable,
    testing::Values(
        Case{{}, {}, "", false, false, true, false, "<absent>", ""},
        Case{{"song.it"}, {"song.it"}, "song.nsf", false, false, false, false, "<absent>", ""},
        Case{{"--help", "song.it"}, {"song.it"}, "song.nsf", false, false, true, false, "<absent>", ""},
        Case{{"a.b/song"}, {"a.b/song"}, "a.nsf", false, false, false, false, "<absent>", ""},
        Case{{"-p", "song"}, {"song"}, "song.it", true, false, false, false, "<absent>", ""},
        Case{{"-p", "song.it"}, {"song.it"}, "song.it", true, false, false, false, "<absent>", ""},
        Case{{"-u", "1", "songs.nsf"}, {"songs.nsf"}, "songs.it", false, true, false, false, "<absent>", ""},
        Case{{"-p", "-u", "1", "x.it"}, {"x.it"}, "x.it", true, true, false, false, "<absent>", ""},
        Case{{"song.it", "-t"}, {"song.it"}, "", false, false, false, false, "<absent>", kErr},
        Case{{"-o", "out.nsf", "song.it", "-t"}, {"song.it"}, "out.nsf", false, false, false, false, "<absent>", kErr},
        Case{{"-o", "", "song.it"}, {"song.it"}, "song.nsf", false, false, false, false, "<absent>", ""},
        Case{{"--titlefoo", "X", "song.it"}, {"song.it"}, "song.nsf", false, false, false, false, "X", ""},
        Case{{"-title", "-q", "song.it"}, {"song.it"}, "song.nsf", false, false, false, false, "-q", ""},
        Case{{"-quiet", "", "song.it"}, {"song.it"}, "song.nsf", false, false, false, true, "<absent>", ""},
        Case{{"-ofile.nsf", "real.nsf", "song.it"}, {"song.it"}, "real.nsf", false, false, false, false, "<absent>", ""},
        Case{{"-t", "A", "-t", "B", "x.it", "y.it"}, {"x.it", "y.it"}, "x.nsf", false, false, false, false, "B", ""},
        Case{{"--unknown", "x.it"}, {"x.it"}, "x.nsf", false, false, false, false, "<absent>",
             "quavin: unknown option --unknown (see quavin --help)\n"},
        Case{{"-h"}, {}, "", false, false, false, false, "<absent>", "quavin: unknown option -h (see quavin --help)\n"}));

TEST(CommandLine, KeepsReferencesToTheArgumentStrings)
{
    std::string title(40, 'T');
    Parsed p = parse({"-t", title, "-a", "me", "-c", "2026", "x.it"});
    EXPECT_EQ(text(p.options.title), title); // not cut here; the NSF writer cuts it
    EXPECT_EQ(text(p.options.author), "me");
    EXPECT_EQ(text(p.options.copyright), "2026");
}

TEST(CommandLine, NsfeFromTheOptionOrTheOutputName)
{
    struct Case {
        std::vector<std::string> args;
        std::string output;
        bool nsfe;
    };
    const Case cases[] = {
        {{"song.it"}, "song.nsf", false},
        {{"--nsfe", "song.it"}, "song.nsfe", true},
        {{"song.it", "-o", "out.NSFe"}, "out.NSFe", true},
        {{"song.it", "-o", "out.nsf", "--nsfe"}, "out.nsf", true},
        {{"song.it", "-o", "nsfe"}, "nsfe", false},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.args);
        EXPECT_EQ(p.options.outputFile, c.output) << c.args.back();
        EXPECT_EQ(p.options.nsfe, c.nsfe) << c.args.back();
    }
}

TEST(CommandLine, FadeInSeconds)
{
    struct Case {
        const char* value;
        int32_t milliseconds;
        std::string printed;
    };
    const Case cases[] = {
        {"2.5", 2500, ""},
        {"0", 0, ""},
        {"3600", 3600000, ""},
        {"3600.5", 8000, "quavin: --fade takes a number of seconds from 0 to 3600, not \"3600.5\"\n"},
        {"-1", 8000, "quavin: --fade takes a number of seconds from 0 to 3600, not \"-1\"\n"},
        {"8s", 8000, "quavin: --fade takes a number of seconds from 0 to 3600, not \"8s\"\n"},
    };
    for (const Case& c : cases) {
        Parsed p = parse({"--fade", c.value, "x.it"});
        EXPECT_EQ(p.options.fadeMilliseconds, c.milliseconds) << c.value;
        EXPECT_EQ(p.printed, c.printed) << c.value;
    }
    EXPECT_EQ(parse({"x.it"}).options.fadeMilliseconds, 8000);
}

} // namespace
