// Replacing a file whole or not at all.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "io/SafeWrite.h"

namespace {

namespace fs = std::filesystem;

class SafeWrite : public testing::Test {
protected:
    fs::path dir = fs::path(QUAVIN_BINARY_DIR) / "test-scratch" /
                   (std::string("SafeWrite.") + testing::UnitTest::GetInstance()->current_test_info()->name());
    void SetUp() override
    {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string path(const char* name) const { return (dir / name).string(); }

    static void put(const std::string& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
    static std::string get(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> all;
        for (const auto& entry : fs::directory_iterator(dir))
            all.push_back(entry.path().filename().string());
        std::sort(all.begin(), all.end());
        return all;
    }
};

auto writing(const char* text)
{
    return [text](BinaryFile& file) {
        file.writeText(text);
        return true;
    };
}

TEST_F(SafeWrite, WritesANewFileAndReplacesAnOldOneKeepingItsMode)
{
    const std::string out = path("out.nsf");
    std::string failure = "stale";
    ASSERT_TRUE(writeFileSafely(out, writing("first"), failure)) << failure;
    EXPECT_EQ(failure, "");
    EXPECT_EQ(get(out), "first");

    const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(out, mode);
    ASSERT_TRUE(writeFileSafely(out, writing("second"), failure)) << failure;
    EXPECT_EQ(get(out), "second");
    EXPECT_EQ(fs::status(out).permissions(), mode);
    EXPECT_EQ(names(), std::vector<std::string>{"out.nsf"});
}

TEST_F(SafeWrite, FailuresLeaveTheTargetAndNoTemporary)
{
    const std::string out = path("out.nsf");
    put(out, "old");
    std::string failure;

    EXPECT_FALSE(writeFileSafely(out, [](BinaryFile& file) { file.writeText("half"); return false; }, failure));
    EXPECT_EQ(failure, "") << "the writer gave up and said why itself";

    EXPECT_THROW(writeFileSafely(
                     out, [](BinaryFile& file) -> bool { file.writeText("half"); throw std::runtime_error("x"); },
                     failure),
                 std::runtime_error);

    fs::permissions(out, fs::perms::owner_read | fs::perms::group_read);
    EXPECT_FALSE(writeFileSafely(out, writing("new"), failure));
    EXPECT_EQ(failure, "it is read-only");
    EXPECT_EQ(get(out), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"out.nsf"});

    fs::create_directory(path("folder.nsf"));
    EXPECT_FALSE(writeFileSafely(path("folder.nsf"), writing("new"), failure));
    EXPECT_NE(failure, "");
    EXPECT_EQ(names(), (std::vector<std::string>{"folder.nsf", "out.nsf"}));

    EXPECT_FALSE(writeFileSafely(path("missing/out.nsf"), writing("new"), failure));
    EXPECT_EQ(failure, "No such file or directory");
}

TEST_F(SafeWrite, ALinkKeepsPointingAtTheReplacedFile)
{
    fs::create_directory(dir / "songs");
    const std::string real = path("songs/real.nsf");
    put(real, "old");
    fs::create_symlink("songs/real.nsf", dir / "link.nsf");
    std::string failure;
    ASSERT_TRUE(writeFileSafely(path("link.nsf"), writing("new"), failure)) << failure;
    EXPECT_TRUE(fs::is_symlink(dir / "link.nsf"));
    EXPECT_EQ(get(real), "new");
    EXPECT_EQ(names(), (std::vector<std::string>{"link.nsf", "songs"}));
}

// A pipe or a device (-o /dev/null) is written into, never replaced by a file.
TEST_F(SafeWrite, APipeIsWrittenIntoNotReplaced)
{
    const std::string pipe = path("pipe.nsf");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = get(pipe); });
    std::string failure;
    EXPECT_TRUE(writeFileSafely(pipe, writing("through the pipe"), failure)) << failure;
    reader.join();
    EXPECT_EQ(received, "through the pipe");
    EXPECT_TRUE(fs::is_fifo(pipe));
    EXPECT_EQ(names(), std::vector<std::string>{"pipe.nsf"});
}

// A run ended by a signal while it writes leaves the old file and no
// temporary behind and ends as the signal ends it; an ignored signal lets
// the write finish.
TEST_F(SafeWrite, ASignalDuringTheWriteLeavesNoTemporary)
{
    const struct {
        int signal;
        bool ignored;
    } cases[] = {{SIGINT, false}, {SIGTERM, false}, {SIGHUP, false}, {SIGINT, true}};
    for (const auto& c : cases) {
        const std::string out = path("out.nsf");
        put(out, "old");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (c.ignored)
                std::signal(c.signal, SIG_IGN);
            std::string failure;
            const bool written = writeFileSafely(
                out,
                [&](BinaryFile& file) {
                    file.writeText("half");
                    raise(c.signal);
                    file.writeText(" and the rest");
                    return true;
                },
                failure);
            _exit(written ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (c.ignored) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            EXPECT_EQ(get(out), "half and the rest");
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << c.signal << ": " << status;
            EXPECT_EQ(get(out), "old");
        }
        EXPECT_EQ(names(), std::vector<std::string>{"out.nsf"}) << c.signal;
    }
}

} // namespace
