#include "content/PHPEnginePool.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "content/PHPEngineHost.h"
#include "content/PHPHandOff.h"
#include "core/YException.h"
#include "events/ServerEvents.h"
#include "http/HTTPRequest.h"
#include "http/HTTPResponse.h"

namespace {
constexpr const char* HOST_MARK = "ZORVANE_PHP_ENGINE_HOST";
constexpr int HOST_START_MS = 10000;
constexpr int SPAWN_MS = 5000;
constexpr auto KILL_GRACE = std::chrono::seconds(1);
// How often a waiting worker looks whether its script is to be cancelled.
constexpr int CANCEL_CHECK_MS = 100;

// What the script raised goes with the answer to the request view and the console.
void passScriptMessages(const PHPHandOff::Report& report, HTTPResponse& response) {
    for (std::string& text : report.scriptMessages()) response.addScriptMessage(YString(std::move(text)));
    if (report.scriptMessagesLeftOut > 0)
        response.addScriptMessage(YFormattedString("... and %u more PHP messages, left out here", report.scriptMessagesLeftOut));
}
}

struct PHPEnginePool::Outcome {
    bool reported = false;
    PHPHandOff::Report report;
};

bool PHPEnginePool::start(const std::string& program, const std::string& configDirectory) {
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
    int result = host.startWithDescriptor({program, PHPEngineHost::ARGUMENT, configDirectory}, hostEnd.get());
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
    std::unique_lock<std::mutex> hold(state);
    stopping = false;
    for (unsigned i = 0; i < std::min(FIRST_ENGINES, maxEngines); ++i) spawn(hold);
    return true;
}

void PHPEnginePool::stop() {
    {
        std::lock_guard<std::mutex> hold(state);
        stopping = true;
    }
    janitorWake.notify_all();
    freed.notify_all();
    if (janitor.joinable()) janitor.join();
    if (!host.isStarted()) return;
    // The host's group holds every engine; engines also end with the host.
    host.terminateGroup();
    control.close();
    host.reap(KILL_GRACE);
    std::lock_guard<std::mutex> hold(state);
    engines.clear();
}

unsigned PHPEnginePool::countEngines() {
    std::lock_guard<std::mutex> hold(state);
    return static_cast<unsigned>(engines.size());
}

// Asks the host for one more engine; the state lock is held, so no one counts engines meanwhile.
bool PHPEnginePool::spawn(std::unique_lock<std::mutex>&) {
    std::lock_guard<std::mutex> exchange(controlLock);
    char request = PHPHandOff::SPAWN;
    std::string reply;
    int fd = -1;
    if (!control.send(&request, 1) || control.receive(reply, &fd, SPAWN_MS) != 1 || reply[0] != PHPHandOff::ENGINE ||
        fd < 0 || reply.size() < 1 + sizeof(int32_t)) {
        if (fd >= 0) ::close(fd);
        logMessage("A PHP engine could not be started.", -1);
        return false;
    }
    auto engine = std::make_unique<Engine>();
    engine->channel = YUnixChannel(fd);
    int32_t pid;
    std::memcpy(&pid, reply.data() + 1, sizeof pid);
    engine->pid = pid;
    engines.push_back(std::move(engine));
    // Engines beyond the first two are watched while they exist, and end when idle for long.
    if (engines.size() > FIRST_ENGINES && !janitorRunning) {
        if (janitor.joinable()) janitor.join();
        janitorRunning = true;
        janitor = std::thread([this] { retireIdle(); });
    }
    return true;
}

// The first idle engine; a new one while all are busy and the limit allows; otherwise waits its
// turn. Null when the pool stops or no engine can be started.
PHPEnginePool::Engine* PHPEnginePool::acquire() {
    std::lock_guard<YTicketLock> turn(arrivals);
    std::unique_lock<std::mutex> hold(state);
    for (;;) {
        if (stopping) return nullptr;
        for (auto& engine : engines)
            if (!engine->busy) {
                engine->busy = true;
                return engine.get();
            }
        if (engines.size() < maxEngines) {
            if (!spawn(hold)) return nullptr;
            continue;
        }
        freed.wait(hold);
    }
}

void PHPEnginePool::release(Engine* engine, bool keep) {
    {
        std::lock_guard<std::mutex> hold(state);
        ++engine->served;
        bool worn = requestsPerEngine > 0 && engine->served >= requestsPerEngine;
        if (keep && !worn) {
            engine->busy = false;
            engine->idleSince = Clock::now();
        } else {
            // Closing its channel ends an engine that is still alive. One that has ended is not
            // signalled: the host has reaped it, and its pid may be another process's by now.
            std::erase_if(engines, [engine](const std::unique_ptr<Engine>& e) { return e.get() == engine; });
        }
    }
    freed.notify_all();
}

