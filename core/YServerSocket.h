#pragma once
// The listening TCP socket.

#include "core/YIPAddress.h"
#include "core/YSocket.h"

class YServerSocket {
public:
    YServerSocket() = default;
    YServerSocket(const YServerSocket&) = delete;
    YServerSocket& operator=(const YServerSocket&) = delete;
    ~YServerSocket() { close(); }

    void init(const YIPAddress& address) {
        this->address = address;
        allAddresses = false;
    }
    // Every address of the machine: the IPv6 wildcard taking IPv4 clients too, or the IPv4
    // wildcard where the system has no IPv6. Throws YException for a port above 65535.
    void initAllAddresses(uint32_t port);
    // Options every accepted connection inherits; set before create.
    void setConnectionOptions(int sendBufferSize, int receiveBufferSize, unsigned sendTimeoutMs);
    // Binds to the address and listens; throws YException (port in use, no permission).
    void create();
    // Accepts into `connection`; false when the socket failed or was closed.
    bool accept(YSocket& connection);
    // For event loops: never waits. 0 when a connection was accepted (non-blocking, like the
    // listening socket), otherwise the errno of accept (EAGAIN when none is waiting).
    int tryAccept(YSocket& connection);
    // Accepting returns only once the client has sent its first bytes, or the kernel has waited
    // about `seconds` for them; set before create.
    void setDeferAccept(int seconds) { deferAcceptSeconds = seconds; }
    // Makes tryAccept usable from an event loop; set before create.
    void setNonBlocking(bool on) { nonBlocking = on; }
    int getDescriptor() const { return fd; }
    void close();
    // The address actually bound (the port the kernel chose for port 0).
    YIPAddress getLocalName() const;
    bool isOpen() const { return fd >= 0; }

    // Room for bursts: with a short queue a burst loses connections and clients wait for a retry.
    int backlog = 511;

private:
    int openSocket();

    YIPAddress address;
    bool allAddresses = false;
    // The local end of every connection when bound to one address (empty for a wildcard).
    YIPAddress specificLocal;
    int sendBufferSize = 0;
    int receiveBufferSize = 0;
    unsigned sendTimeoutMs = 0;
    int deferAcceptSeconds = 0;
    bool nonBlocking = false;
    int fd = -1;
};

struct YSocketUtils {
    // Connects to the listening socket and hangs up, so that a blocked accept returns.
    static void ping(const YServerSocket& server);
};
