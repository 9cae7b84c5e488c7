// Runs the quavin program as a user would and checks what it prints, what
// it writes and its exit status.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "module/ItModule.h"
#include "module/ItWriter.h"
#include "tests/nsf/NsfeChunks.h"

namespace {

namespace fs = std::filesystem;

struct RunResult {
    std::string out, err;
    int status = -1;
};

std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class QuavinCli : public testing::Test {
protected:
    fs::path dir = fs::temp_directory_path() /
                   ("quavin_cli_" + std::to_string(::getpid()) + "_" +
                    testing::UnitTest::GetInstance()->current_test_info()->name());
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }

    RunResult run(const std::vector<std::string>& args)
    {
        std::string cmd = "cd '" + dir.string() + "' && '" QUAVIN_BINARY_DIR "/quavin'";
        for (const auto& a : args)
            cmd += " '" + a + "'";
        cmd += " >stdout.txt 2>stderr.txt";
        RunResult r;
        int raw = std::system(cmd.c_str());
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = slurp(dir / "stdout.txt");
        r.err = slurp(dir / "stderr.txt");
        fs::remove(dir / "stdout.txt");
        fs::remove(dir / "stderr.txt");
        return r;
    }

    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(QuavinCli, UsageTextIsExact)
{
    std::string expected = slurp(QUAVIN_SOURCE_DIR "/tests/app/usage.txt");
    ASSERT_FALSE(expected.empty());
    const std::string version = "@QUAVIN_VERSION@"; // the project's version, from CMake
    expected.replace(expected.find(version), version.size(), QUAVIN_VERSION);
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"--help", "song.it"}}) {
        RunResult r = run(args);
        EXPECT_EQ(r.out, expected);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
    EXPECT_TRUE(files().empty()) << "help reads and writes nothing";
}

TEST_F(QuavinCli, EarlyEndsAreErrorsThatSayWhatWasWrong)
{
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"-q"}, "quavin: no module was given: name the IT modules to convert, e.g. quavin song.it (see quavin --help)\n"},
        {{"--"}, "quavin: no module was given: name the IT modules to convert, e.g. quavin song.it (see quavin --help)\n"},
        {{"-h"}, "quavin: unknown option -h (see quavin --help)\n"},
        {{"--bogus", "song.it"}, "quavin: unknown option --bogus (see quavin --help)\n"},
        {{"--help", "--bogus"}, "quavin: unknown option --bogus (see quavin --help)\n"},
        {{"song.it", "-t"}, "quavin: option -t needs a value after it: -t TEXT\n"},
        {{"-o", "out.nsf", "song.it", "-a"}, "quavin: option -a needs a value after it: -a TEXT\n"},
        {{"-u", "1", "songs.nsf"},
         "quavin: turning an NSF back into a module (-u) is not available: keep the IT module the NSF is made from\n"},
        {{"-u", "songs.nsf"},
         "quavin: turning an NSF back into a module (-u) is not available: keep the IT module the NSF is made from\n"},
        {{"-p", "a.it", "b.it"}, "quavin: -p fills one module; 2 were given: run quavin -p once for each module\n"},
    };
    for (const Case& c : cases) {
        RunResult r = run(c.args);
        EXPECT_EQ(r.out, "") << c.args.front();
        EXPECT_EQ(r.err, c.err) << c.args.front();
        EXPECT_EQ(r.status, 1) << c.args.front();
    }
    EXPECT_TRUE(files().empty());
}

TEST_F(QuavinCli, VersionNamesTheProgram)
{
    for (const char* option : {"--version", "-V"}) {
        RunResult r = run({option});
        EXPECT_EQ(r.out, "quavin " QUAVIN_VERSION "\n") << option;
        EXPECT_EQ(r.err, "") << option;
        EXPECT_EQ(r.status, 0) << option;
    }
}

TEST_F(QuavinCli, UnreadableInputsAreReportedAndNothingIsWritten)
{
    std::ofstream(dir / "text.it") << "this is not a module";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"missing.it"}, "quavin: cannot open 'missing.it': No such file or directory\n"},
        {{"-q", "text.it"}, "quavin: 'text.it' is not an IT module: save the song as an .it file in the tracker\n"},
        {{"-p", "missing.it"}, "quavin: cannot open 'missing.it': No such file or directory\n"},
        {{"-p", "text.it", "-o", "out.it"}, "quavin: 'text.it' is not an IT module: save the song as an .it file in the tracker\n"},
    };
    for (const Case& c : cases) {
        RunResult r = run(c.args);
        EXPECT_EQ(r.err, c.err) << c.args.back();
        EXPECT_EQ(r.status, 1) << c.args.back();
    }
    EXPECT_EQ(files(), std::vector<std::string>{"text.it"});
    EXPECT_EQ(slurp(dir / "text.it"), "this is not a module");
}

