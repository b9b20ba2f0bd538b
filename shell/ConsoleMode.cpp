/*
 * Runs the server in the foreground without a window. It parses the options, loads the settings
 * file and lays the given options over it, and blocks SIGINT, SIGTERM and SIGUSR1. It then starts
 * an HTTPServer over a RequestDispatcher and sleeps in sigwait until one of those signals arrives.
 * ConsoleEvents prints the log lines and, unless --no-request-log is given, one line per request.
 * If the server stops without being asked, the onStopped hook raises SIGUSR1, which becomes exit
 * code 1. SIGINT and SIGTERM stop the server and give 0. Bad options give 2, and a settings or
 * start failure gives 1.
 */
#include "shell/ConsoleMode.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <unistd.h>
#include <vector>

#include "core/ProgramFolders.h"
#include "core/YException.h"
#include "core/YNetworkAddresses.h"
#include "events/ConsoleEvents.h"
#include "content/RequestDispatcher.h"
#include "http/HTTPServer.h"
#include "shell/PortAdvice.h"
#include "shell/QRCode.h"
#include "shell/Usage.h"
#include "shell/SettingsFile.h"

namespace {
// The pointers point into argv and stay null when the option is not given; requestLog starts true
// and only --no-request-log clears it.
struct ConsoleOptions {
    const char* host = nullptr;
    const char* port = nullptr;
    const char* root = nullptr;
    bool verbose = false;
    bool requestLog = true;
    bool live = false;
    bool reachableFromNetwork = false;
};

// A later occurrence wins, so --port 80 --port 8080 leaves 8080. An option that needs a value but
// comes last, such as a trailing --host, has hasValue false and falls into the error branch.
bool parseOptions(int argc, char** argv, ConsoleOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        bool hasValue = i + 1 < argc;
        // These mode flags are accepted here and have no effect on the options.
        if (std::strcmp(argument, "--console") == 0 || std::strcmp(argument, "-autostart") == 0) continue;
        if (std::strcmp(argument, "-v") == 0) {
            options.verbose = true;
        } else if (std::strcmp(argument, "--no-request-log") == 0) {
            options.requestLog = false;
        } else if (std::strcmp(argument, "--live") == 0) {
            options.live = true;
        } else if (std::strcmp(argument, "--lan") == 0) {
            options.reachableFromNetwork = true;
        } else if (std::strcmp(argument, "--host") == 0 && hasValue) {
            options.host = argv[++i];
        } else if (std::strcmp(argument, "--port") == 0 && hasValue) {
            options.port = argv[++i];
        } else if (std::strcmp(argument, "--root") == 0 && hasValue) {
            options.root = argv[++i];
        } else {
            std::fprintf(stderr, "Unknown or incomplete option '%s'.\n", argument);
            printUsage(stderr);
            return false;
        }
    }
    return true;
}

// Who holds the port and where to go instead.
void printPortAdvice(const ServerSettings& settings, const YBindException& e) {
    // The settings passed in are the ones that were tried. Either part of the advice may be
    // missing: an empty text prints nothing, and a freePort of 0 means there is no port to
    // suggest.
    PortAdvice advice = advisePort(settings, e.getSystemError());
    if (!advice.text.isEmpty()) std::fprintf(stderr, "%s\n", advice.text.c_str());
    if (advice.freePort != 0) std::fprintf(stderr, "Use --port %u to serve there.\n", advice.freePort);
}

YString rootFromStartDirectory(const char* root, const YString& startDirectory) {
    // A relative root is joined to startDirectory, not to the current directory: --root site
    // started in /home/u gives /home/u/site. When realPath returns empty, the joined text is kept
    // as it is.
    YString path = root[0] == '/' ? YString(root) : startDirectory + "/" + root;
    YString resolved = YSystem::realPath(path.c_str());
    return resolved.isEmpty() ? path : resolved;
}

// Where other devices reach the site, and a QR code of the first address for a phone's camera.
void printNetworkAddresses(unsigned port) {
    // Only the first URL gets a QR code; with no URL there is nothing to encode, so only the note
    // is printed.
    std::vector<YString> urls = YNetworkAddresses::siteUrls(YNetworkAddresses::ofThisMachine(), port);
    if (urls.empty()) {
        std::printf("Listening on all addresses, but no network address was found: other devices cannot reach "
                    "this machine now.\n");
        return;
    }
    std::printf("Listening on all addresses; other devices on this network can open:\n");
    for (const YString& url : urls) std::printf("%s\n", url.c_str());
    std::printf("QR code of %s:\n%s", urls.front().c_str(), QRCode(urls.front()).toTerminalText().c_str());
}

