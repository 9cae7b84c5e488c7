// Keeps the composer's guide true: every definition block and command line
// of docs/ and the README is run through the real program; the reference
// names every command, channel, instrument type, IT effect and message the
// program knows, and says truly which effects it warns about; links lead to
// headings; the driver's RAM is given as linked and its cycles as measured;
// the manual page names every option and command; the chip examples convert
// and make packs that load.
//
// Fenced blocks in the Markdown files are read by their kind:
//   a block whose first line is [[QUAVIN]]  a definition block: it becomes
//                                           the song message of a module
//                                           that is converted;
//   ```sh                                   command lines, run in order in a
//                                           scratch folder per file;
//   ```output                               what the block before it prints
//                                           (each line appears in the output);
//   ```text                                 pictures and listings, not run.
// A definition block or command without an output block must run cleanly:
// exit status 0 and no error or warning.
#include <gtest/gtest.h>

#include <libopenmpt/libopenmpt.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "bench/BenchSongs.h"
#include "io/ConsoleMessages.h"
#include "mml/Mml.h"
#include "module/ItModule.h"
#include "module/ItReader.h"
#include "module/ItWriter.h"
#include "tools/nsfaudio/NsfAudio.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSource = QUAVIN_SOURCE_DIR;
const fs::path kBinary = QUAVIN_BINARY_DIR;

std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// --- Markdown ---

struct Block {
    std::string info;  // the fence's info string: "sh", "output", "text", ""
    std::vector<std::string> lines;
    int line = 0;      // line number of the opening fence
    bool isDefinitions() const { return !lines.empty() && lines.front() == "[[QUAVIN]]"; }
};

std::vector<Block> fencedBlocks(const std::string& text)
{
    std::vector<Block> blocks;
    const std::vector<std::string> lines = splitLines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].starts_with("```"))
            continue;
        Block block;
        block.info = lines[i].substr(3);
        block.line = static_cast<int>(i + 1);
        for (++i; i < lines.size() && !lines[i].starts_with("```"); ++i)
            block.lines.push_back(lines[i]);
        blocks.push_back(std::move(block));
    }
    return blocks;
}

// Every heading line ("#" to "######"), without its marks.
std::vector<std::string> headings(const std::string& text, int level = 0)
{
    std::vector<std::string> result;
    bool inFence = false;
    for (const std::string& line : splitLines(text)) {
        if (line.starts_with("```"))
            inFence = !inFence;
        if (inFence || !line.starts_with("#"))
            continue;
        const size_t marks = line.find_first_not_of('#');
        if (marks == std::string::npos || line[marks] != ' ' || (level && static_cast<int>(marks) != level))
            continue;
        result.push_back(line.substr(marks + 1));
    }
    return result;
}

// The `code` words of a text.
std::set<std::string> codeWords(const std::string& text)
{
    std::set<std::string> words;
    static const std::regex kCode("`([^`]+)`");
    for (std::sregex_iterator it(text.begin(), text.end(), kCode), end; it != end; ++it)
        words.insert((*it)[1]);
    return words;
}

