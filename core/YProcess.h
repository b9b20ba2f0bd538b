#pragma once
// One child process, started from a command line with three given descriptors as its standard
// input, output and error, in a process group of its own. The owner always reaps it: the
// destructor kills a child that is still running and waits for it, so none is left a zombie.

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

class YProcess {
public:
    YProcess() = default;
    YProcess(const YProcess&) = delete;
    YProcess& operator=(const YProcess&) = delete;
    ~YProcess() { reap(std::chrono::milliseconds(0)); }

    // Splits `commandLine` at blanks into the program and its arguments (no quoting) and
    // appends `lastArgument`, when given, as one argument whatever it contains; the program is
    // looked up in the server's PATH. `environmentBlock` ("NAME=value\0...\0\0") is
    // the child's entire environment. The child keeps only `input`, `output` and `error` (as 0,
    // 1, 2) and the server's working directory. Gives 0, or the errno when the program cannot
    // be executed.
    int start(const char* commandLine, const char* environmentBlock, int input, int output, int error,
              const char* lastArgument = nullptr);
    // Starts `arguments[0]` (a path) with the server's environment and working directory, its
    // standard descriptors, and `passedFd` as descriptor 3; gives 0 or the errno.
    int startWithDescriptor(const std::vector<std::string>& arguments, int passedFd);
    // Where the program would be found (PATH, or the path itself when it names a directory);
    // "" when there is no such executable file.
    static std::string findInPath(const char* name);
    bool isStarted() const { return pid > 0; }
    pid_t getPid() const { return pid; }
    // SIGKILL to the child's whole process group (its own children too).
    void killGroup();
    // SIGTERM to the child's whole process group: the polite first step of a stop.
    void terminateGroup();
    // Waits up to `grace` for the child to end, then kills its group and waits for it.
    void reap(std::chrono::milliseconds grace);

private:
    bool reapIfEnded();
    void waitUpTo(std::chrono::milliseconds grace);

    pid_t pid = -1;
};