// A port given on the command line must be a plain decimal number; 0 asks for any free port.
bool parsePort(const char* text, uint32_t& port) {
    char* end = nullptr;
    unsigned long value = std::strtoul(text, &end, 10);
    // Empty text and trailing characters are rejected: "" and "80x" fail, while "8080" gives 8080.
    // The value is held only to 32 bits here.
    if (!*text || *end || value > 0xFFFFFFFFul) return false;
    port = static_cast<uint32_t>(value);
    return true;
}
}

int runConsole(int argc, char** argv, const YString& startDirectory) {
    ConsoleOptions options;
    if (!parseOptions(argc, argv, options)) return 2;
    ServerSettings settings;
    try {
        loadSettingsFile(settings);
    } catch (const YException& e) {
        std::fprintf(stderr, "Cannot read %s: %s\n", settingsFilePath().c_str(), e.toString().c_str());
        return 1;
    }
    // Options only switch settings on or replace them; nothing on the command line turns
    // liveReload or reachableFromNetwork off once the file has set them.
    if (options.host) settings.host = options.host;
    if (options.live) settings.liveReload = true;
    if (options.reachableFromNetwork) settings.reachableFromNetwork = true;
    // A root named on the command line means what it means in the shell that gave it.
    if (options.root) settings.documentPath = rootFromStartDirectory(options.root, startDirectory);
    // Checked before anything starts, so an invalid --port exits with 2; without the option the
    // port from the file stays.
    if (options.port && !parsePort(options.port, settings.port)) {
        std::fprintf(stderr, "Invalid port '%s'.\n", options.port);
        return 2;
    }
    // Applies to any document path, so a root that came from the settings file is made absolute
    // too.
    settings.documentPath = absoluteDocumentPath(settings.documentPath);

    // Signals are taken by sigwait below, never by a server thread.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);
    // Blocked before any server thread exists, so threads started later inherit the mask and these
    // signals wait, pending, for sigwait.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // One line per request comes from the request view (unless --no-request-log: then the server
    // builds no request records at all); -v adds the details and the protocol trace.
    ConsoleEvents sink(options.verbose ? 3 : 1);
    // Set before server.stop, so a stop that this function asks for is not taken as the server
    // ending on its own.
    std::atomic<bool> stopping{false};
    sink.onStopped = [&stopping] {
        // A server that stops unasked wakes sigwait with SIGUSR1, which sets the exit code to 1.
        if (!stopping) kill(getpid(), SIGUSR1);
    };
    // Level 3 with -v and 1 otherwise.
    setServerEvents(&sink, sink.getMaxLevel());
    if (options.requestLog) setRequestSink(&sink);
    int exitCode = 0;
    {
        // The braces make the server and the dispatcher go before the sinks are cleared below. The
        // dispatcher is declared first, so it is destroyed after the server built on it.
        RequestDispatcher dispatcher;
        dispatcher.setConfigDirectory(ProgramFolders::ofThisProgram().namedConfigDirectory());
        HTTPServer server(dispatcher);
        server.setSettings(settings);
        try {
            logMessage("Webserver starting ...", 1);
            server.start();
        } catch (const YException& e) {
            logException(e);
            std::fprintf(stderr, "Cannot start the server: %s\n", e.toString().c_str());
            // Only a bind failure gets port advice. The sinks are detached before returning
            // because sink lives in this stack frame.
            if (const auto* bind = dynamic_cast<const YBindException*>(&e)) printPortAdvice(settings, *bind);
            setRequestSink(nullptr);
            setServerEvents(nullptr);
            return 1;
        }
        // Uses getBoundPort, not settings.port: with --port 0 the server picks a port, and this
        // prints the one it took.
        std::printf("Listening on %s\n", YNetworkAddresses::url(settings.host, server.getBoundPort()).c_str());
        if (settings.reachableFromNetwork) printNetworkAddresses(server.getBoundPort());
        // Flushed so the addresses show at once even when stdout is a pipe, which would otherwise
        // hold them in a buffer.
        std::fflush(stdout);
        int received = 0;
        sigwait(&signals, &received);
        if (received == SIGUSR1) exitCode = 1;
        stopping = true;
        logMessage("Webserver stopping ...", 1);
        server.stop();
    }
    // Detached after the server is gone and before sink goes out of scope on return.
    setRequestSink(nullptr);
    setServerEvents(nullptr);
    return exitCode;
}
