/*
 * The constructor makes a non-blocking pipe, publishes its write end in the global writeEnd and
 * installs onSignal for each number. The handler writes the signal number as one byte, and
 * takeSignal reads the bytes back one at a time on the loop's thread. writeEnd is a single global,
 * so every handler writes to the newest instance's pipe.
 */
#include "core/YSignalPipe.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "core/YException.h"

namespace {
volatile sig_atomic_t writeEnd = -1;

void onSignal(int number) {
    // Saved because write may change errno under the code the signal interrupted.
    int savedErrno = errno;
    unsigned char byte = static_cast<unsigned char>(number);
    // A full pipe already holds a wake-up; the byte may be dropped then.
    if (writeEnd >= 0 && ::write(writeEnd, &byte, 1) < 0) {
    }
    errno = savedErrno;
}
}

YSignalPipe::YSignalPipe(std::initializer_list<int> numbers) : caught(numbers) {
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw YException(systemErrorText("Cannot create a pipe", errno));
    writeEnd = fds[1];
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Calls interrupted in other code resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (int number : caught) sigaction(number, &action, nullptr);
}

YSignalPipe::~YSignalPipe() {
    for (int number : caught) std::signal(number, SIG_DFL);
    // Cleared after the handlers are reset and before the close, so a late signal finds -1, never
    // a descriptor number that could be reused.
    writeEnd = -1;
    ::close(fds[0]);
    ::close(fds[1]);
}

int YSignalPipe::takeSignal() {
    unsigned char byte = 0;
    ssize_t got;
    do {
        got = ::read(fds[0], &byte, 1);
    } while (got < 0 && errno == EINTR);
    // The read end is non-blocking, so an empty pipe gives EAGAIN here and the result 0.
    return got == 1 ? byte : 0;
}
