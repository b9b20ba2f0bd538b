#pragma once
// One end of a local message channel (a Unix socket pair of the sequenced-packet kind): each send
// is one message, read whole by one receive, and a message may carry one open descriptor along.
// The peer's end closing reads as the end of the channel.

#include <string>

class YUnixChannel {
public:
    // The largest message a receive takes.
    static constexpr size_t MAX_MESSAGE = 256 * 1024;

    YUnixChannel() = default;
    explicit YUnixChannel(int fd) : fd(fd) {}
    YUnixChannel(YUnixChannel&& other) noexcept : fd(other.release()) {}
    YUnixChannel& operator=(YUnixChannel&& other) noexcept;
    YUnixChannel(const YUnixChannel&) = delete;
    YUnixChannel& operator=(const YUnixChannel&) = delete;
    ~YUnixChannel() { close(); }

    // Two connected ends, close-on-exec. Throws YException.
    static void createPair(YUnixChannel& first, YUnixChannel& second);

    // Sends one message, with `passedFd` (a copy of it) when it is not -1, and `secondFd` after it
    // when that is not -1 either. False when the peer has gone. Never raises SIGPIPE;
    // async-signal-safe.
    bool send(const void* data, size_t length, int passedFd = -1, int secondFd = -1) const;
    bool sendText(const std::string& message, int passedFd = -1, int secondFd = -1) const {
        return send(message.data(), message.size(), passedFd, secondFd);
    }
    // Waits up to `timeoutMs` (-1: no limit) for one message. Gives 1 with the message (and
    // `*receivedFd` set to the descriptor it carried, or -1), 0 at the end of the channel, -1
    // when the time has passed. `*secondFd`, when asked for, is the second descriptor or -1. A
    // descriptor that arrives where none is wanted is closed.
    int receive(std::string& message, int* receivedFd, int timeoutMs = -1, int* secondFd = nullptr) const;

    int get() const { return fd; }
    bool isOpen() const { return fd >= 0; }
    void close();
    int release();

private:
    int fd = -1;
};
