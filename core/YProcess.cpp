/*
 * Starts child processes with posix_spawn and reaps them. start splits a command line, resolves
 * the program through a PATH search cached in `programs`, and builds argv and envp as pointer
 * vectors into local strings. SpawnSetup then gives the child its three descriptors, a clean
 * signal state and a new process group. The pid member is the only per-instance state. Each start
 * first reaps any previous child, and reapIfEnded and reap set pid to -1 once waitpid has
 * collected it. The program cache is shared by all instances under programsLock.
 */
#include "core/YProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {
// Runs of spaces or tabs count as one separator, and leading or trailing blanks give no empty
// word: "  ls  -l " gives {"ls", "-l"}. Quotes have no meaning.
std::vector<std::string> splitAtBlanks(const char* text) {
    std::vector<std::string> words;
    std::string word;
    for (const char* at = text; *at; ++at) {
        if (*at != ' ' && *at != '\t') {
            word += *at;
            continue;
        }
        if (!word.empty()) words.push_back(std::move(word));
        word.clear();
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

// Steps over NUL-terminated entries until an empty one. "A=1\0B=2\0\0" gives two pointers and a
// nullptr, and a block starting with NUL gives an empty environment. The pointers point into
// `block`, which must outlive the spawn.
std::vector<char*> environmentEntries(const char* block) {
    std::vector<char*> entries;
    for (const char* at = block; *at; at += std::char_traits<char>::length(at) + 1)
        entries.push_back(const_cast<char*>(at));
    entries.push_back(nullptr);
    return entries;
}

// Where PATH finds each program, remembered: every directory searched costs the spawned child a
// failed exec.
std::mutex programsLock;
// A cached path is not checked again until a spawn from it fails with ENOENT.
std::unordered_map<std::string, std::string> programs;

std::string findProgram(const std::string& name) {
    // A name with a slash is used as given, relative to the working directory when not absolute.
    if (name.find('/') != std::string::npos) return name;
    {
        std::lock_guard<std::mutex> hold(programsLock);
        auto known = programs.find(name);
        if (known != programs.end()) return known->second;
    }
    const char* path = std::getenv("PATH");
    std::string directories = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // The `<=` lets the text after the last colon be tried too. An empty entry means the current
    // directory, so "/bin:" tries "/bin/name" and then "./name".
    while (start <= directories.size()) {
        size_t end = directories.find(':', start);
        if (end == std::string::npos) end = directories.size();
        std::string directory = directories.substr(start, end - start);
        std::string candidate = (directory.empty() ? "." : directory) + "/" + name;
        struct stat info;
        // Only a regular file this process may execute counts; a directory or a non-executable
        // file of that name is passed over.
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
            std::lock_guard<std::mutex> hold(programsLock);
            programs[name] = candidate;
            return candidate;
        }
        start = end + 1;
    }
    // Not found: the bare name goes to posix_spawnp, which searches itself and reports its own
    // errno.
    return name;
}

void forgetProgram(const std::string& name) {
    std::lock_guard<std::mutex> hold(programsLock);
    programs.erase(name);
}

// Descriptor actions and attributes of a spawn, released however the spawn ends.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;

    // File actions run in the order added: the three dup2s come first, then every descriptor from
    // 3 up is closed, so sources of 3 or above survive only as their copies.
    SpawnSetup(int input, int output, int error) {
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input, 0);
        posix_spawn_file_actions_adddup2(&actions, output, 1);
        posix_spawn_file_actions_adddup2(&actions, error, 2);
        // Whatever another thread opened without close-on-exec stays with the server.
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        // Group 0 makes the child lead a new group whose id is its pid, which is what kill(-pid)
        // in terminateGroup and killGroup reaches.
        posix_spawnattr_setpgroup(&attributes, 0);
        sigset_t signals;
        sigemptyset(&signals);
        // The empty mask is stored here, before the signals are added below, so the child starts
        // with nothing blocked whatever the caller's mask is.
        posix_spawnattr_setsigmask(&attributes, &signals);
        // Handlers end with the exec anyway; only an ignored signal would live on in the child.
        // The short list keeps the spawn cheap (the child resets each one with a system call).
        for (int ignored : {SIGPIPE, SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGCHLD, SIGALRM, SIGUSR1, SIGUSR2, SIGXFSZ,
                            SIGTSTP, SIGTTIN, SIGTTOU})
            sigaddset(&signals, ignored);
        posix_spawnattr_setsigdefault(&attributes, &signals);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};
}