// A damaged module is read as far as it goes, with a warning under its name,
// in conversion and in the pack alike.
TEST_F(QuavinCli, ADamagedModuleIsNamedInItsWarning)
{
    std::string module = slurp(QUAVIN_SOURCE_DIR "/examples/demo.it");
    module.resize(module.size() - 100);
    std::ofstream(dir / "cut.it", std::ios::binary) << module;
    for (const auto& args : {std::vector<std::string>{"-q", "cut.it"}, std::vector<std::string>{"-q", "-p", "cut.it"}}) {
        const RunResult r = run(args);
        EXPECT_EQ(r.status, 0) << args.back();
        EXPECT_EQ(r.err.rfind("quavin: cut.it: warning: the module is damaged (cut: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("): what could be read is used; copy or save the module again\n"), std::string::npos)
            << r.err;
    }
}

TEST_F(QuavinCli, NsfeTracksAreNamedAndFaded)
{
    std::string module = slurp(QUAVIN_SOURCE_DIR "/examples/demo.it");
    ASSERT_GT(module.size(), 30u);
    std::ofstream(dir / "demo.it", std::ios::binary) << module;
    std::fill(module.begin() + 4, module.begin() + 30, '\0'); // no song name
    std::ofstream(dir / "untitled.it", std::ios::binary) << module;

    RunResult r = run({"--nsfe", "--fade", "2.5", "untitled.it", "demo.it"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\nsong 1 \"untitled\": 0:15.4, loops to order 0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nsong 2 \"quavin demo\": 0:15.4, loops to order 0\n"), std::string::npos) << r.out;
    const std::string nsfe = slurp(dir / "untitled.nsfe");
    const nsfetest::Chunks chunks = nsfetest::readChunks(nsfetest::Bytes(nsfe.begin(), nsfe.end()));
    ASSERT_TRUE(chunks.endsAtNend);
    EXPECT_EQ(nsfetest::texts(chunks.data.at("tlbl")), (std::vector<std::string>{"untitled", "quavin demo"}));
    EXPECT_EQ(nsfetest::int32s(chunks.data.at("fade")), (std::vector<int32_t>{2500, 2500}));

    // NSFe keeps header texts whole: no warning that they are cut.
    const std::string title(32, 'T');
    r = run({"-q", "-t", title, "demo.it", "-o", "long.nsfe"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string longTitle = slurp(dir / "long.nsfe");
    EXPECT_EQ(nsfetest::texts(nsfetest::readChunks(nsfetest::Bytes(longTitle.begin(), longTitle.end())).data.at("auth"))
                  .front(),
              title);
    fs::remove(dir / "long.nsfe");

    r = run({"--fade", "soon", "demo.it", "-o", "other.nsfe"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quavin: --fade takes a number of seconds from 0 to 3600, not \"soon\"\n");
    EXPECT_EQ(files(), (std::vector<std::string>{"demo.it", "untitled.it", "untitled.nsfe"}));
}

// One small module as a composer writes it: a song message whose first line
// is prose, the marker on line 2 and the definitions from line 3 on; one
// pattern that plays instrument 1 on channel 1 and instrument 2 on channel 3.
void writeSong(const std::string& path, const std::string& definitions)
{
    ItModule module;
    std::snprintf(module.title, sizeof module.title, "%s", "cli");
    module.channelPan.fill(32);
    module.channelVolume.fill(64);
    module.orders[0] = 0;
    module.orders[1] = 255;
    module.orderCount = 2;
    std::string message = "My song\r[[QUAVIN]]\r" + definitions;
    for (char& c : message)
        if (c == '\n')
            c = '\r';
    module.message = message;
    module.messageLength = static_cast<int32_t>(message.size());
    auto pattern = std::make_unique<ItPattern>();
    pattern->rows = 4;
    // Row 0: channel 1 C-5 instrument 1, channel 3 C-4 instrument 2.
    pattern->data = {0x81, 0x03, 60, 1, 0x83, 0x03, 48, 2, 0x00, 0x00, 0x00, 0x00};
    pattern->dataLength = static_cast<uint16_t>(pattern->data.size());
    module.patterns.push_back(std::move(pattern));
    auto sample = std::make_unique<ItSample>();
    sample->data.assign(64, 40);
    sample->length = 64;
    sample->c5Speed = 8363;
    module.samples.push_back(std::move(sample));
    ASSERT_TRUE(writeModule(module, path));
}

// Lines 3 to 6 of the song message; each case replaces one of them.
const std::vector<std::string> kGoodLines = {"map squ sq2 tri", "instr lead", "vol 15 { 12 10 } 8 0",
                                             "instr bass\ntype tri\nvol { 15 } 0"};

std::string definitionsWith(size_t index, const std::string& line)
{
    std::string text;
    for (size_t i = 0; i < kGoodLines.size(); ++i)
        text += (i == index ? line : kGoodLines[i]) + "\n";
    return text;
}

const char kOneError[] = "quavin: 1 error in the instrument definitions: no NSF written\n";

// Each mistake fails the run with the error at its line of the song message
// (line 1 is the message's first line), writes nothing and keeps an
// existing output as it was.
TEST_F(QuavinCli, DefinitionErrorsFailTheRunAtTheirLine)
{
    struct Case {
        size_t index; // which of kGoodLines the mistake replaces
        std::string line;
        std::string error; // without "quavin: song.it: "
    };
    const Case cases[] = {
        {2, "vol { 20 } 0", "envelope error (line 5): node entry \"20\" is out of range (range=0..16)."},
        {2, "vol { 15 0", "envelope error (line 5): the loop opened by \"{\" is not closed by a \"}\" after it"},
        {2, "vol { }", "envelope error (line 5): the envelope has no nodes"},
        {2, "duty", "envelope error (line 5): the envelope has no nodes"},
        {2, "tpye tri", "error (line 5): unknown command \"tpye\""},
        {2, "type vrc6sawtooth", "error (line 5): unknown instrument type: vrc6sawtooth"},
        {2, "sample 9", "error (line 5): the module has no sample 9"},
        {2, "mdel 0", "error (line 5): arg is out of range or not valid."},
        {0, "map squ squ tri", "error (line 3): \"squ\" is mapped twice (tracker channels 1 and 2)"},
        {0, "map squ sq2 trix", "error (line 3): unknown map entry: \"trix\""},
        {3, "instr bass\ntype tri\nvol 15\n  \\ a comment line\nvol 1 \\\n 2 99", "envelope error (line 11): node entry \"99\" is out of range (range=0..16)."},
    };
    for (const Case& c : cases) {
        writeSong((dir / "song.it").string(), definitionsWith(c.index, c.line));
        const std::string before = slurp(dir / "song.it");
        for (const bool existing : {false, true}) {
            if (existing)
                std::ofstream(dir / "song.nsf") << "an older NSF";
            RunResult r = run({"song.it"});
            EXPECT_EQ(r.status, 1) << c.line;
            EXPECT_EQ(r.err, "quavin: song.it: " + c.error + "\n" + kOneError) << c.line;
            EXPECT_EQ(r.out.find("operation success!"), std::string::npos) << c.line;
            EXPECT_EQ(fs::exists(dir / "song.nsf"), existing) << c.line;
            if (existing) {
                EXPECT_EQ(slurp(dir / "song.nsf"), "an older NSF") << c.line;
            }
            fs::remove(dir / "song.nsf");
        }
        RunResult pack = run({"-p", "song.it"});
        EXPECT_EQ(pack.status, 1) << c.line;
        EXPECT_EQ(pack.err, "quavin: song.it: " + c.error + "\nquavin: 1 error in the instrument definitions: no pack written\n")
            << c.line;
        EXPECT_EQ(slurp(dir / "song.it"), before) << c.line;
        EXPECT_EQ(files(), std::vector<std::string>{"song.it"}) << c.line;
    }
}

TEST_F(QuavinCli, EveryDefinitionErrorIsReportedAndCounted)
{
    writeSong((dir / "song.it").string(), "map squ sq2 tri\ninstr lead\ntype saw\nvol 17\nfoo\n");
    writeSong((dir / "other.it").string(), "map squ\ninstr x\nmdep 99\n");
    RunResult r = run({"-q", "song.it", "other.it", "-o", "both.nsf"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "quavin: song.it: error (line 5): unknown instrument type: saw\n"
                     "quavin: song.it: envelope error (line 6): node entry \"17\" is out of range (range=0..16).\n"
                     "quavin: song.it: error (line 7): unknown command \"foo\"\n"
                     "quavin: other.it: error (line 5): arg is out of range or not valid.\n"
                     "quavin: 4 errors in the instrument definitions: no NSF written\n");
    EXPECT_FALSE(fs::exists(dir / "both.nsf"));
}

// Warnings leave the run successful; -q silences progress, never warnings.
TEST_F(QuavinCli, WarningsAndQuietRuns)
{
    writeSong((dir / "song.it").string(), "map squ sq2 tri\ninstr lead\ninstr drum\ntype dpcm\n");
    const std::string title(40, 'T');
    RunResult r = run({"-q", "-t", title, "song.it"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "quavin: warning: the title is 40 characters long: the NSF keeps its first 31 (NSFe keeps it whole: --nsfe)\n"
              "quavin: song.it: warning (line 5): dpcm instrument \"drum\" has no sample line: it plays sample 1\n"
              "quavin: song.it: warning: instrument 2 (\"drum\") is a dpcm instrument but plays on channel \"tri\": it "
              "plays a triangle, 8.9 semitones sharp (first at song 1, order 0, pattern 0, row 0, channel 3; 1 place)\n");
    EXPECT_TRUE(fs::exists(dir / "song.nsf"));

    RunResult loud = run({"song.it"});
    EXPECT_EQ(loud.status, 0);
    EXPECT_NE(loud.out.find("parsing mml...\n"), std::string::npos);
    EXPECT_NE(loud.out.find("operation success!\n"), std::string::npos);
}

// An output that names an input module, also through a link, is refused
// before anything is read or written: the composer's source stays.
TEST_F(QuavinCli, OutputNeverReplacesAnInput)
{
    fs::copy_file(QUAVIN_SOURCE_DIR "/examples/demo.it", dir / "demo.it");
    fs::copy_file(QUAVIN_SOURCE_DIR "/examples/demo.it", dir / "second.it");
    fs::create_symlink("demo.it", dir / "link.it");
    fs::create_hard_link(dir / "demo.it", dir / "hard.it");
    const std::string source = slurp(dir / "demo.it");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"demo.it", "-o", "demo.it"}, "quavin: the output 'demo.it' is the input module 'demo.it'; nothing was written: name another file with -o\n"},
        {{"demo.it", "-o", "link.it"}, "quavin: the output 'link.it' is the input module 'demo.it'; nothing was written: name another file with -o\n"},
        {{"link.it", "-o", "hard.it"}, "quavin: the output 'hard.it' is the input module 'link.it'; nothing was written: name another file with -o\n"},
        {{"-q", "second.it", "demo.it", "-o", "./demo.it"},
         "quavin: the output './demo.it' is the input module 'demo.it'; nothing was written: name another file with -o\n"},
    };
    for (const Case& c : cases) {
        RunResult r = run(c.args);
        EXPECT_EQ(r.err, c.err) << c.args.back();
        EXPECT_EQ(r.out, "") << c.args.back();
        EXPECT_EQ(r.status, 1) << c.args.back();
    }
    EXPECT_EQ(slurp(dir / "demo.it"), source);
    EXPECT_TRUE(fs::is_symlink(dir / "link.it"));
    EXPECT_EQ(files(), (std::vector<std::string>{"demo.it", "hard.it", "link.it", "second.it"}));
}

// No spelling of an option with a value makes a module the output: with one
// and with two modules, each spelling writes the file it names (or the
// default one) or stops with a message, and the modules keep their bytes.
TEST_F(QuavinCli, NoSpellingOfAnOptionMakesAnInputTheOutput)
{
    // A value each option takes; an option added to the table needs one here.
    const std::map<std::string, std::string> values = {{"output", "album.nsf"}, {"title", "T"}, {"author", "A"},
                                                       {"copyright", "C"},      {"fade", "2"},  {"unconv", "1"}, {"rate", "44100"}};
    fs::copy_file(QUAVIN_SOURCE_DIR "/examples/demo.it", dir / "one.it");
    fs::copy_file(QUAVIN_SOURCE_DIR "/examples/demo.it", dir / "two.it");
    const std::string module = slurp(dir / "one.it");
    enum Outcome { Written, Refused };
    struct Spelling {
        std::vector<std::string> args;
        Outcome outcome;
    };
    int options = 0;
    for (const OptionSpec& option : optionTable()) {
        if (!option.valueName)
            continue;
        ++options;
        ASSERT_TRUE(values.count(option.name)) << "no value for --" << option.name << " in this test";
        const std::string value = values.at(option.name);
        const std::string name = option.name;
        std::vector<Spelling> spellings = {
            {{"--" + name, value}, Written},
            {{"--" + name + "=" + value}, Written},
            {{"-" + name, value}, Refused},
            {{"-" + name + "=" + value}, Refused},
            {{"--" + name.substr(0, 3), value}, Refused},
            {{"--" + name + "x", value}, Refused},
            {{"--" + name + "x=" + value}, Refused},
        };
        if (option.shortName) {
            const std::string letter = std::string("-") + option.shortName;
            spellings.push_back({{letter, value}, Written});
            spellings.push_back({{letter + value}, Written});
            spellings.push_back({{letter + "=" + value}, Refused});
        }
        for (const size_t modules : {1, 2}) {
            for (const Spelling& spelling : spellings) {
                std::vector<std::string> args = spelling.args;
                args.push_back("one.it");
                if (modules == 2)
                    args.push_back("two.it");
                const std::string shown = args.front() + " (" + std::to_string(modules) + " modules)";
                const RunResult r = run(args);
                EXPECT_EQ(slurp(dir / "one.it"), module) << shown;
                EXPECT_EQ(slurp(dir / "two.it"), module) << shown;
                std::vector<std::string> expected = {"one.it", "two.it"};
                // -u is recognised in every spelling and says it is not available.
                if (spelling.outcome == Written && name != "unconv") {
                    EXPECT_EQ(r.status, 0) << shown << ": " << r.err;
                    expected.push_back(name == "output" ? value : "one.nsf");
                } else {
                    EXPECT_EQ(r.status, 1) << shown;
                    EXPECT_NE(r.err, "") << shown;
                }
                std::sort(expected.begin(), expected.end());
                EXPECT_EQ(files(), expected) << shown;
                for (const std::string& file : files())
                    if (file != "one.it" && file != "two.it")
                        fs::remove(dir / file);
            }
        }
    }
    EXPECT_GE(options, 6) << "the options with a value";
    // A missing value at the end: an error, nothing written.
    for (const OptionSpec& option : optionTable()) {
        if (!option.valueName)
            continue;
        const RunResult r = run({"one.it", "two.it", std::string("--") + option.name});
        EXPECT_EQ(r.status, 1) << option.name;
        EXPECT_EQ(files(), (std::vector<std::string>{"one.it", "two.it"})) << option.name;
    }
}

// -o - and -o /dev/stdout: standard output gets exactly the bytes of the
// file, and the progress goes to standard error; NSF, NSFe and pack alike.
TEST_F(QuavinCli, StandardOutputGetsTheBytesOfTheFile)
{
    fs::copy_file(QUAVIN_SOURCE_DIR "/examples/demo.it", dir / "demo.it");
    const std::string module = slurp(dir / "demo.it");
    const struct {
        std::vector<std::string> options;
        const char* file;
    } cases[] = {{{}, "file.nsf"}, {{"--nsfe"}, "file.nsfe"}, {{"-p"}, "file.it"}};
    for (const auto& c : cases) {
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"demo.it", "-o", c.file});
        ASSERT_EQ(run(args).status, 0) << c.file;
        const std::string expected = slurp(dir / c.file);
        ASSERT_GT(expected.size(), 1000u);
        fs::remove(dir / c.file);
        for (const char* output : {"-", "/dev/stdout"}) {
            args.back() = output;
            const RunResult r = run(args);
            EXPECT_EQ(r.status, 0) << c.file << " " << output << ": " << r.err;
            EXPECT_TRUE(r.out == expected) << c.file << " " << output << ": " << r.out.size() << " bytes";
            EXPECT_NE(r.err, "") << "the progress, on standard error: " << c.file << " " << output;
        }
    }
    EXPECT_EQ(slurp(dir / "demo.it"), module);
    EXPECT_EQ(files(), std::vector<std::string>{"demo.it"});
}

// Outputs that cannot be written say why and what to do; nothing is written.
TEST_F(QuavinCli, OutputsThatCannotBeWrittenSaySo)
{
    fs::copy_file(QUAVIN_SOURCE_DIR "/examples/demo.it", dir / "demo.it");
    fs::create_directory(dir / "songs");
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"demo.it", "-o", "songs/"}, "quavin: 'songs/' is a folder: name the file to write in it, e.g. -o songs/demo.nsf\n"},
        {{"-p", "demo.it", "-o", "songs"}, "quavin: 'songs' is a folder: name the file to write in it, e.g. -o songs/demo.it\n"},
        {{"demo.it", "-o", ""},
         "quavin: the output file name is empty: name the file to write after -o, or leave -o out for the default name\n"},
        {{"demo.it", "-o", "missing/x.nsf"}, "quavin: cannot write 'missing/x.nsf': No such file or directory\n"},
        {{"demo.it", "-o", "/dev/full"}, "quavin: cannot write '/dev/full': No space left on device\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("-q");
        const RunResult r = run(args);
        EXPECT_EQ(r.status, 1) << c.args.back();
        EXPECT_EQ(r.err, c.err) << c.args.back();
    }
    EXPECT_TRUE(fs::is_empty(dir / "songs"));
    EXPECT_EQ(files(), (std::vector<std::string>{"demo.it", "songs"}));
}

