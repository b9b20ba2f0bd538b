/*
 * Tests YFaultGuard::run, which calls a function with a data pointer and returns a Fault holding
 * the kind, the signal and an address instead of letting the fault end the process. Each helper
 * function causes one kind of fault, and the table pairs it with the kind and signal expected. The
 * cases run twice, both on a worker thread and on the main thread. The tests also try nested
 * guards and check that a fault with no guard running still kills the process.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <thread>

#include "core/YFaultGuard.h"

namespace {
void writeBadPointer(void*) {
    volatile uintptr_t address = 16;  // volatile: the compiler must not see the bad pointer coming
    *reinterpret_cast<volatile int*>(address) = 1;
}

// noinline, the 512-byte volatile frame and the addition after the call keep each level a real
// stack frame; the call is never in tail position, so the recursion cannot become a loop and the
// stack runs out.
__attribute__((noinline)) unsigned recurse(unsigned depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (depth == UINT32_MAX) return 0;
    return recurse(depth + 1) + static_cast<unsigned>(frame[0]);
}

void overflowStack(void*) { recurse(0); }

void raiseIllegalInstruction(void*) { raise(SIGILL); }

void countCall(void* calls) { ++*static_cast<int*>(calls); }

struct FaultCase {
    const char* name;
    void (*function)(void*);
    YFaultGuard::Kind kind;
    int signal;
};

const FaultCase faultCases[] = {
    {"bad pointer", writeBadPointer, YFaultGuard::ACCESS_VIOLATION, SIGSEGV},
    {"endless recursion", overflowStack, YFaultGuard::STACK_OVERFLOW, SIGSEGV},
    {"other signal", raiseIllegalInstruction, YFaultGuard::OTHER, SIGILL},
};

// Every case twice on one thread: a guard must still work after the thread's last fault.
void runCasesTwice(bool& allRan) {
    for (int round = 0; round < 2; ++round) {
        for (const FaultCase& row : faultCases) {
            SCOPED_TRACE(testing::Message() << row.name << ", round " << round);
            YFaultGuard::Fault fault = YFaultGuard::run(row.function, nullptr);
            EXPECT_EQ(fault.kind, row.kind);
            EXPECT_EQ(fault.signal, row.signal);
            EXPECT_NE(fault.address, nullptr);
        }
    }
    allRan = true;
}
}

TEST(YFaultGuard, ReportsEachFaultKindAgainAndAgainOnTheSameThread) {
    bool allRan = false;
    std::thread worker([&allRan] { runCasesTwice(allRan); });
    worker.join();
    EXPECT_TRUE(allRan);
}

TEST(YFaultGuard, CatchesFaultsOnTheMainThreadToo) {
    bool allRan = false;
    runCasesTwice(allRan);
    EXPECT_TRUE(allRan);
}

TEST(YFaultGuard, ReturnsNoFaultWhenTheFunctionReturns) {
    int calls = 0;
    YFaultGuard::Fault fault = YFaultGuard::run(countCall, &calls);
    EXPECT_EQ(fault.kind, YFaultGuard::NONE);
    EXPECT_EQ(calls, 1);
}

TEST(YFaultGuard, AnInnerFaultReturnsToTheInnerGuard) {
    struct Outer {
        YFaultGuard::Fault inner;
        bool continued = false;
    } outer;
    YFaultGuard::Fault fault = YFaultGuard::run(
        [](void* data) {
            auto* state = static_cast<Outer*>(data);
            // The inner run catches the bad write, so control comes back inside the outer
            // function, which goes on and returns normally.
            state->inner = YFaultGuard::run(writeBadPointer, nullptr);
            state->continued = true;
        },
        &outer);
    EXPECT_EQ(fault.kind, YFaultGuard::NONE);
    EXPECT_EQ(outer.inner.kind, YFaultGuard::ACCESS_VIOLATION);
    EXPECT_TRUE(outer.continued);
}

TEST(YFaultGuardDeathTest, AFaultOutsideAnyGuardStillEndsTheProcess) {
    // The threadsafe style runs the death statement in a freshly started copy of the test program
    // rather than in a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    int calls = 0;
    YFaultGuard::run(countCall, &calls);  // handlers are installed from here on
    EXPECT_DEATH(writeBadPointer(nullptr), "");
}
