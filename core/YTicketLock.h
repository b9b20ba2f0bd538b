#pragma once
// A mutex that admits waiters in the order they came: a thread that arrives later never goes
// ahead of one that is already waiting, so no waiter is held back for long under steady load.

#include <condition_variable>
#include <cstdint>
#include <mutex>

class YTicketLock {
public:
    void lock() {
        std::unique_lock<std::mutex> guard(state);
        uint64_t ticket = nextTicket++;
        turn.wait(guard, [&] { return serving == ticket; });
    }

    void unlock() {
        {
            std::lock_guard<std::mutex> guard(state);
            ++serving;
        }
        turn.notify_all();
    }

    // Threads waiting for their turn (not counting the holder).
    unsigned waiting() {
        std::lock_guard<std::mutex> guard(state);
        return nextTicket == serving ? 0 : static_cast<unsigned>(nextTicket - serving - 1);
    }

private:
    std::mutex state;
    std::condition_variable turn;
    uint64_t nextTicket = 0;
    uint64_t serving = 0;
};