// -p writes in place only into a module the user can write; a read-only one
// is refused untouched, mode included.
TEST_F(QuavinCli, PackRefusesAReadOnlyModule)
{
    fs::copy_file(QUAVIN_SOURCE_DIR "/examples/demo.it", dir / "demo.it");
    const std::string source = slurp(dir / "demo.it");
    const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    fs::permissions(dir / "demo.it", readOnly);
    for (const auto& args : {std::vector<std::string>{"-p", "demo.it"},
                             std::vector<std::string>{"-p", "-q", "demo.it", "-o", "demo.it"}}) {
        RunResult r = run(args);
        EXPECT_EQ(r.err, "quavin: cannot write 'demo.it': it is read-only\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.status, 1);
    }
    EXPECT_EQ(slurp(dir / "demo.it"), source);
    EXPECT_EQ(fs::status(dir / "demo.it").permissions(), readOnly);
    EXPECT_EQ(files(), std::vector<std::string>{"demo.it"});
}

// Two runs writing the same output at the same time both succeed, and the
// output is always one of the two complete files, never a mix or a part.
TEST_F(QuavinCli, TwoRunsOnOneOutput)
{
    fs::copy_file(QUAVIN_SOURCE_DIR "/examples/demo.it", dir / "demo.it");
    const char* const titles[] = {"first", "second"};
    std::vector<std::string> complete;
    for (const char* title : titles) {
        ASSERT_EQ(run({"-q", "demo.it", "-t", title, "-o", "song.nsf"}).status, 0);
        complete.push_back(slurp(dir / "song.nsf"));
    }
    ASSERT_NE(complete[0], complete[1]);

    constexpr int kRounds = 100;
    std::vector<pid_t> writers;
    for (const char* title : titles) {
        const std::string loop = "cd '" + dir.string() + "' && failed=0; i=0; while [ $i -lt " +
                                 std::to_string(kRounds) + " ]; do '" QUAVIN_BINARY_DIR "/quavin' -q demo.it -t " +
                                 title + " -o song.nsf >/dev/null 2>>errors-" + title +
                                 ".txt || failed=$((failed+1)); i=$((i+1)); done; exit $failed";
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            execl("/bin/sh", "sh", "-c", loop.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        writers.push_back(pid);
    }
    // Read the output over and over while both write it.
    int reads = 0;
    int running = 2;
    std::vector<int> failures;
    while (running > 0) {
        const std::string seen = slurp(dir / "song.nsf");
        EXPECT_TRUE(seen == complete[0] || seen == complete[1]) << "read " << reads << ": " << seen.size() << " bytes";
        ++reads;
        for (pid_t& pid : writers) {
            int status = 0;
            if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
                failures.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
                pid = 0;
                --running;
            }
        }
    }
    EXPECT_EQ(failures, (std::vector<int>{0, 0}));
    for (const char* title : titles)
        EXPECT_EQ(slurp(dir / ("errors-" + std::string(title) + ".txt")), "") << title;
    const std::string last = slurp(dir / "song.nsf");
    EXPECT_TRUE(last == complete[0] || last == complete[1]);
    EXPECT_EQ(files(), (std::vector<std::string>{"demo.it", "errors-first.txt", "errors-second.txt", "song.nsf"}));
}

} // namespace

