#include "io/SafeWrite.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <system_error>

namespace {

// Attempts at a free temporary name before giving up; names only collide
// with files left behind by a run of the same process number.
constexpr int kNameAttempts = 100;
// Room left for the suffix within the usual 255-byte limit of a name.
constexpr size_t kMaxStemLength = 200;

std::atomic<unsigned> nameCounter{0};

// The file path names: symbolic links followed to the file they lead to.
std::filesystem::path resolvedTarget(const std::string& path)
{
    std::error_code error;
    if (!std::filesystem::is_symlink(path, error))
        return path;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    return error ? std::filesystem::path(path) : resolved;
}

// The signals that end a run from outside (Ctrl-C, kill, a closed terminal).
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The temporary file an ending signal removes before the run ends. One write
// at a time is guarded (the program writes one file at a time; a second
// write alongside goes unguarded); the path is set before `guarded` is.
char guardedPath[4096];
std::atomic<bool> guardTaken{false};
volatile std::sig_atomic_t guarded = 0;

extern "C" void removeGuardedAndEnd(int signal)
{
    if (guarded)
        unlink(guardedPath);
    // The handler was reset on entry: raised again, the signal ends the run
    // as it would have without it, once the handler returns.
    raise(signal);
}

// While it lives, an ending signal removes the temporary file first. Signals
// the program ignores or handles itself are left as they are.
class InterruptGuard {
public:
    explicit InterruptGuard(const std::string& path)
    {
        if (path.size() >= sizeof guardedPath || guardTaken.exchange(true))
            return;
        owner_ = true;
        std::memcpy(guardedPath, path.c_str(), path.size() + 1);
        guarded = 1;
        struct sigaction action {};
        action.sa_handler = removeGuardedAndEnd;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
            sigaction(kEndingSignals[i], nullptr, &previous_[i]);
            installed_[i] = previous_[i].sa_handler == SIG_DFL && !(previous_[i].sa_flags & SA_SIGINFO) &&
                            sigaction(kEndingSignals[i], &action, nullptr) == 0;
        }
    }
    ~InterruptGuard()
    {
        if (!owner_)
            return;
        for (size_t i = 0; i < std::size(kEndingSignals); ++i)
            if (installed_[i])
                sigaction(kEndingSignals[i], &previous_[i], nullptr);
        guarded = 0;
        guardTaken = false;
    }
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

private:
    bool owner_ = false;
    struct sigaction previous_[std::size(kEndingSignals)] {};
    bool installed_[std::size(kEndingSignals)] {};
};

// Removes the temporary file unless it was renamed, also when the run is
// ended by a signal meanwhile.
struct TemporaryFile {
    std::string path;
    bool renamed = false;
    std::optional<InterruptGuard> guard;
    void created(const std::string& name)
    {
        path = name;
        guard.emplace(name);
    }
    ~TemporaryFile()
    {
        if (!path.empty() && !renamed)
            std::remove(path.c_str());
    }
};

} // namespace

std::string replaceProblem(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return errno == ENOENT ? std::string() : std::string(std::strerror(errno));
    if (S_ISREG(info.st_mode) && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return "it is read-only";
    if (access(path.c_str(), W_OK) != 0)
        return std::strerror(errno);
    return std::string();
}

bool writeFileSafely(const std::string& path, const std::function<bool(BinaryFile&)>& write,
                     std::string& failure)
{
    const std::filesystem::path target = resolvedTarget(path);
    failure = replaceProblem(target.string());
    if (!failure.empty())
        return false;

    BinaryFile file;
    struct stat info;
    const bool exists = stat(target.c_str(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        // A device or a pipe (-o /dev/null) is written as it is: renaming a
        // file over it would replace it.
        file.openForWriting(target.string());
        if (!file.isOpen()) {
            failure = file.lastError();
            return false;
        }
        if (!write(file))
            return false;
        file.close();
        failure = file.lastError();
        return failure.empty();
    }
    TemporaryFile temporary;
    const std::string stem = (target.parent_path() / target.filename().string().substr(0, kMaxStemLength)).string();
    for (int attempt = 0; attempt < kNameAttempts && !file.isOpen(); ++attempt) {
        const std::string name = stem + ".quavin-" + std::to_string(getpid()) + "-" +
                                 std::to_string(nameCounter++) + ".tmp";
        file.openForWritingNew(name);
        if (file.isOpen())
            temporary.created(name);
        else if (file.lastError() != std::strerror(EEXIST))
            break;
    }
    if (!file.isOpen()) {
        failure = file.lastError();
        return false;
    }

    if (!write(file))
        return false;
    file.flushToDisk();
    file.close();
    if (file.writeFailed()) {
        failure = file.lastError();
        return false;
    }
    if (exists)
        chmod(temporary.path.c_str(), info.st_mode & 07777);
    if (std::rename(temporary.path.c_str(), target.c_str()) != 0) {
        failure = std::strerror(errno);
        return false;
    }
    temporary.renamed = true;
    return true;
}
