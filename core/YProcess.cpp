#include "core/YProcess.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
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

std::vector<char*> environmentEntries(const char* block) {
    std::vector<char*> entries;
    for (const char* at = block; *at; at += std::char_traits<char>::length(at) + 1)
        entries.push_back(const_cast<char*>(at));
    entries.push_back(nullptr);
    return entries;
}

// Descriptor actions and attributes of a spawn, released however the spawn ends.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;

    SpawnSetup(int input, int output, int error) {
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input, 0);
        posix_spawn_file_actions_adddup2(&actions, output, 1);
        posix_spawn_file_actions_adddup2(&actions, error, 2);
        // Whatever another thread opened without close-on-exec stays with the server.
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        posix_spawnattr_setpgroup(&attributes, 0);
        sigset_t signals;
        sigemptyset(&signals);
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

int YProcess::start(const char* commandLine, const char* environmentBlock, int input, int output, int error) {
    reap(std::chrono::milliseconds(0));
    std::vector<std::string> words = splitAtBlanks(commandLine);
    if (words.empty()) return ENOENT;
    std::vector<char*> arguments;
    for (std::string& word : words) arguments.push_back(word.data());
    arguments.push_back(nullptr);
    std::vector<char*> environment = environmentEntries(environmentBlock);
    SpawnSetup setup(input, output, error);
    // glibc spawns with a vfork-like clone: cheap in a large process, and a failed exec comes
    // back as the result.
    pid_t child = -1;
    int result = posix_spawnp(&child, arguments[0], &setup.actions, &setup.attributes, arguments.data(), environment.data());
    if (result != 0) return result;
    pid = child;
    return 0;
}

void YProcess::killGroup() {
    if (pid > 0) ::kill(-pid, SIGKILL);
}

bool YProcess::reapIfEnded() {
    int status = 0;
    pid_t result;
    do {
        result = ::waitpid(pid, &status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result == 0) return false;
    pid = -1;
    return true;
}

void YProcess::waitUpTo(std::chrono::milliseconds grace) {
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
    while (std::chrono::steady_clock::now() < deadline && !reapIfEnded())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void YProcess::reap(std::chrono::milliseconds grace) {
    if (pid <= 0 || reapIfEnded()) return;
    if (grace.count() > 0) {
        waitUpTo(grace);
        if (pid <= 0 || reapIfEnded()) return;
    }
    killGroup();
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
}
