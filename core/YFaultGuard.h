#pragma once
// Runs a function with hardware faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL) caught: the faulting
// thread jumps back to the guard instead of ending the process. The handlers run on a per-thread
// alternate signal stack, so a stack overflow can be caught too; the kernel's guard area below a
// thread's stack stays protected, so the next overflow on the same thread is caught again.
//
// The guarded function is left with siglongjmp: nothing with a destructor may be alive in the
// frames between the guard and the fault, and locks taken there stay taken. It is meant for code
// written in C.

class YFaultGuard {
public:
    enum Kind { NONE, STACK_OVERFLOW, ACCESS_VIOLATION, OTHER };

    struct Fault {
        Kind kind = NONE;
        int signal = 0;
        // The faulting instruction (the accessed address for a fault without one).
        void* address = nullptr;
    };

    // Calls function(context); gives the fault that ended it, or kind NONE when it returned.
    // Guards nest; a fault on a thread outside any guard ends the process as before.
    static Fault run(void (*function)(void*), void* context);
};
