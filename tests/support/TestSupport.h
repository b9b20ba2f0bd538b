#pragma once
// Shared helpers for the tests: temporary directories, socket pairs, a raw HTTP client, and a
// server that is always stopped when the test ends.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "core/ServerSettings.h"
#include "core/YSocket.h"
#include "events/ServerEvents.h"
#include "content/RequestDispatcher.h"
#include "http/HTTPServer.h"

// A fresh directory under /tmp, removed with everything in it at the end of the scope.
class TempDirectory {
public:
    TempDirectory();
    ~TempDirectory();
    const std::string& path() const { return root; }
    std::string file(const std::string& name) const { return root + "/" + name; }
    // Writes `content` to `name` (creating parent directories).
    std::string write(const std::string& name, const std::string& content) const;
    void makeDirectory(const std::string& name) const;

private:
    std::string root;
};

// Two connected stream sockets: `server` for the code under test, `client` for the test.
struct SocketPair {
    SocketPair();
    ~SocketPair();
    // Sends bytes as the client would, then optionally half-closes the client's sending side.
    void send(const std::string& bytes, bool thenShutdown = false);
    // Everything the server side wrote, up to the end of its stream (close `server` first).
    std::string receiveAll();

    YSocket server;
    int client = -1;
};

// Sends `request` into a fresh socket pair (then half-closes), runs `serve` on the server end on
// a thread of its own and returns everything it wrote once it has returned and the end is closed.
// Reading while `serve` writes keeps large bodies from filling the pair's buffers.
std::string serveOnSocketPair(const std::string& request, const std::function<void(YSocket&)>& serve);

// A ServerEvents sink that keeps every line; registered for its lifetime.
class RecordingEvents : public ServerEvents {
public:
    explicit RecordingEvents(int maxLevel = 3);
    ~RecordingEvents();
    void serverStarted() override;
    void serverStopped() override;
    void logMessage(const char* text, int level) override;
    // The texts logged at `level`, in order.
    std::vector<std::string> lines(int level) const;
    bool contains(int level, const std::string& text) const;
    int startedCount() const;
    int stoppedCount() const;

private:
    mutable std::mutex lock;
    std::vector<std::pair<int, std::string>> logged;
    int started = 0;
    int stopped = 0;
};

// The loopback address a test client connects to; tests never use another address.
enum class Loopback { IPv4, IPv6 };

// Sends `request` to 127.0.0.1:port and returns everything received until the server closes.
std::string httpExchange(unsigned port, const std::string& request);
// The same through the loopback given; "refused" when nobody accepts there.
std::string httpExchangeOn(Loopback loopback, unsigned port, const std::string& request);
// The body of a raw response (after the first empty line).
std::string responseBody(const std::string& response);
// Polls until `done` holds; false after 10 s.
template <typename Condition>
bool eventually(Condition done) {
    for (int i = 0; i < 1000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}
// "HTTP/1.1 200 OK": the first line of a response.
std::string statusLineOf(const std::string& response);
// The response with the Date header's value replaced by "<date>".
std::string maskDate(const std::string& response);
std::string readFile(const std::string& path);
std::string sha256File(const std::string& path);
std::string sha256(const std::string& data);
// Runs a shell command and returns its standard output.
std::string runCommand(const std::string& command, int* exitCode = nullptr);
int countOpenDescriptors();
int countThreads();

// A raw TCP client of 127.0.0.1:port (or [::1]:port); every receive gives up after 20 s. Throws
// std::runtime_error when nobody accepts there.
class TestClient {
public:
    explicit TestClient(unsigned port, Loopback loopback = Loopback::IPv4);
    ~TestClient();
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;
    // Throws when the server stops taking bytes; trySend says so instead.
    void send(const std::string& bytes);
    bool trySend(const std::string& bytes);
    // Everything until the server closes (or 20 s pass without data).
    std::string receiveAll();
    // Everything received so far, once `text` is among it (or the server closes, or 20 s pass
    // without data).
    std::string receiveUntil(const std::string& text);
    // Whether anything (data or the end of the stream) arrives within `wait`.
    bool answers(std::chrono::milliseconds wait);
    // Ends the sending direction: the server sees the end of the request stream.
    void endSending();
    // Ends both directions; a send blocked on another thread returns.
    void shutdown();
    void close();

private:
    int fd = -1;
    std::string received;
};

// A loopback port that another socket listens on, for as long as the object lives.
struct BusyPort {
    BusyPort();
    ~BusyPort();
    BusyPort(const BusyPort&) = delete;
    BusyPort& operator=(const BusyPort&) = delete;
    unsigned port = 0;
    int fd = -1;
};

// A loopback port that was free a moment ago (for forms that do not accept port 0).
unsigned freePort();
// Whether a process that is not ours to reap is gone or a zombie within a few seconds.
bool endsSoon(pid_t pid);

// Makes a directory the current one for the scope, as the program's own directory is.
class InDirectory {
public:
    explicit InDirectory(const std::string& path);
    ~InDirectory();
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;

private:
    std::string previous;
};

// An HTTPServer on 127.0.0.1 and an ephemeral port, stopped and joined at the end of the scope.
class RunningServer {
public:
    // An empty `configDirectory` keeps the server's default ("cfg").
    explicit RunningServer(const std::string& documentPath,
                           std::chrono::milliseconds receiveTimeout = std::chrono::milliseconds(30000),
                           const std::string& configDirectory = "",
                           const std::function<void(ServerSettings&)>& adjust = {});
    ~RunningServer();
    unsigned port() const { return server->getBoundPort(); }
    HTTPServer& get() { return *server; }

private:
    std::unique_ptr<RequestDispatcher> dispatcher;
    std::unique_ptr<HTTPServer> server;
};
