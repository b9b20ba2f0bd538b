#pragma once
// The server's side of the PHP engines: starts the engine host, keeps a pool of engines (two at
// first, more while all are busy, up to the limit php.ini sets), hands a request with its
// connection to an idle one and waits for its report. Requests that find every engine busy are
// served in arrival order.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/YProcess.h"
#include "core/YTicketLock.h"
#include "core/YUnixChannel.h"

class HTTPRequest;

class PHPEnginePool {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr unsigned FIRST_ENGINES = 2;
    static constexpr unsigned DEFAULT_MAX_ENGINES = 8;
    // Never more engines than workers: no more requests can be waiting for one.
    static constexpr unsigned MAX_ENGINES = 15;
    // An idle engine above the first two ends after this long.
    static constexpr std::chrono::seconds IDLE_LIMIT{10};

    PHPEnginePool() = default;
    ~PHPEnginePool() { stop(); }
    PHPEnginePool(const PHPEnginePool&) = delete;
    PHPEnginePool& operator=(const PHPEnginePool&) = delete;

    // Starts `program` as the engine host with the php.ini of `configDirectory`, then the first
    // engines. False, with the reason logged, when PHP does not start.
    bool start(const std::string& program, const std::string& configDirectory);
    // Ends the host and every engine: SIGTERM, SIGKILL after 1 s.
    void stop();
    bool isRunning() const { return host.isStarted(); }
    // Runs the request's script in an engine, which answers on the connection itself. Returns when
    // the engine has reported or ended; throws YException only when no engine could take it.
    void execute(HTTPRequest& request);
    // Ends the scripts running now (SIGTERM, SIGKILL after 1 s); their clients get a 500 when
    // nothing was sent yet. The pool serves on with new engines.
    void cancelRunning();

    unsigned getMaxEngines() const { return maxEngines; }
    // Engines alive now (for tests).
    unsigned countEngines();

private:
    struct Engine {
        YUnixChannel channel;
        int pid = -1;
        bool busy = false;
        unsigned served = 0;
        Clock::time_point idleSince = Clock::now();
    };
    struct Outcome;

    Engine* acquire();
    void release(Engine* engine, bool keep);
    bool spawn(std::unique_lock<std::mutex>& hold);
    Outcome await(Engine& engine);
    void retireIdle();

    YProcess host;
    YUnixChannel control;
    std::mutex controlLock;
    std::mutex state;
    std::condition_variable freed;
    YTicketLock arrivals;
    std::vector<std::unique_ptr<Engine>> engines;
    unsigned maxEngines = DEFAULT_MAX_ENGINES;
    unsigned requestsPerEngine = 0;
    bool stopping = false;
    std::thread janitor;
    bool janitorRunning = false;
    std::condition_variable janitorWake;
    uint64_t cancelGeneration = 0;
    Clock::time_point cancelledAt;
};
