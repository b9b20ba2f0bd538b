#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/TestSupport.h"

namespace {
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A client socket of 127.0.0.1:port; a small receive buffer makes a slow reader.
int connectTo(unsigned port, int receiveBuffer = 0) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void sendText(int fd, const std::string& text) { ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT); }

// How long a normal GET takes, and whether it got the file.
Clock::duration timedGet(unsigned port, bool& intact) {
    auto start = Clock::now();
    std::string response = httpExchange(port, "GET /a.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    intact = responseBody(response) == "A";
    return Clock::now() - start;
}

// Reads what each socket has until it is closed or `until` passes; a socket that ends goes to -1.
void collect(std::vector<int>& fds, std::vector<std::string>& got, Clock::time_point until) {
    while (Clock::now() < until) {
        std::vector<pollfd> watch;
        for (int fd : fds)
            if (fd >= 0) watch.push_back({fd, POLLIN, 0});
        if (watch.empty()) return;
        if (::poll(watch.data(), watch.size(), 100) <= 0) continue;
        for (size_t i = 0, w = 0; i < fds.size(); ++i) {
            if (fds[i] < 0) continue;
            if (watch[w++].revents == 0) continue;
            char buffer[4096];
            ssize_t n = ::recv(fds[i], buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                got[i].append(buffer, static_cast<size_t>(n));
                continue;
            }
            ::close(fds[i]);
            fds[i] = -1;
        }
    }
}

void closeAll(std::vector<int>& fds) {
    for (int& fd : fds)
        if (fd >= 0) ::close(fd);
    fds.clear();
}
}

// The head deadline is 3 s here instead of 30, and the tricklers send a byte a second instead of
// every 10 s: the same race, ten times faster.
TEST(SlowClients, ThousandsOfThemDoNotDelayANormalRequest) {
    YSystem::raiseDescriptorLimit();
    TempDirectory site;
    site.write("a.txt", "A");
    site.write("big.bin", std::string(10u << 20, 'x'));
    RunningServer server(site.path(), 3000ms);
    unsigned port = server.port();
    bool intact = false;
    Clock::duration baseline = Clock::duration::max();
    for (int i = 0; i < 5; ++i) baseline = std::min(baseline, timedGet(port, intact));
    ASSERT_TRUE(intact);
    for (int i = 0; i < 1000 && server.get().getConnectionCount() > 0; ++i) std::this_thread::sleep_for(10ms);
    int threads = countThreads();
    int descriptors = countOpenDescriptors();

    std::vector<int> tricklers, silent, readers;
    for (int i = 0; i < 1000; ++i) {
        tricklers.push_back(connectTo(port));
        sendText(tricklers.back(), "G");
    }
    for (int i = 0; i < 1000; ++i) silent.push_back(connectTo(port));
    for (int i = 0; i < 200; ++i) {
        readers.push_back(connectTo(port, 4096));
        sendText(readers.back(), "GET /big.bin HTTP/1.1\r\n\r\n");
    }
    for (const std::vector<int>* group : {&tricklers, &silent, &readers})
        ASSERT_EQ(std::count(group->begin(), group->end(), -1), 0) << "a client could not connect";

    // While they trickle and read 1 KiB a second, normal requests are answered as before.
    Clock::duration worst{};
    const char* next = "ET /a.txt HTTP/1.1\r\nX-Slow: ";
    for (int second = 0; second < 2; ++second) {
        for (int fd : tricklers) sendText(fd, std::string(1, next[second]));
        for (int fd : readers) {
            char block[1024];
            ::recv(fd, block, sizeof block, MSG_DONTWAIT);
        }
        for (int i = 0; i < 3; ++i) {
            worst = std::max(worst, timedGet(port, intact));
            EXPECT_TRUE(intact);
        }
        std::this_thread::sleep_for(1s);
    }
    // Generous against the baseline: a held server made clients wait for the 30 s deadline.
    EXPECT_LT(worst, baseline + 1500ms);

    // At the deadline the tricklers get 408 and the silent ones are closed without a word.
    std::vector<std::string> trickled(tricklers.size()), heard(silent.size());
    collect(tricklers, trickled, Clock::now() + 20s);
    collect(silent, heard, Clock::now() + 20s);
    EXPECT_EQ(std::count(tricklers.begin(), tricklers.end(), -1), 1000) << "tricklers still open";
    EXPECT_EQ(std::count(silent.begin(), silent.end(), -1), 1000) << "silent clients still open";
    for (const std::string& answer : trickled) ASSERT_EQ(answer.substr(0, 30), "HTTP/1.1 408 Request Timeout\r\n");
    for (const std::string& answer : heard) ASSERT_EQ(answer, "");

    // The readers went on all along; when they go, everything the server held is given back.
    closeAll(tricklers);
    closeAll(silent);
    closeAll(readers);
    for (int i = 0; i < 1000 && server.get().getConnectionCount() > 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(server.get().getConnectionCount(), 0u);
    EXPECT_EQ(countOpenDescriptors(), descriptors);
    EXPECT_EQ(countThreads(), threads);
}

TEST(SlowClients, AClientThatTakesNoByteIsDropped) {
    TempDirectory site;
    site.write("big.bin", std::string(10u << 20, 'x'));
    RequestDispatcher dispatcher;
    HTTPServer server(dispatcher);
    ServerSettings settings;
    settings.host = "127.0.0.1";
    settings.port = 0;
    settings.documentPath = site.path();
    server.setSettings(settings);
    server.setSendTimeout(1000ms);
    server.start();
    int fd = connectTo(server.getBoundPort(), 4096);
    sendText(fd, "GET /big.bin HTTP/1.1\r\n\r\n");
    // It never reads: after a second without progress the server lets it go.
    for (int i = 0; i < 1000 && (i < 10 || server.getConnectionCount() > 0); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(server.getConnectionCount(), 0u);
    ::close(fd);
    EXPECT_TRUE(server.stop(10000));
}