// Engines above the first two that have been idle for a while end, a few seconds apart.
void PHPEnginePool::retireIdle() {
    std::unique_lock<std::mutex> hold(state);
    while (!stopping && engines.size() > FIRST_ENGINES) {
        janitorWake.wait_for(hold, std::chrono::seconds(1));
        auto now = Clock::now();
        for (auto at = engines.begin(); at != engines.end() && engines.size() > FIRST_ENGINES; ++at) {
            if ((*at)->busy || now - (*at)->idleSince < IDLE_LIMIT) continue;
            engines.erase(at);
            break;
        }
    }
    janitorRunning = false;
}

PHPEnginePool::Outcome PHPEnginePool::await(Engine& engine) {
    Outcome outcome;
    uint64_t generation;
    {
        std::lock_guard<std::mutex> hold(state);
        generation = cancelGeneration;
    }
    bool killed = false;
    std::string message;
    for (;;) {
        int got = engine.channel.receive(message, nullptr, CANCEL_CHECK_MS);
        if (got == 0) return outcome;
        if (got < 0) {
            std::lock_guard<std::mutex> hold(state);
            if (!killed && cancelGeneration != generation && Clock::now() - cancelledAt >= KILL_GRACE) {
                ::kill(engine.pid, SIGKILL);
                killed = true;
            }
            continue;
        }
        if (message[0] == PHPHandOff::REPORT) {
            outcome.reported = outcome.report.readWire(message);
            return outcome;
        }
    }
}

void PHPEnginePool::execute(HTTPRequest& request) {
    YSocket& connection = request.response.getConnection();
    // The body the event loop read whole goes along, as bytes or as its file; without one, the
    // bytes that came with the head go along and the engine reads the rest itself.
    std::string bodyStart;
    int bodyFile = -1;
    if (HTTPRequestBody* body = request.response.getBody()) {
        bodyStart = body->inMemory();
        bodyFile = body->fileDescriptor();
    } else {
        char buffer[8192];
        while (connection.hasBufferedData()) bodyStart.append(buffer, connection.recv(buffer, sizeof buffer));
    }
    std::string message = PHPHandOff::encodeRequest(request, bodyStart, connection.getRecvTimeout());
    Engine* engine = nullptr;
    // An engine that ended while idle fails the hand-off; the next one takes the request.
    for (int attempt = 0; attempt < 3 && !engine; ++attempt) {
        engine = acquire();
        if (!engine) break;
        if (engine->channel.sendText(message, connection.getDescriptor(), bodyFile)) break;
        release(engine, false);
        engine = nullptr;
    }
    if (!engine) throw YException("No PHP engine could take the request.", -1);
    Outcome outcome = await(*engine);
    bool keep = outcome.reported && !outcome.report.engineEnds;
    int pid = engine->pid;
    release(engine, keep);
    if (outcome.reported && outcome.report.message()[0]) logMessage(outcome.report.message(), -1);
    if (outcome.reported) passScriptMessages(outcome.report, request.response);
    if (!outcome.reported)
        logMessage(YFormattedString("PHP engine %d ended while running %s.", pid, request.scriptFileName.c_str()).c_str(), -1);
    // An engine that died says nothing of what it sent; the connection does.
    bool sent = outcome.reported ? outcome.report.bytesSent > 0 : connection.hasSentData();
    if (outcome.reported && isLogged(2))
        logMessage(YFormattedString("PHP script done: %s, status %u, %llu bytes sent", request.scriptFileName.c_str(),
                                    outcome.report.status,
                                    static_cast<unsigned long long>(outcome.report.bytesSent)).c_str(), 2);
    if (sent)
        // An engine that died mid-answer leaves no status: the answer counts as failed.
        request.response.noteSentElsewhere(outcome.reported ? outcome.report.status : 500,
                                           outcome.reported ? outcome.report.bytesSent : 0);
    else if (!outcome.reported || outcome.report.engineEnds)
        request.response.sendError(HTTPStatus::INTERNAL_SERVER_ERROR, "The PHP script ended without an answer.", true);
}

void PHPEnginePool::cancelRunning() {
    std::lock_guard<std::mutex> hold(state);
    ++cancelGeneration;
    cancelledAt = Clock::now();
    for (auto& engine : engines)
        if (engine->busy) ::kill(engine->pid, SIGTERM);
}
