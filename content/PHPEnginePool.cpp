#include "content/PHPEnginePool.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <vector>

#include "content/PHPEngineHost.h"
#include "content/PHPHandOff.h"
#include "core/YException.h"
#include "events/ServerEvents.h"
#include "http/HTTPExchange.h"
#include "http/HTTPLoopPort.h"
#include "http/HTTPRequest.h"
#include "http/HTTPResponse.h"

namespace {
constexpr const char* HOST_MARK = "ZORVANE_PHP_ENGINE_HOST";
constexpr int HOST_START_MS = 10000;
constexpr int SPAWN_MS = 5000;
constexpr auto KILL_GRACE = std::chrono::seconds(1);
// An engine that finishes reports a moment before its loop reads the report, while its client
// may already send the next request: only a request that has waited this long starts another
// engine. Without it the pool grew to twice the engines the load needed, and the new engines'
// first requests were the slowest.
constexpr auto SPAWN_AFTER = std::chrono::milliseconds(5);
// After a failed start the host is given this long before the next try, so that a host that has
// gone does not fill the error log.
constexpr auto SPAWN_RETRY = std::chrono::seconds(1);

// What the script raised goes with the answer to the request view and the console.
void passScriptMessages(const PHPHandOff::Report& report, HTTPResponse& response) {
    for (std::string& text : report.scriptMessages()) response.addScriptMessage(YString(std::move(text)));
    if (report.scriptMessagesLeftOut > 0)
        response.addScriptMessage(YFormattedString("... and %u more PHP messages, left out here", report.scriptMessagesLeftOut));
}

// The header block the engine sent, for the request view; the engine carries it only when asked.
void passSentHead(const PHPHandOff::Report& report, HTTPResponse& response) {
    if (report.headLength == 0) return;
    YString head(report.head());
    if (report.headCut) head.append("... (the rest of the header block is left out here)\r\n");
    response.setSentHead(std::move(head));
}
}

struct PHPEnginePool::Outcome {
    bool reported = false;
    PHPHandOff::Report report;
};

struct PHPEnginePool::Engine {
    YUnixChannel channel;
    YProcessHandle process;
    int pid = -1;
    // The request it runs now.
    std::unique_ptr<Job> running;
    unsigned served = 0;
    Clock::time_point idleSince = Clock::now();
};

// One request on its way through an engine. A loop's job owns its exchange; a worker's job
// points at the worker's request, and the worker waits for it.
struct PHPEnginePool::Job : HTTPLoopWatcher {
    PHPEnginePool* pool = nullptr;
    std::unique_ptr<HTTPExchange> exchange;
    HTTPRequest* request = nullptr;
    HTTPLoopPort* port = nullptr;
    WorkerPort* worker = nullptr;
    std::string message;
    int bodyFile = -1;
    Engine* engine = nullptr;
    Clock::time_point queuedAt;

    void onReady() override { pool->finish(*this); }
};

