#pragma once
// The server's side of the PHP engines: starts the engine host, keeps a pool of engines (two at
// first, more while all are busy, up to the limit php.ini sets) and hands each whole request,
// with its connection, to an idle one. An event loop hands a request on without waiting and
// reads the engine's report when the engine's channel says so: no thread waits on a script.
// Requests that find every engine busy wait in arrival order. A helper thread starts and retires
// engines, so that nobody waits for the host while holding the pool.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/YProcess.h"
#include "core/YProcessHandle.h"
#include "core/YUnixChannel.h"

struct HTTPExchange;
class HTTPLoopPort;
class HTTPRequest;

class PHPEnginePool {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr unsigned FIRST_ENGINES = 2;
    static constexpr unsigned DEFAULT_MAX_ENGINES = 8;
    // Never more engines than workers: the limit php.ini may set.
    static constexpr unsigned MAX_ENGINES = 15;
    // An idle engine above the first two ends after this long.
    static constexpr std::chrono::seconds IDLE_LIMIT{10};

    PHPEnginePool();
    ~PHPEnginePool();
    PHPEnginePool(const PHPEnginePool&) = delete;
    PHPEnginePool& operator=(const PHPEnginePool&) = delete;

    // Starts `program` as the engine host with the php.ini of `configDirectory`, whose relative
    // paths mean `logDirectory` and `temporaryDirectory` (the host's current directory and its
    // tmp/ when they are empty), then the first engines. False, with the reason logged, when PHP
    // does not start.
    bool start(const std::string& program, const std::string& configDirectory, const std::string& logDirectory = "",
               const std::string& temporaryDirectory = "");
    // Ends the host and every engine: SIGTERM, SIGKILL after 1 s. Requests not answered yet lose
    // their connections.
    void stop();
    bool isRunning() const;
    // Takes the exchange, whose request is whole: an engine answers on its connection, and its
    // report is read on the loop behind `port`, which then logs the request and closes the
    // connection. False, the exchange untouched, when no engine runs.
    bool submit(std::unique_ptr<HTTPExchange>& exchange, HTTPLoopPort& port);
    // The same for a worker's request: returns when the engine has reported or ended. Throws
    // YException when no engine runs.
    void execute(HTTPRequest& request);
    // Ends the scripts running now (SIGTERM, SIGKILL after 1 s) and drops the requests still
    // waiting, for a prompt stop of the server; the loops no longer run. A worker's script ends
    // with a 500 when nothing was sent yet. The pool serves on with new engines.
    void cancelRunning();

    // Engines alive now (for tests).
    unsigned countEngines();

private:
    struct Engine;
    struct Job;
    struct Outcome;
    class WorkerPort;

    std::unique_ptr<Job> makeJob(HTTPRequest& request);
    // With the lock held: the job goes to an idle engine, or waits.
    void place(std::unique_ptr<Job> job);
    void dispatchWaiting();
    bool handTo(Engine& engine, std::unique_ptr<Job>& job);
    // On the job's loop: the engine has reported or ended.
    void finish(Job& job);
    void conclude(Job& job, const Outcome& outcome, int pid);
    void removeEngine(Engine* engine);
    // The helper thread: starts engines while requests wait, retires idle ones, kills those a
    // cancel did not end.
    void keepEngines();
    bool spawnOne();

    YProcess host;
    YUnixChannel control;
    mutable std::mutex state;
    std::condition_variable helperWake;
    std::vector<std::unique_ptr<Engine>> engines;
    std::deque<std::unique_ptr<Job>> waiting;
    // Engines the cancel asked to end, and when to stop asking politely.
    std::vector<std::pair<YProcessHandle, Clock::time_point>> condemned;
    unsigned maxEngines = DEFAULT_MAX_ENGINES;
    unsigned requestsPerEngine = 0;
    unsigned spawning = 0;
    bool running = false;
    bool stopping = false;
    std::thread helper;
};
