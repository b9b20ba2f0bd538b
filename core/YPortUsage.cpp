/*
 * Answers two questions when the server cannot bind. findListener scans the kernel's TCP tables in
 * /proc/net for a listening socket on the port and takes its inode. It then walks every readable
 * /proc/PID/fd directory for a link to that socket, and reads the owner's name from comm. isFree
 * tries a real bind on a throwaway socket. nextFreePort repeats isFree over a range of ports.
 */
#include "core/YPortUsage.h"

#include <dirent.h>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "core/YException.h"

namespace {
// The state column is compared as text, so it must match the table's spelling exactly.
constexpr const char* LISTEN_STATE = "0A";

// The inode of the socket listening on `port` in one /proc/net table; "" when none.
std::string listeningInode(const char* table, uint16_t port) {
    std::ifstream file(table);
    std::string line;
    std::getline(file, line);  // the column names
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        // A line with fewer than ten fields is skipped rather than ending the scan.
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
            continue;
        // The local field is ADDRESS:PORT with the port in hex, so "…:1F90" gives 0x1F90 = 8080.
        size_t colon = local.rfind(':');
        if (colon == std::string::npos || state != LISTEN_STATE) continue;
        if (std::stoul(local.substr(colon + 1), nullptr, 16) == port) return inode;
    }
    return "";
}

// The first process with a descriptor on the socket, among those this user may read.
pid_t ownerOf(const std::string& inode) {
    // A socket descriptor's link in /proc/PID/fd reads "socket:[INODE]".
    const std::string wanted = "socket:[" + inode + "]";
    DIR* processes = ::opendir("/proc");
    if (!processes) return -1;
    pid_t owner = -1;
    while (dirent* process = ::readdir(processes)) {
        // Checked at the top so the search stops at the first owner found, after that process's fd
        // directory is closed.
        if (owner > 0) break;
        char* end = nullptr;
        long pid = std::strtol(process->d_name, &end, 10);
        // Only names made entirely of digits are processes; names such as "self" fail the *end
        // test.
        if (*end || pid <= 0) continue;
        std::string fdDirectory = std::string("/proc/") + process->d_name + "/fd";
        DIR* descriptors = ::opendir(fdDirectory.c_str());
        // Another user's fd directory cannot be opened, so its sockets stay unseen and the owner
        // stays -1.
        if (!descriptors) continue;
        while (dirent* descriptor = ::readdir(descriptors)) {
            char target[64];
            std::string link = fdDirectory + "/" + descriptor->d_name;
            // readlink writes no terminating NUL, so the comparison uses the returned length.
            ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
            if (length <= 0 || wanted.compare(0, std::string::npos, target, static_cast<size_t>(length)) != 0) continue;
            owner = static_cast<pid_t>(pid);
            break;
        }
        ::closedir(descriptors);
    }
    ::closedir(processes);
    return owner;
}
}

YPortHolder YPortUsage::findListener(uint16_t port) {
    YPortHolder holder;
    std::string inode = listeningInode("/proc/net/tcp", port);
    // The IPv4 table is read first; a listener bound to the IPv6 wildcard appears only in tcp6.
    if (inode.empty()) inode = listeningInode("/proc/net/tcp6", port);
    if (inode.empty()) return holder;
    holder.found = true;
    holder.pid = ownerOf(inode);
    // The socket exists but its process is unreadable: found is true, the name stays empty.
    if (holder.pid <= 0) return holder;
    std::ifstream comm("/proc/" + std::to_string(holder.pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    holder.name = name;
    return holder;
}

bool YPortUsage::isFree(const YIPAddress& address) {
    int descriptor = ::socket(address.family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) return false;
    int on = 1;
    ::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // The IPv6 wildcard means every address, IPv4's too, as the server binds it.
    int off = 0;
    if (address.family() == AF_INET6 && IN6_IS_ADDR_UNSPECIFIED(&reinterpret_cast<const sockaddr_in6*>(address.raw())->sin6_addr))
        ::setsockopt(descriptor, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    // The socket is closed right away, so a successful probe leaves the port free for the real
    // bind. SO_REUSEADDR keeps connections lingering in TIME_WAIT from counting as busy.
    bool bound = ::bind(descriptor, address.raw(), address.rawLength()) == 0;
    ::close(descriptor);
    return bound;
}

uint16_t YPortUsage::nextFreePort(const char* host, uint32_t from) {
    // The range also stops at 65535: from = 65500 tries only 36 ports (65500 to 65535) before
    // giving 0.
    for (uint32_t port = from; port < from + 100 && port <= 65535; ++port) {
        try {
            if (isFree(YIPAddress(host, port))) return static_cast<uint16_t>(port);
        } catch (const YException&) {
            return 0;
        }
    }
    return 0;
}