std::vector<fs::path> guideFiles()
{
    std::vector<fs::path> files = {kSource / "README.md"};
    for (const auto& entry : fs::directory_iterator(kSource / "docs"))
        if (entry.path().extension() == ".md")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// --- Running the program ---

struct RunResult {
    std::string output;  // standard output and standard error
    int status = -1;
};

RunResult runShell(const fs::path& dir, const std::string& command)
{
    const std::string line = "cd '" + dir.string() + "' && PATH='" + (dir / "build").string() +
                             "':\"$PATH\" sh -c '" + std::regex_replace(command, std::regex("'"), "'\\''") +
                             "' >run.log 2>&1";
    RunResult run;
    const int raw = std::system(line.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.output = slurp(dir / "run.log");
    fs::remove(dir / "run.log");
    return run;
}

// A scratch folder laid out like a built checkout: build/quavin and
// build/tools/nsftrace, the bundled example, the built chip examples, and
// mysong.it (the guide's own song, a copy of the bundled example).
class Scratch {
public:
    explicit Scratch(const std::string& name)
        : dir_(fs::temp_directory_path() / ("quavin_docs_" + std::to_string(::getpid()) + "_" + name))
    {
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "build" / "examples");
        fs::create_directories(dir_ / "examples");
        fs::create_directories(dir_ / "build" / "tools");
        fs::create_symlink(kBinary / "quavin", dir_ / "build" / "quavin");
        fs::create_symlink(kBinary / "tools" / "nsftrace", dir_ / "build" / "tools" / "nsftrace");
        fs::copy_file(kSource / "examples" / "demo.it", dir_ / "examples" / "demo.it");
        fs::copy_file(kSource / "examples" / "demo.it", dir_ / "mysong.it");
        for (const auto& entry : fs::directory_iterator(kBinary / "examples"))
            if (entry.path().extension() == ".it")
                fs::copy_file(entry.path(), dir_ / "build" / "examples" / entry.path().filename());
    }
    ~Scratch() { fs::remove_all(dir_); }
    const fs::path& dir() const { return dir_; }

private:
    fs::path dir_;
};

#ifdef QUAVIN_WINDOWS_EXE
// The guide's Windows command lines run in a folder laid out like the
// Windows zip (quavin.exe, examples\ with every example module, mysong.it),
// one after the other, by Wine's command prompt.
class WindowsScratch {
public:
    explicit WindowsScratch(const std::string& name)
        : dir_(fs::temp_directory_path() / ("quavin_docs_windows_" + std::to_string(::getpid()) + "_" + name))
    {
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "examples");
        fs::copy_file(QUAVIN_WINDOWS_EXE, dir_ / "quavin.exe");
        fs::copy_file(kSource / "examples" / "demo.it", dir_ / "examples" / "demo.it");
        fs::copy_file(kSource / "examples" / "demo.it", dir_ / "mysong.it");
        for (const auto& entry : fs::directory_iterator(kBinary / "examples"))
            if (entry.path().extension() == ".it")
                fs::copy_file(entry.path(), dir_ / "examples" / entry.path().filename());
    }
    ~WindowsScratch() { fs::remove_all(dir_); }

    RunResult run(const std::string& line) const
    {
        std::ofstream(dir_ / "line.bat") << "@echo off\r\n" << line << "\r\nexit /b %errorlevel%\r\n";
        const std::string command = "cd '" + dir_.string() + "' && WINEPREFIX='" QUAVIN_WINE_PREFIX
                                    "' WINEDEBUG=-all '" QUAVIN_WINE "' cmd /c line.bat >run.log 2>&1";
        RunResult run;
        const int raw = std::system(command.c_str());
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        run.output = slurp(dir_ / "run.log");
        fs::remove(dir_ / "run.log");
        fs::remove(dir_ / "line.bat");
        return run;
    }

private:
    fs::path dir_;
};
#endif

// A clean run prints progress messages only: no message of the program's
// own ("quavin: ..."), no error or warning of the definitions.
bool isCleanOutput(const std::string& output)
{
    for (const std::string& line : splitLines(output)) {
        std::string lower = line;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        for (const char* sign : {"quavin:", "error", "warning", "unknown", "invalid"})
            if (lower.find(sign) != std::string::npos)
                return false;
    }
    return true;
}

void expectOutput(const RunResult& run, const Block* expected, const std::string& what)
{
    if (!expected) {
        EXPECT_EQ(run.status, 0) << what << "\n" << run.output;
        EXPECT_TRUE(isCleanOutput(run.output)) << what << " printed a problem:\n" << run.output;
        return;
    }
    // An error stops the job; warnings do not.
    const bool error = std::any_of(expected->lines.begin(), expected->lines.end(),
                                   [](const std::string& line) { return line.find("error") != std::string::npos; });
    if (error)
        EXPECT_NE(run.status, 0) << what << " fails\n" << run.output;
    else
        EXPECT_EQ(run.status, 0) << what << " succeeds\n" << run.output;
    for (const std::string& line : expected->lines) {
        if (line.empty())
            continue;
        EXPECT_TRUE(run.output.find(line) != std::string::npos)
            << what << " should print \"" << line << "\"; it printed:\n" << run.output;
    }
}

// The module a definition block is tried in: the block as its song message,
// four 64-frame samples (a wave for FDS and N106 instruments, a drum for
// DPCM ones) and one pattern, empty but for `firstRow` (IT's packed bytes of
// row 0).
void writeDefinitionModule(const std::vector<std::string>& block, const fs::path& path,
                           const std::vector<uint8_t>& firstRow = {})
{
    ItModule module;
    std::snprintf(module.title, sizeof module.title, "%s", "doc block");
    module.channelPan.fill(32);
    module.channelVolume.fill(64);
    module.orders[0] = 0;
    module.orders[1] = 255;
    module.orderCount = 2;
    auto pattern = std::make_unique<ItPattern>();
    pattern->data = firstRow;
    pattern->data.resize(firstRow.size() + 64, 0);
    pattern->dataLength = static_cast<uint16_t>(pattern->data.size());
    module.patterns.push_back(std::move(pattern));
    std::string message;
    for (const std::string& line : block)
        message += line + "\r";
    message.push_back('\0');
    module.messageLength = static_cast<int32_t>(message.size());
    module.message = message;
    for (int s = 0; s < 4; ++s) {
        auto sample = std::make_unique<ItSample>();
        std::snprintf(sample->name, sizeof sample->name, "sample %d", s + 1);
        sample->c5Speed = 8363;
        sample->length = 64;
        for (int i = 0; i < 64; ++i)
            sample->data.push_back(static_cast<int16_t>(std::lround(100 * std::sin(2 * M_PI * i * (s + 1) / 64))));
        module.samples.push_back(std::move(sample));
    }
    std::string reason;
    ASSERT_TRUE(writeModule(module, path.string(), &reason)) << reason;
}

