#pragma once
// The program as a child process for the shell tests: standard output on a pipe, an environment
// of its own, killed and reaped at the end of the scope.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <thread>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/TestSupport.h"

extern char** environ;

inline constexpr auto WAIT_LIMIT = std::chrono::seconds(20);

// The program as a child process with its standard output on a pipe; killed and reaped at the
// end of the scope if it still runs.
class ChildProgram {
public:
    // `overrides` ("NAME=value") replace the inherited variables of the same name.
    ChildProgram(const std::string& program, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& overrides) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
        output = fds[0];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        std::vector<std::string> environment;
        for (char** variable = environ; *variable; ++variable) {
            std::string entry = *variable;
            bool replaced = false;
            for (const std::string& replacement : overrides)
                replaced = replaced || entry.compare(0, replacement.find('=') + 1, replacement, 0, replacement.find('=') + 1) == 0;
            if (!replaced) environment.push_back(entry);
        }
        environment.insert(environment.end(), overrides.begin(), overrides.end());
        std::vector<char*> argv{const_cast<char*>(program.c_str())}, envp;
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        for (std::string& variable : environment) envp.push_back(variable.data());
        envp.push_back(nullptr);
        int result = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (result != 0) throw std::runtime_error("posix_spawn failed");
    }
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;
    ~ChildProgram() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        close(output);
    }

    // Reads standard output until `text` has appeared or the output ends; bounded.
    bool waitForOutput(const std::string& text) {
        auto deadline = std::chrono::steady_clock::now() + WAIT_LIMIT;
        while (received.find(text) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd entry{output, POLLIN, 0};
            if (poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[1024];
            ssize_t got = read(output, buffer, sizeof buffer);
            if (got <= 0) return received.find(text) != std::string::npos;
            received.append(buffer, static_cast<size_t>(got));
        }
        return true;
    }

    // Waits for the end of the process (bounded, then killed); its exit code, -1 for a signal.
    int waitForExit() {
        auto deadline = std::chrono::steady_clock::now() + WAIT_LIMIT;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            usleep(20000);
        }
        pid = -1;
        waitForOutput("\x01");  // drain what is left
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The port from "Listening on http://127.0.0.1:<port>/".
    unsigned listeningPort() const {
        size_t colon = received.find(':', received.find("http://") + 7);
        return colon == std::string::npos ? 0 : static_cast<unsigned>(std::stoul(received.substr(colon + 1)));
    }

    pid_t pid = -1;
    std::string received;

private:
    int output = -1;
};

// A copy of the built program with its files, so that what it saves stays out of the build.
inline std::string copyProgram(const TempDirectory& directory) {
    namespace fs = std::filesystem;
    fs::path built = fs::path(ZORVANE_PROGRAM).parent_path();
    fs::path app = fs::path(directory.path()) / "app";
    fs::create_directories(app);
    fs::copy_file(ZORVANE_PROGRAM, app / "zorvane");
    fs::permissions(app / "zorvane", fs::perms::owner_all);
    fs::copy_file(built / "zorvane-desktop.so", app / "zorvane-desktop.so");
    fs::copy(built / "cfg", app / "cfg", fs::copy_options::recursive);
    fs::copy(built / "www", app / "www", fs::copy_options::recursive);
    return (app / "zorvane").string();
}

// The first answer of a server that may still be starting; "" after 20 s.
inline std::string firstAnswer(unsigned port, const std::string& request) {
    auto deadline = std::chrono::steady_clock::now() + WAIT_LIMIT;
    while (std::chrono::steady_clock::now() < deadline) {
        try {
            return httpExchange(port, request);
        } catch (const std::runtime_error&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    return "";
}
