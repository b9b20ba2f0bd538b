#pragma once
// The descriptors and the process of one CGI child. Every end is close-on-exec; the child gets
// only its three ends. closeAll (also run by the destructor) closes every descriptor and reaps
// the child, killing its process group first if it is still running.

#include "core/YDescriptor.h"
#include "core/YProcess.h"

class CGIEnvironment;

struct CGIPipes {
    CGIPipes() = default;
    CGIPipes(const CGIPipes&) = delete;
    CGIPipes& operator=(const CGIPipes&) = delete;
    ~CGIPipes() { closeAll(); }

    // Makes the three pipes; throws YException (code -1) naming the pipe that failed.
    void create();
    // Starts `commandLine` with `scriptPath` as its last argument on the three child ends, then
    // closes those ends in the server; throws YException("Cannot create process: <command line>
    // <script path>", -1) when it cannot be executed.
    void start(const char* commandLine, const char* scriptPath, const CGIEnvironment& environment);
    void closeAll();

    YDescriptor stdInRd;
    YDescriptor stdInWr;
    YDescriptor stdOutRd;
    YDescriptor stdOutWr;
    YDescriptor stdErrRd;
    YDescriptor stdErrWr;
    YProcess process;
};