std::string trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    const size_t last = text.find_last_not_of(" \t");
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// One line of a sh block: its "&&"-joined commands in order. The program's
// own commands and plain file commands run in the scratch folder; set-up and
// build commands (which need root, or rebuild this very checkout) are not
// run, but every file they name must exist: made by the guide's earlier
// commands, or in the checkout or the build.
RunResult runCommandLine(const fs::path& dir, const std::string& line)
{
    static const std::set<std::string> kRun = {"quavin", "./build/quavin", "build/quavin", "build/tools/nsftrace",
                                               "cp", "mv", "ls", "mkdir"};
    static const std::set<std::string> kCheckOnly = {"sh", "cmake", "ctest", "git", "cd", "sudo", "man",
                                                     "apt-get", "mednafen"};
    RunResult all{"", 0};
    std::string rest = line;
    for (;;) {
        const size_t split = rest.find("&&");
        const std::string command = trim(rest.substr(0, split));
        std::istringstream words(command);
        std::string first;
        words >> first;
        if (kRun.count(first)) {
            const RunResult run = runShell(dir, command);
            all.output += run.output;
            if (run.status != 0) {
                all.status = run.status;
                return all;
            }
        } else if (kCheckOnly.count(first)) {
            for (std::string word; words >> word;) {
                if (word.starts_with("-") || word.find("://") != std::string::npos || word.starts_with("/") ||
                    word.find('/') == std::string::npos)
                    continue;
                // A file the guide made before, one of the checkout, or one of the build.
                const bool built = word.starts_with("build/") || word.starts_with("./build/");
                const fs::path path = built ? kBinary / word.substr(word.find("build/") + 6) : kSource / word;
                if (!fs::exists(dir / word) && !fs::exists(path)) {
                    all.output += "error: '" + word + "' does not exist\n";
                    all.status = 127;
                }
            }
        } else {
            all.output += "error: the guide's runner does not know the command '" + first + "'\n";
            all.status = 127;
            return all;
        }
        if (split == std::string::npos)
            return all;
        rest = rest.substr(split + 2);
    }
}

// --- The blocks of every guide file ---

class GuideFile : public testing::TestWithParam<fs::path> {};

TEST_P(GuideFile, EveryBlockRunsAsShown)
{
    const fs::path file = GetParam();
    const std::vector<Block> blocks = fencedBlocks(slurp(file));
    Scratch scratch(file.stem().string());
#ifdef QUAVIN_WINDOWS_EXE
    WindowsScratch windows(file.stem().string());
#endif
    for (size_t b = 0; b < blocks.size(); ++b) {
        const Block& block = blocks[b];
        const std::string where = file.filename().string() + ":" + std::to_string(block.line);
        const Block* expected = b + 1 < blocks.size() && blocks[b + 1].info == "output" ? &blocks[b + 1] : nullptr;
        if (block.isDefinitions()) {
            const fs::path nsf = scratch.dir() / "block.nsf";
            fs::remove(nsf);
            writeDefinitionModule(block.lines, scratch.dir() / "block.it");
            const RunResult run = runShell(scratch.dir(), "quavin -q block.it -o block.nsf");
            expectOutput(run, expected, "the definition block at " + where);
            EXPECT_EQ(fs::exists(nsf), run.status == 0) << where << ": an NSF is written exactly when the run succeeds";
        } else if (block.info == "sh") {
            RunResult all{"", 0};
            for (const std::string& line : block.lines) {
                if (line.empty() || line.starts_with("#"))
                    continue;
                const RunResult run = runCommandLine(scratch.dir(), line);
                all.output += run.output;
                if (!expected)
                    expectOutput(run, nullptr, "'" + line + "' at " + where);
            }
            if (expected)
                expectOutput(all, expected, "the commands at " + where);
        } else if (block.info == "bat") {
#ifdef QUAVIN_WINDOWS_EXE
            for (const std::string& line : block.lines)
                expectOutput(windows.run(line), nullptr, "'" + line + "' (Windows) at " + where);
#endif
        } else {
            EXPECT_TRUE(block.info == "output" || block.info == "text")
                << where << ": a block is a definition block ([[QUAVIN]] first), sh, bat, output or text";
        }
    }
}

std::string fileName(const testing::TestParamInfo<fs::path>& info)
{
    std::string name = info.param.stem().string();
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Docs, GuideFile, testing::ValuesIn(guideFiles()), fileName);

// --- The reference names everything the program knows ---