namespace {

// The samples of a 16-bit mono WAV as quavin writes it (44-byte header).
std::vector<int16_t> wavSamples(const std::string& bytes)
{
    std::vector<int16_t> samples;
    for (size_t i = 44; i + 1 < bytes.size(); i += 2)
        samples.push_back(int16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
    return samples;
}

} // namespace

// -o song.wav with --stems: the mix and one WAV per mapped channel, named by
// the channel, of the song's length plus the fade; the stems add up to the
// mix within their rounding (half a step each).
TEST_F(QuavinCli, StemsOfTheChipExamplesAddUpToTheMix)
{
    const struct {
        const char* module;
        std::vector<std::string> channels;
    } cases[] = {
        {QUAVIN_BINARY_DIR "/examples/vrc6.it", {"nse", "v61", "v62", "v6s"}},
        {QUAVIN_BINARY_DIR "/examples/mmc5.it", {"tri", "mmc", "mm2"}},
        {QUAVIN_BINARY_DIR "/examples/multichip.it", {"squ", "tri", "dmc", "v61", "v6s", "n61"}},
    };
    for (const auto& c : cases) {
        const RunResult r = run({"-q", "--stems", "--fade", "1", "--rate", "44100", "-o", "song.wav", c.module});
        ASSERT_EQ(r.status, 0) << c.module << r.err;
        const std::vector<int16_t> mix = wavSamples(slurp(dir / "song.wav"));
        ASSERT_GT(mix.size(), 44100u) << c.module;
        std::vector<std::vector<int16_t>> stems;
        for (const std::string& channel : c.channels) {
            stems.push_back(wavSamples(slurp(dir / ("song." + channel + ".wav"))));
            ASSERT_EQ(stems.back().size(), mix.size()) << c.module << " " << channel;
        }
        int worst = 0;
        for (size_t i = 0; i < mix.size(); ++i) {
            int sum = 0;
            for (const auto& s : stems)
                sum += s[i];
            worst = std::max(worst, std::abs(sum - mix[i]));
        }
        EXPECT_LE(worst, int(stems.size()) / 2 + 1) << c.module;
        for (const std::string& channel : c.channels)
            fs::remove(dir / ("song." + channel + ".wav"));
        EXPECT_EQ(files(), (std::vector<std::string>{"song.wav"})) << c.module << ": no other stems";
        fs::remove(dir / "song.wav");
    }
}

// Several modules: one WAV per song, numbered and titled; --stems needs a
// WAV output; --report prints each song's cost and writes nothing.
TEST_F(QuavinCli, WavPerSongStemsNeedAWavAndTheReport)
{
    fs::copy_file(QUAVIN_SOURCE_DIR "/examples/demo.it", dir / "one.it");
    fs::copy_file(QUAVIN_SOURCE_DIR "/examples/demo.it", dir / "two.it");
    RunResult r = run({"-q", "--fade", "0", "--rate", "8000", "-o", "album.wav", "one.it", "two.it"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(files(), (std::vector<std::string>{"album-1-quavin-demo.wav", "album-2-quavin-demo.wav", "one.it",
                                                 "two.it"}));
    // The song's 922 play calls to its loop, at the NES's 60.0988 a second
    // (15.341 s), at 8 kHz.
    EXPECT_NEAR(double(slurp(dir / "album-1-quavin-demo.wav").size() - 44) / 2 / 8000, 15.341, 0.001);

    r = run({"--stems", "one.it"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quavin: --stems writes one WAV per channel: name a WAV output (-o song.wav)\n");

    r = run({"-q", "--report", "one.it"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("song 1 \"quavin demo\": 0:15.4, loops to order 0\n  play calls: peak "), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("  RAM: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("NSF: 4 banks of 4 KB: driver 12,288 bytes, DPCM 0, records "), std::string::npos) << r.out;
    EXPECT_EQ(files(), (std::vector<std::string>{"album-1-quavin-demo.wav", "album-2-quavin-demo.wav", "one.it",
                                                 "two.it"}));
}
