#pragma once
// A connected TCP socket that owns its descriptor. Reads are buffered so that the request head
// can be read line by line and the body that follows it is still delivered by recv.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <sys/socket.h>
#include <vector>

#include "core/YException.h"
#include "core/YIPAddress.h"

class YSocket {
public:
    using Clock = std::chrono::steady_clock;

    YSocket() = default;
    explicit YSocket(int fd) : fd(fd) {}
    YSocket(const YSocket&) = delete;
    YSocket& operator=(const YSocket&) = delete;
    virtual ~YSocket() { close(); }

    void setSendBufSize(int bytes);
    void setRecvBufSize(int bytes);
    // Longest wait for any single receive; a timeout throws YSocketException with code -5.
    void setRecvTimeout(unsigned milliseconds) { recvTimeoutMs = milliseconds; }
    unsigned getRecvTimeout() const { return recvTimeoutMs; }
    // Longest wait for any single send that makes no progress.
    void setSendTimeout(unsigned milliseconds);
    // A receive past this point throws the timeout too, whatever the per-receive timeout.
    void setReadDeadline(Clock::time_point deadline) { readDeadline = deadline; }
    void clearReadDeadline() { readDeadline = Clock::time_point::max(); }
    // The addresses of both ends; those the listener already knows cost no system call.
    YIPAddress getPeerName() const;
    YIPAddress getLocalName() const;
    void setKnownAddresses(const YIPAddress& peer, const YIPAddress& local);

    virtual void write(const YString& text) { write(text.data(), text.length()); }
    virtual void write(const void* data, size_t length) { sendAll(data, length, 0); }
    // Like write, but tells the kernel that more data follows at once, so that a short header
    // block and the body leave in one packet.
    virtual void writeMore(const YString& text) { sendAll(text.data(), text.length(), MSG_MORE); }
    // Up to `length` bytes; 0 at the end of the stream. Throws YSocketException.
    virtual size_t recv(void* buffer, size_t length);
    virtual void close();

    // Non-blocking steps for an event loop: bytes moved, 0 at the end of the stream (receive),
    // -1 when the call would block. Throw YSocketException on a failure.
    void setNonBlocking(bool on);
    long recvSome(void* target, size_t length);
    long sendSome(const void* data, size_t length, bool more);
    // Sends up to `count` bytes of a file from `offset`, which advances.
    long sendFileSome(int fileFd, uint64_t& offset, uint64_t count);
    // Puts bytes in front of what recv delivers next (the part of a body that
    // arrived with the head, or a decoded body).
    void preload(const char* data, size_t length);
    // The next close resets the connection: the peer sees a failure, not a short answer.
    void setResetOnClose();

    // Makes blocked reads and writes of another thread return; the owner still closes.
    void shutdown();
    // Whether any byte has been written to the connection, by whichever process holds it.
    bool hasSentData() const;
    // Each write leaves at once, not after the peer's acknowledgement of the last.
    void setNoDelay();
    // Ends the sending side only: the peer sees the end of the answer while reads go on.
    void shutdownWrite();
    void attach(int descriptor);
    // Takes over another socket's descriptor and known addresses; the other is left closed.
    void moveFrom(YSocket& other);
    bool isOpen() const { return fd >= 0; }
    // For waiting on the connection together with other descriptors; recv serves bytes already
    // buffered first, so a waiter checks hasBufferedData before it polls.
    int getDescriptor() const { return fd; }
    bool hasBufferedData() const { return bufferStart < bufferEnd; }

private:
    void sendAll(const void* data, size_t length, int flags);
    bool fillBuffer();
    void waitReadable();

    int fd = -1;
    std::mutex descriptorLock;
    YIPAddress knownPeer;
    YIPAddress knownLocal;
    unsigned recvTimeoutMs = 0;
    Clock::time_point readDeadline = Clock::time_point::max();
    // Allocated on the first read: a connection whose head an event loop read never needs it.
    std::vector<char> buffer;
    size_t bufferStart = 0;
    size_t bufferEnd = 0;
};