// The `words` of the headings of one guide file.
std::set<std::string> headingWords(const std::string& file, int level)
{
    std::set<std::string> words;
    for (const std::string& heading : headings(slurp(kSource / "docs" / file), level))
        for (const std::string& word : codeWords(heading))
            words.insert(word);
    return words;
}

TEST(Reference, EveryCommandHasItsSectionAndEverySectionACommand)
{
    const std::set<std::string> documented = headingWords("definitions.md", 3);
    std::set<std::string> known;
    for (std::string_view keyword : mmlCommandKeywords()) {
        known.insert(std::string(keyword));
        EXPECT_TRUE(documented.count(std::string(keyword))) << "definitions.md has no ### heading for `" << keyword << "`";
    }
    for (const std::string& word : documented)
        EXPECT_TRUE(known.count(word)) << "definitions.md documents `" << word << "`, which is no command";
}

TEST(Reference, EveryChannelAndInstrumentTypeIsInTheChipHeadings)
{
    const std::set<std::string> documented = headingWords("chips.md", 2);
    std::set<std::string> known;
    for (const channels::Channel& c : channels::kChannels)
        known.insert(std::string(c.name));
    for (const channels::Type& t : channels::kTypes)
        known.insert(std::string(t.keyword));
    for (const std::string& name : known)
        EXPECT_TRUE(documented.count(name)) << "chips.md has no ## heading naming `" << name << "`";
    for (const std::string& word : documented)
        EXPECT_TRUE(known.count(word)) << "chips.md names `" << word << "`, which is no channel or type";
}

// The cells of the rows of every table of a file whose header row is
// `header`.
std::vector<std::vector<std::string>> tableRows(const std::string& text, const std::string& header)
{
    std::vector<std::vector<std::string>> rows;
    bool inTable = false;
    for (const std::string& line : splitLines(text)) {
        if (line == header) {
            inTable = true;
            continue;
        }
        if (!line.starts_with("|")) {
            inTable = false;
            continue;
        }
        if (!inTable || line.starts_with("|---"))
            continue;
        std::vector<std::string> cells;
        for (size_t at = 1, end; (end = line.find('|', at)) != std::string::npos; at = end + 1)
            cells.push_back(trim(line.substr(at, end - at)));
        rows.push_back(cells);
    }
    return rows;
}

// The channel codes a cell names: `squ`, `sq2` or a run `n61`..`n68`
// (other marked words are left out).
std::set<int> channelCodesIn(const std::string& cell)
{
    std::set<int> codes;
    static const std::regex kName("`([^`]+)`");
    int previous = -1;
    size_t previousEnd = 0;
    for (std::sregex_iterator it(cell.begin(), cell.end(), kName), end; it != end; ++it) {
        const int code = channels::codeNamed((*it)[1].str());
        if (code < 0)
            continue;
        const std::string between = cell.substr(previousEnd, static_cast<size_t>(it->position()) - previousEnd);
        if (previous >= 0 && between.find("..") != std::string::npos)
            for (int c = previous; c < code; ++c)
                codes.insert(c);
        codes.insert(code);
        previous = code;
        previousEnd = static_cast<size_t>(it->position() + it->length());
    }
    return codes;
}

std::string noteName(int note)
{
    static const char* const kNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
    return kNames[note % 12] + std::to_string(note / 12);
}

// The chip of an expansion-sound bit, as the docs name it.
std::string_view chipName(uint8_t chip)
{
    switch (chip) {
    case 0: return "2A03";
    case kChipVrc6: return "VRC6";
    case kChipVrc7: return "VRC7";
    case kChipFds: return "FDS";
    case kChipMmc5: return "MMC5";
    case kChipN106: return "N106";
    case kChipFme7: return "FME7";
    }
    return "?";
}

TEST(Reference, TheDefinitionsChannelAndTypeTablesAreTheChannelTable)
{
    const std::string text = slurp(kSource / "docs" / "definitions.md");
    std::set<int> listed;
    for (const auto& row : tableRows(text, "| names | channels | chip |")) {
        ASSERT_EQ(row.size(), 3u);
        for (int code : channelCodesIn(row[0])) {
            EXPECT_TRUE(listed.insert(code).second) << "`" << channels::channel(static_cast<uint8_t>(code)).name << "` twice";
            const std::string_view chip = chipName(channels::channel(static_cast<uint8_t>(code)).chip);
            EXPECT_TRUE(row[2].starts_with(chip)) << row[0] << " is on the " << chip;
        }
    }
    EXPECT_EQ(listed.size(), static_cast<size_t>(kChannelCodeCount)) << "the map names' table lists every channel";

    std::set<std::string> types;
    for (const auto& row : tableRows(text, "| keyword | plays on | duty envelope |")) {
        ASSERT_EQ(row.size(), 3u);
        const int number = channels::typeNamed(std::regex_replace(row[0], std::regex("`"), ""));
        ASSERT_GE(number, 0) << row[0] << " is no type";
        types.insert(row[0]);
        const channels::Type& type = channels::type(static_cast<uint8_t>(number));
        std::set<int> made;
        for (const channels::Channel& c : channels::kChannels)
            if (c.kind == type.playsOn)
                made.insert(c.code);
        EXPECT_EQ(channelCodesIn(row[1]), made) << row[0] << " plays on";
        const std::string range = std::to_string(type.lowestDuty) + ".." + std::to_string(type.highestDuty);
        if (type.dutyAccepted)
            EXPECT_TRUE(row[2].ends_with(range)) << row[0] << "'s duty envelope takes " << range;
        else
            EXPECT_EQ(row[2], "none") << row[0] << " takes no duty envelope";
    }
    EXPECT_EQ(types.size(), static_cast<size_t>(kInstrumentTypeCount)) << "the types' table lists every type";
}

