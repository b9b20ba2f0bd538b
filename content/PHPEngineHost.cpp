#include "content/PHPEngineHost.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "content/PHPEngine.h"
#include "content/PHPHandOff.h"
#include "core/YProcessHandle.h"
#include "core/YSystem.h"
#include "core/YUnixChannel.h"

namespace {
constexpr auto SESSION_CLEANUP = std::chrono::seconds(60);
}

void PHPEngineHost::run(int argc, char** argv) {
    YUnixChannel control(3);
    // Scripts see the environment the server was started with.
    unsetenv("ZORVANE_PHP_ENGINE_HOST");
    const char* configDirectory = argc > 2 ? argv[2] : "cfg";
    // Without folders named, relative paths mean the current directory, as they always did.
    std::string current = YSystem::getCurrentDirectory().str();
    std::string logDirectory = argc > 3 ? argv[3] : current;
    std::string temporaryDirectory = argc > 4 ? argv[4] : current + "/tmp";
    // Engines are reaped by the kernel; the server learns of an engine's end from its channel.
    signal(SIGCHLD, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    PHPHandOff::Hello hello;
    std::string failure;
    if (!PHPEngine::startup(configDirectory, logDirectory, temporaryDirectory, hello, failure)) {
        control.sendText(std::string(1, PHPHandOff::FAILED) + failure);
        _exit(1);
    }
    control.send(&hello, sizeof hello);
    const int hostPid = static_cast<int>(getpid());
    // Expired sessions are removed here, at start and then while the host waits, instead of by
    // a request that happens to draw PHP's collector: that request waited for a scan of the
    // whole session folder.
    using Clock = std::chrono::steady_clock;
    PHPEngine::removeExpiredSessions();
    auto nextCleanup = Clock::now() + SESSION_CLEANUP;
    std::string message;
    for (;;) {
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextCleanup - Clock::now()).count();
        int got = control.receive(message, nullptr, static_cast<int>(std::max<long long>(wait, 0)));
        if (got == 0) break;
        if (Clock::now() >= nextCleanup) {
            PHPEngine::removeExpiredSessions();
            nextCleanup = Clock::now() + SESSION_CLEANUP;
        }
        if (got < 0 || message[0] != PHPHandOff::SPAWN) continue;
        YUnixChannel serverEnd, engineEnd;
        try {
            YUnixChannel::createPair(serverEnd, engineEnd);
        } catch (...) {
            control.sendText(std::string(1, PHPHandOff::FAILED) + "No channel for a PHP engine.");
            continue;
        }
        pid_t pid = fork();
        if (pid == 0) {
            control.close();
            serverEnd.close();
            PHPEngine::serve(engineEnd, hostPid);
        }
        engineEnd.close();
        if (pid < 0) {
            control.sendText(std::string(1, PHPHandOff::FAILED) + "A PHP engine could not be started.");
            continue;
        }
        char reply[1 + sizeof(int32_t)];
        reply[0] = PHPHandOff::ENGINE;
        auto engine = static_cast<int32_t>(pid);
        std::memcpy(reply + 1, &engine, sizeof engine);
        // A handle taken before the engine can end and be reaped: the server's signals can then
        // never reach another process that got the same number.
        YProcessHandle handle = YProcessHandle::open(pid);
        control.send(reply, sizeof reply, serverEnd.get(), handle.get());
    }
    // No PHP shut-down: the engines still use what the host set up, and end with it.
    _exit(0);
}
