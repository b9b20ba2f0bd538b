/*
 * Holds the lock for as long as the descriptor stays open; the destructor closes it, which
 * releases the lock.
 */
#include "core/YInstanceLock.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

YInstanceLock::YInstanceLock(const YString& path) {
    // Close-on-exec: a CGI child that outlives us must not keep the lock.
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    // Only EWOULDBLOCK clears owner; any other flock failure leaves it true.
    if (result != 0 && errno == EWOULDBLOCK) owner = false;
}

YInstanceLock::~YInstanceLock() {
    if (fd >= 0) ::close(fd);
}

YString YInstanceLock::defaultPath(const char* name) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') return YString(runtime) + "/" + name + ".lock";
    // For the name "app" and user id 1000, this gives "/tmp/app-1000.lock".
    return YFormattedString("/tmp/%s-%u.lock", name, static_cast<unsigned>(::getuid()));
}