TEST(Reference, TheChipTablesGiveEachChannelItsTypeAndNotes)
{
    const std::string text = slurp(kSource / "docs" / "chips.md");
    std::set<int> listed;
    for (const auto& row : tableRows(text, "| channel | type | notes | volume | duty envelope |")) {
        ASSERT_EQ(row.size(), 5u);
        const int type = channels::typeNamed(std::regex_replace(row[1], std::regex("`"), ""));
        ASSERT_GE(type, 0) << row[1] << " is no type";
        for (int code : channelCodesIn(row[0])) {
            listed.insert(code);
            EXPECT_TRUE(channels::playsOn(static_cast<uint8_t>(type), static_cast<uint8_t>(code))) << row[0] << " " << row[1];
            const channels::NoteRange range = channels::noteRange(static_cast<uint8_t>(code), 0.0);
            const std::string notes = noteName(range.lowest) + " to " + noteName(range.highest);
            EXPECT_TRUE(row[2].starts_with(notes)) << row[0] << " plays " << notes << ", not " << row[2];
        }
    }
    EXPECT_EQ(listed.size(), static_cast<size_t>(kChannelCodeCount)) << "the chip tables list every channel";
}

// The first cell of every table row of a file, without its marks.
std::set<std::string> tableKeys(const std::string& text)
{
    std::set<std::string> keys;
    for (const std::string& line : splitLines(text)) {
        if (!line.starts_with("|"))
            continue;
        const size_t end = line.find('|', 1);
        std::string cell = trim(line.substr(1, end - 1));
        cell.erase(std::remove(cell.begin(), cell.end(), '`'), cell.end());
        cell.erase(std::remove(cell.begin(), cell.end(), '*'), cell.end());
        keys.insert(cell);
    }
    return keys;
}

TEST(Reference, EveryItEffectHasARow)
{
    // IT's effect letters, the S commands by their first digit, and the
    // volume column's kinds (as trackers show them).
    std::vector<std::string> effects;
    for (char c = 'A'; c <= 'Z'; ++c)
        if (c != 'S')
            effects.push_back(std::string(1, c));
    for (const char* s : {"S0", "S1", "S2", "S3", "S4", "S5", "S6", "S7", "S8", "S9", "SA", "SB", "SC", "SD", "SE", "SF"})
        effects.push_back(s);
    for (const char* v : {"v0", "a0", "b0", "c0", "d0", "e0", "f0", "g0", "h0", "p0"})
        effects.push_back(v);
    const std::set<std::string> rows = tableKeys(slurp(kSource / "docs" / "effects.md"));
    for (const std::string& effect : effects) {
        const bool found = std::any_of(rows.begin(), rows.end(), [&](const std::string& key) {
            return key == effect || key.starts_with(effect + "x") || key.starts_with(effect + "y") ||
                   (effect.size() == 2 && std::islower(static_cast<unsigned char>(effect[0])) && key.starts_with(effect));
        });
        EXPECT_TRUE(found) << "effects.md has no table row for " << effect;
    }
}

// GitHub's anchor of a heading: lower case, punctuation dropped, blanks as "-".
std::string anchorOf(const std::string& heading)
{
    std::string anchor;
    for (unsigned char c : heading) {
        if (std::isalnum(c) || c == '-' || c == '_')
            anchor.push_back(static_cast<char>(std::tolower(c)));
        else if (c == ' ')
            anchor.push_back('-');
    }
    return anchor;
}

TEST(Reference, EveryLinkLeadsToAFileAndHeading)
{
    static const std::regex kLink(R"(\]\(([^)#:]*)(#[^)]*)?\))");
    for (const fs::path& file : guideFiles()) {
        const std::string text = slurp(file);
        for (std::sregex_iterator it(text.begin(), text.end(), kLink), end; it != end; ++it) {
            const std::string target = (*it)[1];
            const std::string anchor = (*it)[2].matched ? std::string((*it)[2]).substr(1) : "";
            const fs::path linked = target.empty() ? file : file.parent_path() / target;
            SCOPED_TRACE(file.filename().string() + ": " + std::string((*it)[0]));
            ASSERT_TRUE(fs::exists(linked)) << linked;
            if (anchor.empty())
                continue;
            std::set<std::string> anchors;
            for (const std::string& heading : headings(slurp(linked)))
                anchors.insert(anchorOf(heading));
            EXPECT_TRUE(anchors.count(anchor)) << "no heading with the anchor #" << anchor;
        }
    }
}

