// Runs the quavin program as a user would and checks what it prints, what
// it writes and its exit status.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"--help", "song.it"}}) {
        RunResult r = run(args);
        EXPECT_EQ(r.out, expected);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
    EXPECT_TRUE(files().empty()) << "help reads and writes nothing";
}

TEST_F(QuavinCli, EarlyEndsAreMessagesAndFailures)
{
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{"-h"}, "nothing to do.\n"},
        {{"-q"}, "nothing to do.\n"},
        {{"song.it", "-t"}, "some kind of error.\nmissing output file!?\n"},
        {{"-u", "1", "songs.nsf"}, " oops this isnt implemented yet.\n"},
    };
    for (const Case& c : cases) {
        RunResult r = run(c.args);
        EXPECT_EQ(r.out, c.out) << c.args.front();
        EXPECT_EQ(r.status, 1) << c.args.front();
    }
    EXPECT_TRUE(files().empty());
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
        {{"-q", "text.it"}, "quavin: 'text.it' is not an IT module\n"},
        {{"-p", "missing.it"}, "quavin: cannot open 'missing.it': No such file or directory\n"},
        {{"-p", "text.it", "-o", "out.it"}, "quavin: 'text.it' is not an IT module\n"},
    };
    for (const Case& c : cases) {
        RunResult r = run(c.args);
        EXPECT_EQ(r.err, c.err) << c.args.back();
        EXPECT_EQ(r.status, 1) << c.args.back();
    }
    EXPECT_EQ(files(), std::vector<std::string>{"text.it"});
    EXPECT_EQ(slurp(dir / "text.it"), "this is not a module");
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

    r = run({"--fade", "soon", "demo.it", "-o", "other.nsfe"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quavin: --fade takes a number of seconds from 0 to 3600, not \"soon\"\n");
    EXPECT_EQ(files(), (std::vector<std::string>{"demo.it", "untitled.it", "untitled.nsfe"}));
}

} // namespace
