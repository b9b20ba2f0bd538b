/*
 * Integration tests that run HTTPServer on loopback, either with a RequestDispatcher serving a
 * temporary directory or with small test handlers. GateHandler exposes how work is split: what
 * handleWithoutBlocking answers is served on the event loop, everything else goes to handle on a
 * worker, and it counts how many calls are inside handle at once. The tests check that waiting,
 * silent, trickling and stalled clients never starve the worker pool, and that start and stop can
 * be repeated without leaking threads or descriptors. They also check how the host and
 * reachability settings choose the listening addresses and how start failures are reported.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "content/RequestDispatcher.h"
#include "http/HTTPRequest.h"
#include "http/HTTPResponse.h"
#include "http/HTTPServer.h"
#include "http/RequestHandler.h"
#include "support/TestSupport.h"

namespace {
using namespace std::chrono_literals;

// Sends one GET with a Host line and returns the raw response from httpExchange.
std::string get(unsigned port, const std::string& path) {
    return httpExchange(port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

// First line of a response without its CRLF, or the whole string when it has no CRLF, since find
// then returns npos.
std::string statusLine(const std::string& response) { return response.substr(0, response.find("\r\n")); }

// Answers "/static" on the event loop; "/wait" on a worker once released; "/read" on a worker
// after reading its body. Counts the requests inside handle().
class GateHandler : public RequestHandler {
public:
    void open(const ServerSettings&) override {}
    void close() override {}
    // Returning false hands every path except /static on to handle on a worker.
    bool handleWithoutBlocking(HTTPRequest& request, HTTPResponse& response) override {
        if (!(request.scriptName == "/static")) return false;
        answer(response, "L");
        return true;
    }
    // count is the number of calls inside handle right now and most is its highest value; both are
    // guarded by lock.
    void handle(HTTPRequest& request, HTTPResponse& response) override {
        {
            std::lock_guard<std::mutex> hold(lock);
            most = std::max(most, ++count);
        }
        if (request.scriptName == "/read") {
            char buffer[64];
            // Reads the body in 64-byte chunks until contentLength bytes are consumed or read
            // returns 0, so a body that ends early still ends the loop.
            for (int32_t left = request.contentLength; left > 0;) {
                unsigned long got = response.read(buffer, sizeof buffer);
                if (got == 0) break;
                left -= static_cast<int32_t>(got);
            }
        } else {
            std::unique_lock<std::mutex> hold(lock);
            // Any other path blocks until release(); the 20-second limit keeps a test that never
            // releases from hanging forever.
            opened.wait_for(hold, 20s, [this] { return released; });
        }
        {
            std::lock_guard<std::mutex> hold(lock);
            --count;
        }
        answer(response, "W");
    }
    // Sets released under the lock and wakes every waiting handle; later calls to handle pass at
    // once because the predicate is already true.
    void release() {
        std::lock_guard<std::mutex> hold(lock);
        released = true;
        opened.notify_all();
    }
    int inside() {
        std::lock_guard<std::mutex> hold(lock);
        return count;
    }
    int mostInside() {
        std::lock_guard<std::mutex> hold(lock);
        return most;
    }

private:
    // Content-Length 1 together with send-headers-first makes the single write emit the block and
    // then the one body byte.
    static void answer(HTTPResponse& response, const char* body) {
        response.addHeader("Content-Length", "1");
        response.setSendHeadersFirst(true);
        response.write(body, 1);
    }

    std::mutex lock;
    std::condition_variable opened;
    bool released = false;
    int count = 0;
    int most = 0;
};

ServerSettings loopback(const std::string& documentPath, uint32_t port = 0) {
    ServerSettings settings;
    settings.host = "127.0.0.1";
    settings.port = port;
    settings.documentPath = documentPath;
    return settings;
}

// Whether a TCP connection to 127.0.0.1:port is accepted by anyone.
bool accepting(unsigned port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // connect succeeds only while something listens on the port; the socket is closed either way.
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}
}

// Five more scripts than workers: the first WORKER_COUNT block in handle, the rest wait, and
// /static must still be answered by the event loop meanwhile.
TEST(HTTPServer, ScriptsRunOnAtMost15WorkersWhileTheLoopsAnswerTheRest) {
    GateHandler handler;
    HTTPServer server(handler);
    server.setSettings(loopback("/"));
    server.start();
    constexpr int SCRIPTS = HTTPServer::WORKER_COUNT + 5;
    std::vector<std::string> answers(SCRIPTS);
    std::vector<std::thread> clients;
    for (int i = 0; i < SCRIPTS; ++i)
        clients.emplace_back([&, i] { answers[i] = get(server.getBoundPort(), "/wait"); });
    // eventually polls the condition; this waits until every worker is blocked in handle.
    ASSERT_TRUE(eventually([&] { return handler.inside() == HTTPServer::WORKER_COUNT; }));
    // Every worker is taken; what needs no worker is still answered.
    EXPECT_EQ(responseBody(get(server.getBoundPort(), "/static")), "L");
    EXPECT_EQ(handler.inside(), HTTPServer::WORKER_COUNT);
    handler.release();
    for (std::thread& client : clients) client.join();
    for (const std::string& answer : answers) EXPECT_EQ(responseBody(answer), "W");
    // The waiting scripts entered handle only after others left, so the peak equals the pool size
    // and never exceeds it.
    EXPECT_EQ(handler.mostInside(), HTTPServer::WORKER_COUNT);
    EXPECT_TRUE(server.stop(10000));
}

// Twice as many connections as workers must not stop /wait or /static from being answered: even
// ones send nothing, odd ones a header cut off mid-line. release comes first, so /wait returns at
// once.
TEST(HTTPServer, SilentAndTricklingClientsHoldNoWorker) {
    GateHandler handler;
    handler.release();
    HTTPServer server(handler);
    server.setSettings(loopback("/"));
    server.start();
    std::vector<std::unique_ptr<TestClient>> holders;
    for (int i = 0; i < 2 * HTTPServer::WORKER_COUNT; ++i) {
        holders.push_back(std::make_unique<TestClient>(server.getBoundPort()));
        if (i % 2) holders.back()->send("GET /wait HTTP/1.1\r\nX-Slow:");
    }
    EXPECT_EQ(responseBody(get(server.getBoundPort(), "/wait")), "W");
    EXPECT_EQ(responseBody(get(server.getBoundPort(), "/static")), "L");
    holders.clear();
    EXPECT_TRUE(server.stop(10000));
}

// Each upload sends its head and one chunk but not the terminating zero-size chunk.
TEST(HTTPServer, SlowChunkedUploadsHoldNoWorker) {
    GateHandler handler;
    handler.release();
    HTTPServer server(handler);
    server.setSettings(loopback("/"));
    server.start();
    std::vector<std::unique_ptr<TestClient>> uploads;
    for (int i = 0; i < 2 * HTTPServer::WORKER_COUNT; ++i) {
        uploads.push_back(std::make_unique<TestClient>(server.getBoundPort()));
        uploads.back()->send("POST /read HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n12345\r\n");
    }
    // Their bodies are read before any worker sees them: scripts still run.
    EXPECT_EQ(responseBody(get(server.getBoundPort(), "/wait")), "W");
    // Only the /wait request has entered handle, so the unfinished uploads were held outside the
    // worker pool.
    EXPECT_EQ(handler.mostInside(), 1);
    for (auto& upload : uploads) {
        // Finishing the chunked body lets each upload reach handle, which reads the body and
        // answers W.
        upload->send("5\r\n67890\r\n0\r\n\r\n");
        EXPECT_EQ(responseBody(upload->receiveAll()), "W");
    }
    EXPECT_TRUE(server.stop(10000));
}

// After stop the port refuses connections, the thread count is back to its value before start, and
// exactly one start and one stop event were recorded along with the host, port and document path
// messages.
TEST(HTTPServer, StopWhileIdleEndsEverything) {
    TempDirectory site;
    RecordingEvents events;
    int threadsBefore = countThreads();
    RunningServer server(site.path());
    unsigned port = server.port();
    ASSERT_TRUE(server.get().isRunning());
    EXPECT_TRUE(server.get().stop(10000));
    EXPECT_FALSE(server.get().isRunning());
    EXPECT_FALSE(accepting(port));
    EXPECT_EQ(countThreads(), threadsBefore);
    EXPECT_EQ(events.startedCount(), 1);
    EXPECT_EQ(events.stoppedCount(), 1);
    EXPECT_TRUE(events.contains(0, "Create HTTP server: Host=127.0.0.1, Port=" + std::to_string(port)));
    EXPECT_TRUE(events.contains(0, "Document path: " + site.path()));
}

// Thirty start/stop pairs in immediate succession on one server; each stop must report success
// within its limit.
TEST(HTTPServer, StopRightAfterStartAlwaysStops) {
    TempDirectory site;
    RequestDispatcher dispatcher;
    HTTPServer server(dispatcher);
    server.setSettings(loopback(site.path()));
    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        server.start();
        ASSERT_TRUE(server.stop(10000));
    }
}

// Uploads that stall hold connections, never workers: twice as many as there are workers, and a
// request with a whole body is still answered; the stop ends them promptly without an answer.
TEST(HTTPServer, StalledUploadsHoldNoWorker) {
    GateHandler handler;
    HTTPServer server(handler);
    server.setSettings(loopback("/"));
    server.start();
    std::vector<std::unique_ptr<TestClient>> stalled;
    for (int i = 0; i < 2 * HTTPServer::WORKER_COUNT; ++i) {
        stalled.push_back(std::make_unique<TestClient>(server.getBoundPort()));
        stalled.back()->send("POST /read HTTP/1.1\r\nContent-Length: 2000000\r\n\r\n12");
    }
    // A request whose three-byte body is complete is answered while the stalled uploads hold their
    // connections.
    EXPECT_EQ(responseBody(httpExchange(server.getBoundPort(), "POST /read HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc")), "W");
    EXPECT_EQ(handler.mostInside(), 1);
    auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(server.stop(20000));
    // Stop must not wait for the stalled bodies: it has to finish well inside its own 20-second
    // limit.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
    EXPECT_FALSE(server.isRunning());
    // Each stalled client sees its connection closed with no bytes of answer.
    for (auto& client : stalled) EXPECT_EQ(client->receiveAll(), "");
}

TEST(HTTPServer, StopWhileAllWorkersAreBusyDropsTheWaitingConnection) {
    GateHandler handler;
    HTTPServer server(handler);
    server.setSettings(loopback("/"));
    server.start();
    std::vector<std::unique_ptr<TestClient>> holders;
    // /hold matches neither /static nor /read, so each of these requests blocks a worker in
    // handle, just as /wait does.
    for (int i = 0; i < HTTPServer::WORKER_COUNT; ++i) {
        holders.push_back(std::make_unique<TestClient>(server.getBoundPort()));
        holders.back()->send("GET /hold HTTP/1.1\r\n\r\n");
    }
    ASSERT_TRUE(eventually([&] { return handler.inside() == HTTPServer::WORKER_COUNT; }));
    TestClient waiting(server.getBoundPort());
    waiting.send("GET /wait HTTP/1.1\r\n\r\n");
    // requestStop is issued while every worker is blocked and one more request is waiting for a
    // worker.
    server.requestStop();
    // The waiting connection is closed without an answer.
    holders.clear();
    EXPECT_EQ(waiting.receiveAll(), "");
    // A worker that took it ignores the shut-down connection until it is let go.
    handler.release();
    // The blocked handlers can return only after release, so stop must succeed within its
    // 20-second limit.
    EXPECT_TRUE(server.stop(20000));
}

TEST(HTTPServer, StartTwiceAndStopTwiceDoNothingMore) {
    TempDirectory site;
    site.write("a.txt", "A");
    RunningServer server(site.path());
    unsigned port = server.port();
    // The server's threads come up after start() returns; an answer means they all run.
    EXPECT_EQ(responseBody(get(port, "/a.txt")), "A");
    // A second start on a running server must not add threads or change the port, and a second
    // stop still returns true.
    int threads = countThreads();
    EXPECT_NO_THROW(server.get().start());
    EXPECT_EQ(server.port(), port);
    EXPECT_EQ(countThreads(), threads);
    EXPECT_EQ(responseBody(get(port, "/a.txt")), "A");
    EXPECT_TRUE(server.get().stop(10000));
    EXPECT_TRUE(server.get().stop(10000));
    EXPECT_FALSE(server.get().isRunning());
}

// After a restart with a new document path, WORKER_COUNT requests in a row must all be served from
// the second directory.
TEST(HTTPServer, RestartServesTheNewDocumentPathFromEveryWorker) {
    TempDirectory first, second;
    first.write("a.txt", "first");
    second.write("a.txt", "second");
    RequestDispatcher dispatcher;
    HTTPServer server(dispatcher);
    server.setSettings(loopback(first.path()));
    server.start();
    EXPECT_EQ(responseBody(get(server.getBoundPort(), "/a.txt")), "first");
    ASSERT_TRUE(server.stop(10000));
    server.setSettings(loopback(second.path()));
    server.start();
    for (int i = 0; i < HTTPServer::WORKER_COUNT; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(responseBody(get(server.getBoundPort(), "/a.txt")), "second");
    }
    EXPECT_TRUE(server.stop(10000));
}

namespace {
// Answers every request on the loop with the client's and the server's address as the server
// sees them ("127.0.0.1 127.0.0.1"), which scripts get as REMOTE_ADDR and SERVER_ADDR.
class AddressHandler : public RequestHandler {
public:
    void open(const ServerSettings&) override {}
    void close() override {}
    bool handleWithoutBlocking(HTTPRequest& request, HTTPResponse& response) override {
        // The client and server addresses as the server filled them in, joined by one space.
        YString body = request.remoteAddr + " " + request.serverAddr;
        response.addHeader("Content-Length", YFormattedString("%zu", body.length()).c_str());
        response.setSendHeadersFirst(true);
        response.write(body.data(), body.length());
        return true;
    }
    void handle(HTTPRequest&, HTTPResponse&) override {}
};
}

// Reachable from the network, the server listens on every address: both loopbacks answer
// whatever the host says (it is then only a name, and need not even resolve), and an IPv4 client
// of the socket that takes both families is seen as the IPv4 address it is. Without it, the host's
// address alone answers.
TEST(HTTPServer, ReachableFromTheNetworkListensOnEveryAddress) {
    TempDirectory site;
    struct Row {
        const char* name;
        const char* host;
        bool reachable;
        const char* overIPv4;
        const char* overIPv6;
    };
    // Each row gives the host setting, whether the server is reachable from the network, and the
    // body expected over each loopback family, or 'refused' when nothing listens on that family.
    const Row rows[] = {
        {"reachable, host 127.0.0.1", "127.0.0.1", true, "127.0.0.1 127.0.0.1", "::1 ::1"},
        {"reachable, host that does not resolve", "zorvane-no-such-host.invalid", true, "127.0.0.1 127.0.0.1", "::1 ::1"},
        {"host 127.0.0.1 only", "127.0.0.1", false, "127.0.0.1 127.0.0.1", "refused"},
        {"host ::1 only", "::1", false, "refused", "::1 ::1"},
    };
    AddressHandler handler;
    HTTPServer server(handler);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ServerSettings settings = loopback(site.path());
        settings.host = row.host;
        settings.reachableFromNetwork = row.reachable;
        server.setSettings(settings);
        ASSERT_NO_THROW(server.start());
        unsigned port = server.getBoundPort();
        const std::string request = "GET / HTTP/1.1\r\n\r\n";
        // httpExchangeOn connects through the given loopback family. A 'refused' result is
        // compared as it stands, and anything else by its body.
        std::string overIPv4 = httpExchangeOn(Loopback::IPv4, port, request);
        std::string overIPv6 = httpExchangeOn(Loopback::IPv6, port, request);
        EXPECT_EQ(overIPv4 == "refused" ? overIPv4 : responseBody(overIPv4), row.overIPv4);
        EXPECT_EQ(overIPv6 == "refused" ? overIPv6 : responseBody(overIPv6), row.overIPv6);
        EXPECT_TRUE(server.stop(10000));
    }
}

// Each row must throw a YException whose text begins with the given message, leave the server
// stopped, and leave no extra threads; afterwards a plain start on the same object must still
// work.
TEST(HTTPServer, StartFailuresLeaveItStoppedAndRestartable) {
    TempDirectory site;
    site.write("a.txt", "A");
    BusyPort taken;
    uint32_t takenPort = taken.port;

    struct Row {
        const char* name;
        const char* host;
        uint32_t port;
        const char* messageStart;
        bool reachable = false;
    };
    // 65536 + 80 would be port 80 if cut to 16 bits, but the expected message shows that the full
    // value 65616 is rejected.
    const Row rows[] = {
        {"port in use", "127.0.0.1", takenPort, "Cannot bind to 127.0.0.1 port "},
        {"unresolvable host", "zorvane-no-such-host.invalid", 0, "Cannot resolve host 'zorvane-no-such-host.invalid'"},
        {"port above 65535", "127.0.0.1", 70000, "Invalid port 70000: the highest port is 65535."},
        {"port far above 65535", "127.0.0.1", 65536 + 80, "Invalid port 65616"},
        // Every address includes the one another socket holds the port on.
        {"port in use on loopback, all addresses wanted", "localhost", takenPort, "Cannot bind to :: port ", true},
        {"port above 65535, all addresses wanted", "localhost", 70000, "Invalid port 70000", true},
    };
    RequestDispatcher dispatcher;
    HTTPServer server(dispatcher);
    int threads = countThreads();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ServerSettings settings = loopback(site.path(), row.port);
        settings.host = row.host;
        settings.reachableFromNetwork = row.reachable;
        server.setSettings(settings);
        try {
            server.start();
            ADD_FAILURE() << "started";
        } catch (const YException& e) {
            // Only the start of the message is compared, so the port number and any system error
            // text after it may vary.
            EXPECT_EQ(e.toString().str().substr(0, std::string(row.messageStart).size()), row.messageStart);
        }
        EXPECT_FALSE(server.isRunning());
        EXPECT_EQ(countThreads(), threads);
    }
    server.setSettings(loopback(site.path()));
    server.start();
    EXPECT_EQ(responseBody(get(server.getBoundPort(), "/a.txt")), "A");
    EXPECT_TRUE(server.stop(10000));
}

// Each of the 100 cycles serves one file and then stops; the counts of threads and open
// descriptors must end where they began.
TEST(HTTPServer, HundredStartStopCyclesLeaveNoThreadsOrDescriptors) {
    TempDirectory site;
    site.write("a.txt", "A");
    RequestDispatcher dispatcher;
    HTTPServer server(dispatcher);
    server.setSettings(loopback(site.path()));
    int threadsBefore = countThreads();
    int descriptorsBefore = countOpenDescriptors();
    for (int cycle = 0; cycle < 100; ++cycle) {
        SCOPED_TRACE(cycle);
        server.start();
        ASSERT_EQ(responseBody(get(server.getBoundPort(), "/a.txt")), "A");
        ASSERT_TRUE(server.stop(10000));
    }
    EXPECT_EQ(countThreads(), threadsBefore);
    EXPECT_EQ(countOpenDescriptors(), descriptorsBefore);
}

TEST(HTTPServer, ManyConcurrentClientsAllGetIntactFiles) {
    TempDirectory site;
    std::string content;
    // One mebibyte whose bytes vary from position to position, so a reordered or missing piece
    // makes the comparison fail.
    for (unsigned i = 0; i < (1u << 20); ++i) content += static_cast<char>((i * 2654435761u) >> 24);
    site.write("big.bin", content);
    RunningServer server(site.path());
    // Twice the pool: half the clients wait in the backlog for a worker.
    constexpr int CLIENTS = 2 * HTTPServer::WORKER_COUNT;
    constexpr int REQUESTS = 3;
    std::vector<int> intact(CLIENTS, 0);
    std::vector<std::thread> clients;
    for (int c = 0; c < CLIENTS; ++c)
        clients.emplace_back([&, c] {
            // Each client counts the responses whose body matched the file exactly, and only its
            // own thread writes intact[c].
            for (int r = 0; r < REQUESTS; ++r)
                if (responseBody(get(server.port(), "/big.bin")) == content) ++intact[c];
        });
    for (std::thread& client : clients) client.join();
    for (int c = 0; c < CLIENTS; ++c) EXPECT_EQ(intact[c], REQUESTS) << "client " << c;
}

TEST(HTTPServer, ListensOnIpv6Loopback) {
    TempDirectory site;
    site.write("a.txt", "A");
    RequestDispatcher dispatcher;
    HTTPServer server(dispatcher);
    ServerSettings settings = loopback(site.path());
    settings.host = "::1";
    server.setSettings(settings);
    try {
        server.start();
    } catch (const YException& e) {
        // If the server cannot start on ::1, the test is skipped rather than failed.
        GTEST_SKIP() << "no IPv6 loopback here: " << e.toString().c_str();
    }
    int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // SO_RCVTIMEO of 20 seconds makes recv return an error instead of blocking forever if no
    // answer comes.
    timeval limit{20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(static_cast<uint16_t>(server.getBoundPort()));
    address.sin6_addr = in6addr_loopback;
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::string request = "GET /a.txt HTTP/1.1\r\nHost: [::1]\r\n\r\n";
    // MSG_NOSIGNAL makes a closed peer give an error return instead of raising SIGPIPE.
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    std::string response;
    char buffer[4096];
    // Reads until the server closes the connection (recv returns 0) or until an error or timeout
    // (recv returns -1).
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) response.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    EXPECT_EQ(statusLine(response), "HTTP/1.1 200 OK");
    EXPECT_EQ(responseBody(response), "A");
    EXPECT_TRUE(server.stop(10000));
}