// nsf-layout.md gives the driver's RAM as the linker placed it.
// The table of play-call cycles, and the stress songs' headroom below it,
// are what the benchmarks measure (bench/BenchSongs.h): the same songs on
// the 6502 bench, the mean rounded to a whole cycle. After a change of the
// driver's speed, QUAVIN_WRITE_FIGURES=1 writes the measured figures into
// nsf-layout.md.
std::string withThousands(long value)
{
    std::string text = std::to_string(value);
    for (size_t at = text.size(); at > 3 && text[at - 4] != '-'; at -= 3)
        text.insert(at - 3, ",");
    return text;
}

TEST(Reference, TheDriversCyclesAreAsMeasured)
{
    const fs::path layoutFile = kSource / "docs" / "nsf-layout.md";
    const std::string layout = slurp(layoutFile);
    std::vector<std::pair<std::pair<size_t, size_t>, std::string>> written;
    auto number = [](std::string text) {
        text.erase(std::remove(text.begin(), text.end(), ','), text.end());
        return std::stol(text);
    };
    static const std::regex kRow(R"(\n  \| [^|\n]+ \| [^|\n]+ \| ([0-9,]+) \| ([0-9,]+) \|)");
    std::vector<std::smatch> rows;
    for (std::sregex_iterator it(layout.begin(), layout.end(), kRow), end; it != end; ++it)
        rows.push_back(*it);

    const benchsongs::PlayCost measured[] = {
        benchsongs::realSongsCost(),
        benchsongs::stressCost(benchsongs::Stress::Busy5, 1),
        benchsongs::stressCost(benchsongs::Stress::Busy16, 1),
        benchsongs::stressCost(benchsongs::Stress::Vrc7c, 1),
    };
    ASSERT_EQ(rows.size(), std::size(measured)) << "rows of the cycle table in nsf-layout.md";
    uint64_t busiest = 0;
    for (size_t row = 0; row < rows.size(); ++row) {
        const benchsongs::PlayCost& cost = measured[row];
        if (row == 0 && cost.error == "pingus-data is not installed")
            continue;
        ASSERT_EQ(cost.error, "") << "row " << row + 1;
        EXPECT_EQ(number(rows[row][1]), std::lround(cost.mean)) << "mean cycles, row " << row + 1;
        EXPECT_EQ(number(rows[row][2]), static_cast<long>(cost.peak)) << "slowest play call, row " << row + 1;
        written.push_back({{size_t(rows[row].position(1)), size_t(rows[row].length(1))}, withThousands(std::lround(cost.mean))});
        written.push_back({{size_t(rows[row].position(2)), size_t(rows[row].length(2))}, withThousands(static_cast<long>(cost.peak))});
        if (row > 0)
            busiest = std::max(busiest, cost.peak);
    }
    static const std::regex kHeadroom(R"(\(the busiest by (-?[0-9]+) cycles\))");
    const std::string headroom = std::to_string(benchsongs::kNtscFrameCycles - busiest);
    std::smatch said;
    ASSERT_TRUE(std::regex_search(layout, said, kHeadroom)) << "nsf-layout.md should give the busiest song's headroom";
    EXPECT_EQ(said[1].str(), headroom) << "the busiest song's headroom in nsf-layout.md";
    written.push_back({{size_t(said.position(1)), size_t(said.length(1))}, headroom});

    // The play call taken apart: a table of two columns, in the order of these figures.
    static const std::regex kFigure(R"(\n  \| [^|\n]+ \| ([0-9,]+) \|(?=\n))");
    std::vector<std::smatch> figures;
    for (std::sregex_iterator it(layout.begin(), layout.end(), kFigure), end; it != end; ++it)
        figures.push_back(*it);
    const benchsongs::DriverFigures driver = benchsongs::driverFigures();
    ASSERT_EQ(driver.error, "");
    const bool real = driver.realPeak != 0;  // pingus-data installed
    const std::pair<double, bool> measuredFigures[] = {
        {driver.realPerAudibleChannel, real}, {driver.idle, true}, {driver.heldNote, true},
        {static_cast<double>(driver.init), real}};
    ASSERT_EQ(figures.size(), std::size(measuredFigures)) << "rows of the play call's figures in nsf-layout.md";
    for (size_t row = 0; row < figures.size(); ++row) {
        if (!measuredFigures[row].second)
            continue;
        EXPECT_EQ(number(figures[row][1]), std::lround(measuredFigures[row].first)) << "figure " << row + 1;
        written.push_back({{size_t(figures[row].position(1)), size_t(figures[row].length(1))},
                           withThousands(std::lround(measuredFigures[row].first))});
    }

    if (std::getenv("QUAVIN_WRITE_FIGURES")) {
        std::sort(written.begin(), written.end(), [](const auto& a, const auto& b) { return a.first.first > b.first.first; });
        std::string rewritten = layout;
        for (const auto& [place, text] : written)
            rewritten.replace(place.first, place.second, text);
        std::ofstream(layoutFile, std::ios::binary) << rewritten;
    }
}

