/*
 * create makes the three pipes, start launches the child on its ends and then closes those ends
 * here, and closeAll tears everything down. create must run before start.
 */
#include "content/CGIPipes.h"

#include "content/CGIEnvironment.h"
#include "core/YException.h"

void CGIPipes::create() {
    if (!YDescriptor::createPipe(stdOutRd, stdOutWr)) throw YException("Cannot create StdOutRd pipe.", -1);
    if (!YDescriptor::createPipe(stdErrRd, stdErrWr)) throw YException("Cannot create StdErrRd pipe.", -1);
    if (!YDescriptor::createPipe(stdInRd, stdInWr)) throw YException("Cannot create StdIn pipe.", -1);
}

void CGIPipes::start(const char* commandLine, const char* scriptPath, const CGIEnvironment& environment) {
    // The child reads from the standard-input pipe and writes into the other two.
    if (process.start(commandLine, environment.data(), stdInRd.get(), stdOutWr.get(), stdErrWr.get(), scriptPath) != 0)
        throw YException(YFormattedString("Cannot create process: %s %s", commandLine, scriptPath), -1);
    // From here on only the child holds these, so its end of output is seen and it sees ours.
    stdInRd.close();
    stdOutWr.close();
    stdErrWr.close();
}

void CGIPipes::closeAll() {
    stdInRd.close();
    stdInWr.close();
    stdOutRd.close();
    stdOutWr.close();
    stdErrWr.close();
    stdErrRd.close();
    // With a zero wait, the caller is not held up by the child's exit.
    process.reap(std::chrono::milliseconds(0));
}
