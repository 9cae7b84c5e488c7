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
        {{"demo.it", "-o", "demo.it"}, "quavin: the output 'demo.it' is the input module 'demo.it'; nothing was written\n"},
        {{"demo.it", "-o", "link.it"}, "quavin: the output 'link.it' is the input module 'demo.it'; nothing was written\n"},
        {{"link.it", "-o", "hard.it"}, "quavin: the output 'hard.it' is the input module 'link.it'; nothing was written\n"},
        {{"-q", "second.it", "demo.it", "-o", "./demo.it"},
         "quavin: the output './demo.it' is the input module 'demo.it'; nothing was written\n"},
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