// What a worker lends its job in place of an event loop: the channel to wait on, once an engine
// has the request.
class PHPEnginePool::WorkerPort : public HTTPLoopPort {
public:
    void watch(int fd, HTTPLoopWatcher* watcher) override {
        std::lock_guard<std::mutex> hold(lock);
        watched = fd;
        ready = watcher;
        changed.notify_all();
    }
    void unwatch(int) override {}
    // The request will never reach an engine (the server stops).
    void drop() {
        std::lock_guard<std::mutex> hold(lock);
        dropped = true;
        changed.notify_all();
    }
    // The engine's report has been dealt with.
    void markEnded() { ended = true; }
    // Waits until an engine has the request and has reported or ended; false when dropped.
    bool runToEnd() {
        int fd;
        HTTPLoopWatcher* watcher;
        {
            std::unique_lock<std::mutex> hold(lock);
            changed.wait(hold, [this] { return watched >= 0 || dropped; });
            if (dropped) return false;
            fd = watched;
            watcher = ready;
        }
        // A cancelled script is killed by the pool's helper; the channel then ends.
        while (!ended) {
            pollfd channel{fd, POLLIN, 0};
            if (::poll(&channel, 1, -1) > 0) watcher->onReady();
        }
        return true;
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    int watched = -1;
    HTTPLoopWatcher* ready = nullptr;
    bool dropped = false;
    // Only the worker's own thread reads and sets it.
    bool ended = false;
};

PHPEnginePool::PHPEnginePool() = default;

PHPEnginePool::~PHPEnginePool() { stop(); }

bool PHPEnginePool::start(const std::string& program, const std::string& configDirectory, const std::string& logDirectory,
                          const std::string& temporaryDirectory) {
    stop();
    // Set for the host's start-up only: a program started as a host that is none (a test
    // program, say) must never start hosts of its own, one inside the other.
    if (std::getenv(HOST_MARK)) {
        logMessage("PHP engines are not started from inside an engine host.", -1);
        return false;
    }
    YUnixChannel hostEnd;
    YUnixChannel::createPair(control, hostEnd);
    setenv(HOST_MARK, "1", 1);
    std::vector<std::string> arguments = {program, PHPEngineHost::ARGUMENT, configDirectory};
    if (!logDirectory.empty()) arguments.insert(arguments.end(), {logDirectory, temporaryDirectory});
    int result = host.startWithDescriptor(arguments, hostEnd.get());
    unsetenv(HOST_MARK);
    hostEnd.close();
    std::string message;
    if (result != 0 || control.receive(message, nullptr, HOST_START_MS) != 1 || message[0] != PHPHandOff::HELLO) {
        if (!message.empty() && message[0] == PHPHandOff::FAILED)
            logMessage(message.c_str() + 1, -1);
        else
            logMessage("PHP could not be started; PHP scripts are answered with an error.", -1);
        control.close();
        host.reap(std::chrono::milliseconds(0));
        return false;
    }
    PHPHandOff::Hello hello;
    std::memcpy(&hello, message.data(), std::min(sizeof hello, message.size()));
    maxEngines = hello.maxEngines ? std::min<unsigned>(hello.maxEngines, MAX_ENGINES) : DEFAULT_MAX_ENGINES;
    requestsPerEngine = hello.requestsPerEngine;
    // Nobody else uses the pool yet: the first engines start here, the others on the helper.
    for (unsigned i = 0; i < std::min(FIRST_ENGINES, maxEngines); ++i)
        if (!spawnOne()) break;
    std::lock_guard<std::mutex> hold(state);
    stopping = false;
    running = true;
    helper = std::thread([this] { keepEngines(); });
    return true;
}

void PHPEnginePool::stop() {
    {
        std::lock_guard<std::mutex> hold(state);
        stopping = true;
        running = false;
    }
    helperWake.notify_all();
    if (helper.joinable()) helper.join();
    if (!host.isStarted()) return;
    // The host's group holds every engine; engines also end with the host.
    host.terminateGroup();
    control.close();
    host.reap(KILL_GRACE);
    std::lock_guard<std::mutex> hold(state);
    for (auto& job : waiting)
        if (job->worker) job->worker->drop();
    waiting.clear();
    for (auto& engine : engines)
        if (engine->running && engine->running->exchange) engine->running->port->unwatch(engine->channel.get());
    engines.clear();
    condemned.clear();
}

bool PHPEnginePool::isRunning() const {
    std::lock_guard<std::mutex> hold(state);
    return running;
}

unsigned PHPEnginePool::countEngines() {
    std::lock_guard<std::mutex> hold(state);
    return static_cast<unsigned>(engines.size());
}

// One round trip to the host, without the pool's lock: the new engine joins the pool at its end.
bool PHPEnginePool::spawnOne() {
    char request = PHPHandOff::SPAWN;
    std::string reply;
    int fd = -1, processFd = -1;
    if (!control.send(&request, 1) || control.receive(reply, &fd, SPAWN_MS, &processFd) != 1 ||
        reply[0] != PHPHandOff::ENGINE || fd < 0 || reply.size() < 1 + sizeof(int32_t)) {
        if (fd >= 0) ::close(fd);
        if (processFd >= 0) ::close(processFd);
        logMessage("A PHP engine could not be started.", -1);
        return false;
    }
    auto engine = std::make_unique<Engine>();
    engine->channel = YUnixChannel(fd);
    engine->process = YProcessHandle(processFd);
    int32_t pid;
    std::memcpy(&pid, reply.data() + 1, sizeof pid);
    engine->pid = pid;
    std::lock_guard<std::mutex> hold(state);
    engines.push_back(std::move(engine));
    dispatchWaiting();
    return true;
}

std::unique_ptr<PHPEnginePool::Job> PHPEnginePool::makeJob(HTTPRequest& request) {
    auto job = std::make_unique<Job>();
    job->pool = this;
    job->request = &request;
    YSocket& connection = request.response.getConnection();
    // The body the event loop read whole goes along, as bytes or as its file; without one, the
    // bytes that came with the head go along and the engine reads the rest itself.
    std::string bodyStart;
    if (HTTPRequestBody* body = request.response.getBody()) {
        bodyStart = body->inMemory();
        job->bodyFile = body->fileDescriptor();
    } else {
        char buffer[8192];
        while (connection.hasBufferedData()) bodyStart.append(buffer, connection.recv(buffer, sizeof buffer));
    }
    job->message = PHPHandOff::encodeRequest(request, bodyStart, connection.getRecvTimeout());
    return job;
}

// With the lock held. An idle engine takes the job at once; otherwise it waits its turn.
void PHPEnginePool::place(std::unique_ptr<Job> job) {
    job->queuedAt = Clock::now();
    waiting.push_back(std::move(job));
    dispatchWaiting();
}

// With the lock held. Waiting requests go to idle engines in arrival order; those left wake the
// helper, which starts another engine while the limit allows.
void PHPEnginePool::dispatchWaiting() {
    while (!waiting.empty()) {
        auto idle = std::find_if(engines.begin(), engines.end(), [](const auto& engine) { return !engine->running; });
        if (idle == engines.end()) break;
        // A failed hand-off removed the engine; the request stays first.
        if (handTo(**idle, waiting.front())) waiting.pop_front();
    }
    if (!waiting.empty() && engines.size() + spawning < maxEngines) helperWake.notify_one();
}

// With the lock held. False, with the engine gone and the job still the caller's, when the
// engine had ended while idle.
bool PHPEnginePool::handTo(Engine& engine, std::unique_ptr<Job>& job) {
    int connection = job->request->response.getConnection().getDescriptor();
    if (!engine.channel.sendText(job->message, connection, job->bodyFile)) {
        removeEngine(&engine);
        return false;
    }
    job->engine = &engine;
    engine.running = std::move(job);
    try {
        engine.running->port->watch(engine.channel.get(), engine.running.get());
    } catch (const YException& e) {
        // Nobody would read its report: the engine is ended, and its request with it.
        logException(e);
        engine.process.signal(SIGKILL);
        std::unique_ptr<Job> lost = std::move(engine.running);
        removeEngine(&engine);
        if (lost->worker) lost->worker->drop();
    }
    return true;
}

// With the lock held. Closing its channel ends an engine that is still alive; one that has
// ended is never signalled by number, which may be another process's by now.
void PHPEnginePool::removeEngine(Engine* engine) {
    std::erase_if(engines, [engine](const std::unique_ptr<Engine>& e) { return e.get() == engine; });
}

bool PHPEnginePool::submit(std::unique_ptr<HTTPExchange>& exchange, HTTPLoopPort& port) {
    std::unique_ptr<Job> job = makeJob(exchange->request);
    job->port = &port;
    std::lock_guard<std::mutex> hold(state);
    if (!running) return false;
    job->exchange = std::move(exchange);
    place(std::move(job));
    return true;
}

void PHPEnginePool::execute(HTTPRequest& request) {
    WorkerPort port;
    {
        std::unique_ptr<Job> job = makeJob(request);
        job->port = &port;
        job->worker = &port;
        std::lock_guard<std::mutex> hold(state);
        if (!running) throw YException("No PHP engine could take the request.", -1);
        place(std::move(job));
    }
    if (!port.runToEnd()) throw YException("No PHP engine could take the request.", -1);
}

void PHPEnginePool::finish(Job& job) {
    Engine* engine = job.engine;
    std::string message;
    int got = engine->channel.receive(message, nullptr, 0);
    if (got < 0) return;
    job.port->unwatch(engine->channel.get());
    Outcome outcome;
    if (got > 0 && message[0] == PHPHandOff::REPORT) outcome.reported = outcome.report.readWire(message);
    conclude(job, outcome, engine->pid);
    std::unique_ptr<Job> done;
    {
        std::lock_guard<std::mutex> hold(state);
        done = std::move(engine->running);
        ++engine->served;
        bool worn = requestsPerEngine > 0 && engine->served >= requestsPerEngine;
        if (outcome.reported && !outcome.report.engineEnds && !worn) {
            engine->idleSince = Clock::now();
        } else {
            removeEngine(engine);
        }
        dispatchWaiting();
    }
    if (done->worker) {
        done->worker->markEnded();
        return;
    }
    done->exchange->logAnswer();
    done->exchange->connection.close();
}

void PHPEnginePool::conclude(Job& job, const Outcome& outcome, int pid) {
    HTTPRequest& request = *job.request;
    if (outcome.reported && outcome.report.message()[0]) logMessage(outcome.report.message(), -1);
    if (outcome.reported) {
        passScriptMessages(outcome.report, request.response);
        passSentHead(outcome.report, request.response);
    }
    if (!outcome.reported)
        logMessage(YFormattedString("PHP engine %d ended while running %s.", pid, request.scriptFileName.c_str()).c_str(), -1);
    // An engine that died says nothing of what it sent; the connection does.
    bool sent = outcome.reported ? outcome.report.bytesSent > 0 : request.response.getConnection().hasSentData();
    if (outcome.reported && isLogged(2))
        logMessage(YFormattedString("PHP script done: %s, status %u, %llu bytes sent", request.scriptFileName.c_str(),
                                    outcome.report.status,
                                    static_cast<unsigned long long>(outcome.report.bytesSent)).c_str(), 2);
    if (sent)
        // An engine that died mid-answer leaves no status: the answer counts as failed.
        request.response.noteSentElsewhere(outcome.reported ? outcome.report.status : 500,
                                           outcome.reported ? outcome.report.bytesSent : 0);
    else if (!outcome.reported || outcome.report.engineEnds)
        request.response.sendError(HTTPStatus::INTERNAL_SERVER_ERROR, "The PHP script ended without an answer.", HTTPResponse::OnSocketError::IGNORE);
}

void PHPEnginePool::cancelRunning() {
    std::lock_guard<std::mutex> hold(state);
    // Requests that never reached an engine are dropped, as the workers' queue drops its own.
    for (auto& job : waiting)
        if (job->worker) job->worker->drop();
    waiting.clear();
    auto killAt = Clock::now() + KILL_GRACE;
    for (size_t i = 0; i < engines.size();) {
        Engine& engine = *engines[i];
        if (!engine.running) {
            ++i;
            continue;
        }
        engine.process.signal(SIGTERM);
        condemned.emplace_back(engine.process.duplicate(), killAt);
        // A worker waits for its engine's end; a loop's request has no loop left to read it.
        if (engine.running->worker) {
            ++i;
            continue;
        }
        engine.running->port->unwatch(engine.channel.get());
        removeEngine(&engine);
    }
    helperWake.notify_all();
}

void PHPEnginePool::keepEngines() {
    Clock::time_point retryAt;
    std::unique_lock<std::mutex> hold(state);
    while (!stopping) {
        auto wake = std::chrono::milliseconds(200);
        // A request that waits is looked at again once it has waited long enough to count.
        if (!waiting.empty() && engines.size() + spawning < maxEngines) wake = std::chrono::duration_cast<std::chrono::milliseconds>(SPAWN_AFTER) + std::chrono::milliseconds(1);
        helperWake.wait_for(hold, wake);
        if (stopping) break;
        auto now = Clock::now();
        // Scripts the cancel asked to end that are still running.
        std::erase_if(condemned, [now](const auto& entry) {
            if (now < entry.second) return false;
            entry.first.signal(SIGKILL);
            return true;
        });
        while (!waiting.empty() && now - waiting.front()->queuedAt >= SPAWN_AFTER && engines.size() + spawning < maxEngines &&
               now >= retryAt && !stopping) {
            ++spawning;
            hold.unlock();
            bool started = spawnOne();
            hold.lock();
            --spawning;
            if (started) continue;
            retryAt = Clock::now() + SPAWN_RETRY;
            // Without any engine nobody would ever take them: they are answered with 500.
            if (engines.empty()) {
                std::deque<std::unique_ptr<Job>> failed;
                failed.swap(waiting);
                hold.unlock();
                for (auto& job : failed) {
                    if (job->worker) {
                        job->worker->drop();
                        continue;
                    }
                    job->request->response.sendError(HTTPStatus::INTERNAL_SERVER_ERROR,
                                                      "No PHP engine could take the request.", HTTPResponse::OnSocketError::IGNORE);
                    job->exchange->logAnswer();
                    job->exchange->connection.close();
                }
                hold.lock();
            }
            break;
        }
        // Engines above the first two that have been idle for a while end, one at a time.
        for (auto& engine : engines) {
            if (engines.size() <= FIRST_ENGINES) break;
            if (engine->running || now - engine->idleSince < IDLE_LIMIT) continue;
            removeEngine(engine.get());
            break;
        }
    }
}