TEST(Reference, TheDriversMemoryIsAsLinked)
{
    const std::string map = slurp(kBinary / "driver" / "driver.map");
    const std::string layout = slurp(kSource / "docs" / "nsf-layout.md");
    static const std::regex kSegment(R"((ZEROPAGE|BSS)\s+([0-9A-F]{6})\s+([0-9A-F]{6})\s+([0-9A-F]{6}))");
    int found = 0;
    for (std::sregex_iterator it(map.begin(), map.end(), kSegment), end; it != end; ++it, ++found) {
        const bool zeroPage = (*it)[1] == "ZEROPAGE";
        const int digits = zeroPage ? 2 : 4;
        const std::string range = "$" + (*it)[2].str().substr(6 - digits) + "-$" + (*it)[3].str().substr(6 - digits);
        const std::string bytes = std::to_string(std::stoi((*it)[4], nullptr, 16)) + " bytes";
        const std::string expected = zeroPage ? bytes + " of zero page (" + range + ")" : bytes + " at " + range;
        EXPECT_NE(layout.find(expected), std::string::npos) << "nsf-layout.md should say \"" << expected << "\"";
    }
    EXPECT_EQ(found, 2) << map;
}

// The longest piece of a message's text between its printf fields.
std::string literalPart(const std::string& text)
{
    std::string longest;
    for (const std::string& piece : splitLines(std::regex_replace(text, std::regex("%[a-z]+"), "\n")))
        if (piece.size() > longest.size())
            longest = piece;
    return longest;
}

TEST(Reference, EveryErrorAndWarningIsExplained)
{
    // Lines of prose wrap anywhere: every run of blanks counts as one space.
    const std::string guide = std::regex_replace(slurp(kSource / "docs" / "definitions.md"), std::regex("\\s+"), " ");
    for (const MessageInfo& message : kMessages) {
        const std::string part = literalPart(message.text);
        EXPECT_NE(guide.find(part), std::string::npos)
            << "definitions.md does not explain " << message.name << ": \"" << message.text << "\"";
    }
}

// --- The manual page ---

// The page's text without roff's escapes ("\-\-output" is "--output").
std::string manualText()
{
    std::string text = slurp(kSource / "quavin.1");
    text = std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
    return std::regex_replace(text, std::regex(R"(\\)"), "");
}

TEST(ManualPage, NamesEveryOptionOfTheHelpAndEveryCommand)
{
    const std::string manual = manualText();
    Scratch scratch("manual");
    const RunResult help = runShell(scratch.dir(), "quavin --help");
    static const std::regex kOption(R"((^|\s)(--?[a-z]+))");
    std::set<std::string> options;
    for (std::sregex_iterator it(help.output.begin(), help.output.end(), kOption), end; it != end; ++it)
        options.insert((*it)[2]);
    EXPECT_GE(options.size(), 8u) << help.output;
    for (const std::string& option : options)
        EXPECT_NE(manual.find(option), std::string::npos) << "quavin.1 does not name " << option;
    for (std::string_view keyword : mmlCommandKeywords())
        EXPECT_TRUE(std::regex_search(manual, std::regex("\n\\.BI? " + std::string(keyword) + "\\b")))
            << "quavin.1 has no entry for " << keyword;
    EXPECT_NE(help.output.find("docs/getting-started.md"), std::string::npos) << "--help points to the guide";
}

