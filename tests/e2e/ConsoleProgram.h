#pragma once
// The real program in console mode as a child of the test.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/TestSupport.h"

extern char** environ;

// The program with its standard output on a pipe and its standard error in a file; killed and
// reaped at the end of the scope if it is still running.
class Program {
public:
    // `withoutDisplay` runs it as on a machine without any display; `startDirectory`, when
    // given, is the directory it is started in; `descriptorLimit`, when given, is the program's
    // hard and soft limit of open descriptors.
    explicit Program(const std::vector<std::string>& arguments, bool withoutDisplay = false,
                     const std::string& startDirectory = "", int descriptorLimit = 0) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
        errorPath = scratch.file("stderr.txt");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (!startDirectory.empty()) posix_spawn_file_actions_addchdir_np(&actions, startDirectory.c_str());
        std::vector<char*> argv;
        std::vector<std::string> all = {ZORVANE_PROGRAM};
        if (descriptorLimit > 0) all = {"prlimit", "--nofile=" + std::to_string(descriptorLimit), ZORVANE_PROGRAM};
        all.insert(all.end(), arguments.begin(), arguments.end());
        for (std::string& each : all) argv.push_back(each.data());
        argv.push_back(nullptr);
        std::vector<char*> environment;
        for (char** entry = environ; *entry; ++entry) {
            std::string variable = *entry;
            bool display = variable.rfind("DISPLAY=", 0) == 0 || variable.rfind("WAYLAND_DISPLAY=", 0) == 0;
            bool runtime = variable.rfind("XDG_RUNTIME_DIR=", 0) == 0;
            if (!(withoutDisplay && display) && !runtime) environment.push_back(*entry);
        }
        // Each copy gets its own single-copy lock, so that tests running side by side (and a
        // copy the user runs) do not turn each other away.
        runtimeVariable = "XDG_RUNTIME_DIR=" + scratch.path();
        environment.push_back(runtimeVariable.data());
        environment.push_back(nullptr);
        int result = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environment.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        output = out[0];
        if (result != 0) throw std::runtime_error("posix_spawn failed");
    }

    ~Program() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        ::close(output);
    }

    // The next line of standard output, or "" when none comes within 20 s.
    std::string readLine() {
        for (;;) {
            size_t end = pending.find('\n');
            if (end != std::string::npos) {
                std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                return line;
            }
            pollfd watch{output, POLLIN, 0};
            if (::poll(&watch, 1, 20000) <= 0) return "";
            char buffer[256];
            ssize_t got = ::read(output, buffer, sizeof buffer);
            if (got <= 0) return "";
            pending.append(buffer, static_cast<size_t>(got));
        }
    }

    // The port from "Listening on http://127.0.0.1:PORT/", or 0.
    unsigned waitForPort() {
        std::string line = readLine();
        const std::string prefix = "Listening on http://127.0.0.1:";
        if (line.compare(0, prefix.size(), prefix) != 0) {
            ADD_FAILURE() << "unexpected first line: '" << line << "', stderr: " << errors();
            return 0;
        }
        return static_cast<unsigned>(std::stoul(line.substr(prefix.size())));
    }

    // The exit code once the program has ended; -1 when it has not within 20 s or died by a signal.
    int waitForExit() {
        for (int i = 0; i < 2000; ++i) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

    int stop(int signal) {
        kill(pid, signal);
        return waitForExit();
    }

    std::string errors() const { return readFile(errorPath); }

private:
    TempDirectory scratch;
    std::string errorPath;
    std::string runtimeVariable;
    pid_t pid = -1;
    int output = -1;
    std::string pending;
};

inline std::vector<std::string> consoleArguments(const std::string& root, const std::string& port = "0") {
    return {"--console", "--host", "127.0.0.1", "--port", port, "--root", root};
}