int YProcess::start(const char* commandLine, const char* environmentBlock, int input, int output, int error,
                    const char* lastArgument) {
    // A previous child still running is killed and waited for first, so pid never stands for two
    // children.
    reap(std::chrono::milliseconds(0));
    std::vector<std::string> words = splitAtBlanks(commandLine);
    // An empty or all-blank command line spawns nothing.
    if (words.empty()) return ENOENT;
    // Never split: a blank in a file name must not turn into an argument of the interpreter.
    if (lastArgument) words.emplace_back(lastArgument);
    std::vector<char*> arguments;
    // The pointers point into `words`, which therefore must not change again before the spawn;
    // this is why lastArgument was appended first.
    for (std::string& word : words) arguments.push_back(word.data());
    arguments.push_back(nullptr);
    std::vector<char*> environment = environmentEntries(environmentBlock);
    SpawnSetup setup(input, output, error);
    // glibc spawns with a vfork-like clone: cheap in a large process, and a failed exec comes
    // back as the result.
    pid_t child = -1;
    std::string program = findProgram(words[0]);
    int result = posix_spawnp(&child, program.c_str(), &setup.actions, &setup.attributes, arguments.data(), environment.data());
    // A program moved since it was found: search again.
    if (result == ENOENT && program != words[0]) {
        forgetProgram(words[0]);
        result = posix_spawnp(&child, words[0].c_str(), &setup.actions, &setup.attributes, arguments.data(), environment.data());
    }
    if (result != 0) return result;
    // pid is set only on success; after a failure it is still -1 from the reap above.
    pid = child;
    return 0;
}

// Builds its own file actions that put passedFd at 3 and close 4 and up, and uses SpawnSetup only
// for its attributes. Its 0, 1, 2 dup2s onto themselves are not in these actions. posix_spawn does
// no PATH search, so argv[0] must be a path.
int YProcess::startWithDescriptor(const std::vector<std::string>& arguments, int passedFd) {
    reap(std::chrono::milliseconds(0));
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    SpawnSetup setup(0, 1, 2);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, passedFd, 3);
    posix_spawn_file_actions_addclosefrom_np(&actions, 4);
    pid_t child = -1;
    int result = posix_spawn(&child, argv[0], &actions, &setup.attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) return result;
    pid = child;
    return 0;
}

void YProcess::terminateGroup() {
    // The pid > 0 guard matters: with -1, -pid would be 1, and with 0 the call would signal the
    // server's own group.
    if (pid > 0) ::kill(-pid, SIGTERM);
}

std::string YProcess::findInPath(const char* name) {
    // findProgram returns a name containing a slash, or a bare name it did not find, without
    // checking it, and a cached hit may be stale, hence the checks below.
    std::string found = findProgram(name);
    struct stat info;
    bool runnable = found.find('/') != std::string::npos && ::stat(found.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                    ::access(found.c_str(), X_OK) == 0;
    return runnable ? found : std::string();
}

void YProcess::killGroup() {
    if (pid > 0) ::kill(-pid, SIGKILL);
}

bool YProcess::reapIfEnded() {
    int status = 0;
    pid_t result;
    do {
        // With WNOHANG a 0 result means still running. Any other result, including an error such
        // as ECHILD, clears pid.
        result = ::waitpid(pid, &status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result == 0) return false;
    pid = -1;
    return true;
}

void YProcess::waitUpTo(std::chrono::milliseconds grace) {
    // A pidfd turns readable when the process ends; polling it does not reap, so reap checks again
    // afterwards. Each EINTR restarts the poll with the whole grace.
    int watch = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (watch >= 0) {
        pollfd ended{watch, POLLIN, 0};
        while (::poll(&ended, 1, static_cast<int>(grace.count())) < 0 && errno == EINTR) {
        }
        ::close(watch);
        return;
    }
    // Kernels without pidfd: look again now and then.
    auto deadline = std::chrono::steady_clock::now() + grace;
    // Polls every 5 ms until the deadline; here reapIfEnded reaps the child itself.
    while (std::chrono::steady_clock::now() < deadline && !reapIfEnded())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void YProcess::reap(std::chrono::milliseconds grace) {
    if (pid <= 0 || reapIfEnded()) return;
    if (grace.count() > 0) {
        waitUpTo(grace);
        // pid <= 0 covers the fallback path having already reaped; the pidfd path still needs
        // reapIfEnded.
        if (pid <= 0 || reapIfEnded()) return;
    }
    // The kill reaches the whole group, grandchildren included, but the blocking waitpid collects
    // only the direct child.
    killGroup();
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
}
