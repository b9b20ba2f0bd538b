#pragma once
// Turns signals into bytes on a pipe, so that an event loop can handle them on its own thread.
// One instance at a time; the handlers are restored when it is destroyed.

#include <initializer_list>
#include <vector>

class YSignalPipe {
public:
    // Throws YException when the pipe cannot be made.
    explicit YSignalPipe(std::initializer_list<int> numbers);
    ~YSignalPipe();
    YSignalPipe(const YSignalPipe&) = delete;
    YSignalPipe& operator=(const YSignalPipe&) = delete;

    // Readable when a signal has arrived.
    int readDescriptor() const { return fds[0]; }
    // The next signal number that arrived, or 0 when none is waiting.
    int takeSignal();

private:
    int fds[2] = {-1, -1};
    std::vector<int> caught;
};
