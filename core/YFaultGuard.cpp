#include "core/YFaultGuard.h"

#include <cstdint>
#include <csetjmp>
#include <csignal>
#include <mutex>
#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

namespace {
constexpr int GUARDED_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int SIGNAL_COUNT = sizeof GUARDED_SIGNALS / sizeof GUARDED_SIGNALS[0];
// A function with a large frame can step past the kernel's guard area; an access this far
// below the stack still counts as running out of stack.
constexpr uintptr_t OVERFLOW_REACH = 1024 * 1024;
constexpr size_t ALTERNATE_STACK_SIZE = 256 * 1024;
constexpr size_t MINIMUM_STACK_SIZE = 16 * 1024;

struct GuardFrame {
    sigjmp_buf target;
    GuardFrame* previous;
    YFaultGuard::Fault fault;
};

// Plain thread-locals only: the handler reads them, and they need no initialisation call.
thread_local GuardFrame* activeFrame = nullptr;
thread_local uintptr_t stackLow = 0;
// Read before any fault: the handler makes no calls it need not make.
uintptr_t pageSize = 4096;

struct sigaction previousActions[SIGNAL_COUNT];
std::once_flag handlersInstalled;

// The thread's own alternate signal stack, released when the thread ends. A stack that someone
// else set up (a sanitizer runtime does) is kept and left to its owner.
struct AlternateStack {
    void* memory = nullptr;

    void ensure() {
        if (memory) return;
        stack_t current{};
        if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) && current.ss_size >= MINIMUM_STACK_SIZE)
            return;
        void* mapped = mmap(nullptr, ALTERNATE_STACK_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) return;
        stack_t wanted{};
        wanted.ss_sp = mapped;
        wanted.ss_size = ALTERNATE_STACK_SIZE;
        if (sigaltstack(&wanted, nullptr) != 0) {
            munmap(mapped, ALTERNATE_STACK_SIZE);
            return;
        }
        memory = mapped;
    }

    ~AlternateStack() {
        if (!memory) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(memory, ALTERNATE_STACK_SIZE);
    }
};
thread_local AlternateStack alternateStack;

uintptr_t findStackLow() {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
    void* address = nullptr;
    size_t size = 0;
    pthread_attr_getstack(&attributes, &address, &size);
    pthread_attr_destroy(&attributes);
    return reinterpret_cast<uintptr_t>(address);
}

void* instructionAddress(void* context, void* fallback) {
    auto* machine = static_cast<ucontext_t*>(context);
#if defined(__x86_64__)
    if (machine) return reinterpret_cast<void*>(machine->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    if (machine) return reinterpret_cast<void*>(machine->uc_mcontext.pc);
#endif
    return fallback;
}

bool isStackOverflow(uintptr_t accessed) {
    if (stackLow == 0) return false;
    return accessed < stackLow + pageSize && accessed + OVERFLOW_REACH >= stackLow;
}

// A fault outside any guard goes to whoever handled it before (a sanitizer, say) or, failing
// that, gets the default action: the process ends as it would have without us.
void passOn(int signal, siginfo_t* info, void* context) {
    for (int i = 0; i < SIGNAL_COUNT; ++i) {
        if (GUARDED_SIGNALS[i] != signal) continue;
        const struct sigaction& previous = previousActions[i];
        if ((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction) {
            previous.sa_sigaction(signal, info, context);
            return;
        }
        if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
            previous.sa_handler(signal);
            return;
        }
    }
    struct sigaction fallback{};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    // A synchronous fault repeats when the handler returns; a sent signal is raised again.
    if (info->si_code <= 0) raise(signal);
}

void onFault(int signal, siginfo_t* info, void* context) {
    GuardFrame* frame = activeFrame;
    if (!frame) {
        passOn(signal, info, context);
        return;
    }
    auto accessed = reinterpret_cast<uintptr_t>(info->si_addr);
    YFaultGuard::Fault& fault = frame->fault;
    fault.signal = signal;
    fault.address = instructionAddress(context, info->si_addr);
    if (signal == SIGSEGV || signal == SIGBUS)
        fault.kind = isStackOverflow(accessed) ? YFaultGuard::STACK_OVERFLOW : YFaultGuard::ACCESS_VIOLATION;
    else
        fault.kind = YFaultGuard::OTHER;
    activeFrame = frame->previous;
    siglongjmp(frame->target, 1);
}

void installHandlers() {
    pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    for (int i = 0; i < SIGNAL_COUNT; ++i) {
        struct sigaction action{};
        action.sa_sigaction = onFault;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        sigaction(GUARDED_SIGNALS[i], &action, &previousActions[i]);
    }
}

// Kept apart from run() so that no local of the caller lives across sigsetjmp.
__attribute__((noinline)) bool enter(GuardFrame& frame, void (*function)(void*), void* context) {
    if (sigsetjmp(frame.target, 1) != 0) return false;
    activeFrame = &frame;
    function(context);
    activeFrame = frame.previous;
    return true;
}
}

YFaultGuard::Fault YFaultGuard::run(void (*function)(void*), void* context) {
    std::call_once(handlersInstalled, installHandlers);
    alternateStack.ensure();
    if (stackLow == 0) stackLow = findStackLow();
    GuardFrame frame;
    frame.previous = activeFrame;
    if (enter(frame, function, context)) return Fault{};
    return frame.fault;
}