TEST(ManualPage, FormatsWithoutWarnings)
{
    if (std::system("command -v groff >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "groff is not installed";
    Scratch scratch("groff");
    const RunResult run =
        runShell(scratch.dir(), "groff -man -Tutf8 -ww -z '" + (kSource / "quavin.1").string() + "'");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "");
}

// Each row of the effect tables, tried: a pulse song whose one cell plays the
// effect warns exactly when the row says "warning".
TEST(Reference, TheEffectTablesSayWhichEffectsWarn)
{
    static const std::regex kEffect(R"(^([A-Z])(x|y|xx|xy)$)");
    static const std::regex kSCommand(R"(^S([0-9A-F])x$)");
    // The volume column's kinds by their first letter, and a value of each.
    static const std::map<char, int> kVolume = {{'v', 32}, {'a', 66}, {'b', 76}, {'c', 86}, {'d', 96},
                                                {'e', 106}, {'f', 116}, {'g', 194}, {'h', 204}, {'p', 160}};
    Scratch scratch("effects");
    int tried = 0;
    for (const std::string& line : splitLines(slurp(kSource / "docs" / "effects.md"))) {
        if (!line.starts_with("| `"))
            continue;
        const std::string key = line.substr(3, line.find('`', 3) - 3);
        const std::string played = line.substr(line.rfind('|', line.size() - 2));
        std::smatch m;
        std::vector<uint8_t> cell = {0x81};  // channel 1, a new mask
        if (std::regex_match(key, m, kEffect) && key != "Sxx") {
            cell.insert(cell.end(), {0x0B, 60, 1, static_cast<uint8_t>(m.str(1)[0] - 'A' + 1), 0x11});
        } else if (std::regex_match(key, m, kSCommand)) {
            cell.insert(cell.end(), {0x0B, 60, 1, 19, static_cast<uint8_t>(std::stoi(m.str(1), nullptr, 16) << 4 | 1)});
        } else if (key.size() >= 3 && kVolume.count(key[0]) && std::isdigit(static_cast<unsigned char>(key[1]))) {
            cell.insert(cell.end(), {0x07, 60, 1, static_cast<uint8_t>(kVolume.at(key[0]))});
        } else {
            continue;
        }
        writeDefinitionModule({"[[QUAVIN]]", "map squ", "instr lead", "type pulse"}, scratch.dir() / "effect.it", cell);
        const RunResult run = runShell(scratch.dir(), "quavin -q effect.it -o effect.nsf");
        const bool warns = run.output.find("warning") != std::string::npos;
        EXPECT_EQ(warns, played.find("warning") != std::string::npos)
            << "effects.md: " << key << " says \"" << played << "\"; quavin printed:\n" << run.output;
        ++tried;
    }
    EXPECT_GE(tried, 26 + 15 + 10);
}

// --- The chip examples ---

struct ChipExample {
    const char* name;
    uint8_t chips;        // the NSF header's expansion byte
    bool libgmePlaysAll;  // Debian's libgme emulates every chip it maps
};

void PrintTo(const ChipExample& example, std::ostream* out) { *out << example.name; }

class Example : public testing::TestWithParam<ChipExample> {};

TEST_P(Example, ConvertsCleanlyAndItsPackLoads)
{
    const ChipExample& example = GetParam();
    Scratch scratch(std::string("example_") + example.name);
    const std::string module = std::string("build/examples/") + example.name + ".it";
    expectOutput(runShell(scratch.dir(), "quavin -q " + module + " -o song.nsf"), nullptr, module);
    const std::string nsf = slurp(scratch.dir() / "song.nsf");
    ASSERT_GE(nsf.size(), 128u);
    EXPECT_EQ(static_cast<uint8_t>(nsf[0x7B]), example.chips) << "the NSF's expansion chips";
    if (example.libgmePlaysAll) {
        std::string error;
        const auto pcm = nsfaudio::renderTrack(std::span(reinterpret_cast<const uint8_t*>(nsf.data()), nsf.size()),
                                               0, 3.0, error);
        ASSERT_TRUE(pcm) << error;
        const std::vector<float> audio = nsfaudio::toMono(*pcm);
        EXPECT_GT(*std::max_element(audio.begin(), audio.end()), 0.01f) << "the NSF plays in libgme";
    }

    expectOutput(runShell(scratch.dir(), "quavin -q -p " + module + " -o pack.it"), nullptr, "-p " + module);
    const std::string pack = slurp(scratch.dir() / "pack.it");
    std::ostringstream log;
    openmpt::module player(pack.data(), pack.size(), log);
    ItModule source;
    ASSERT_EQ(readModule(source, (scratch.dir() / module).string()).status, ReadStatus::Ok);
    MessageLog definitionLog(false);
    EXPECT_EQ(static_cast<size_t>(player.get_num_instruments()),
              parseMml(songMessage(source), moduleSamples(source), definitionLog).instruments.size());
    EXPECT_GT(player.get_num_samples(), player.get_num_instruments());
    std::vector<float> audio(44100);
    EXPECT_EQ(player.read(44100, audio.size(), audio.data()), audio.size());
    EXPECT_GT(*std::max_element(audio.begin(), audio.end()), 0.01f) << "the preview plays";
}

const ChipExample kChipExamples[] = {
    {"vrc6", 0x01, true}, {"vrc7", 0x02, false}, {"fds", 0x04, false}, {"mmc5", 0x08, false},
    {"n106", 0x10, true}, {"fme7", 0x20, true}, {"multichip", 0x11, false},
};

INSTANTIATE_TEST_SUITE_P(Chips, Example, testing::ValuesIn(kChipExamples),
                         [](const testing::TestParamInfo<ChipExample>& info) { return std::string(info.param.name); });

}  // namespace
