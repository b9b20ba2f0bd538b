#include "content/CGIRunner.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "content/CGIEnvironment.h"
#include "content/CGIHeaderBlock.h"
#include "content/LivePage.h"
#include "content/CGIPipes.h"
#include "core/YPollSet.h"
#include "events/ServerEvents.h"
#include "http/HTTPRequest.h"
#include "http/HTTPResponse.h"

namespace {
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr size_t BLOCK_SIZE = 65536;
constexpr size_t STDERR_QUOTE_SIZE = 1024;
constexpr size_t STDERR_LINE_SIZE = 4096;
// A child that has closed its outputs usually ends at once; one that lingers is killed.
constexpr milliseconds EXIT_GRACE{1000};

std::atomic<long long> silenceLimitMs{60000};

// The children running now, for a prompt stop: each group gets SIGTERM, and its exchange kills
// the group a second later if it is still there.
constexpr milliseconds CANCEL_GRACE{1000};
std::mutex runningLock;
std::vector<YProcess*> running;
uint64_t cancelGeneration = 0;
Clock::time_point cancelledAt;

// The moment a cancelled exchange kills its child; max() while it is not cancelled.
Clock::time_point killTime(uint64_t generation) {
    std::lock_guard<std::mutex> hold(runningLock);
    return generation == cancelGeneration ? Clock::time_point::max() : cancelledAt + CANCEL_GRACE;
}

struct Registration {
    YProcess& process;
    uint64_t generation;
    explicit Registration(YProcess& process) : process(process) {
        std::lock_guard<std::mutex> hold(runningLock);
        generation = cancelGeneration;
        running.push_back(&process);
    }
    ~Registration() {
        std::lock_guard<std::mutex> hold(runningLock);
        std::erase(running, &process);
    }
};

int millisecondsUntil(Clock::time_point deadline, Clock::time_point now) {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - now).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT32_MAX));
}

// One child and the one request it answers.
class CGIExchange {
public:
    CGIExchange(const char* commandLine, HTTPRequest& request)
        : commandLine(commandLine), request(request), response(request.response), connection(response.getConnection()),
          buffers(new char[2 * BLOCK_SIZE]) {}
    // The response must not keep pointing at the child's reason text.
    ~CGIExchange() { response.setStatus(response.getStatus().code); }

    void run();

private:
    bool step();
    void fillInput();
    void writeInput();
    void endFeed() { pipes.stdInWr.close(); }
    void readOutput();
    void takeOutput(const char* data, size_t length);
    void sendHeaders(bool bodyInHand);
    void sendBody(const char* data, size_t length);
    void endPage();
    void clientGone();
    void readErrors();
    void logErrorLine(const char* data, size_t length);
    void flushErrorLine();
    void finish();

    const char* commandLine;
    HTTPRequest& request;
    HTTPResponse& response;
    YSocket& connection;
    CGIPipes pipes;
    CGIHeaderBlock headerBlock;
    std::unique_ptr<char[]> buffers;
    char* input() { return buffers.get(); }
    char* output() { return buffers.get() + BLOCK_SIZE; }
    size_t inputStart = 0;
    size_t inputEnd = 0;
    uint32_t bodyDue = 0;
    bool waitingForBody = false;
    bool clientFailed = false;
    bool timedOut = false;
    Clock::time_point lastActivity;
    Clock::time_point bodyWaitStart;
    uint64_t generation = 0;
    bool killed = false;
    YString errorLine;
    YString errorQuote;
    // The page with live reload's script, once the header block has gone.
    std::unique_ptr<LivePage> livePage;
};

void CGIExchange::run() {
    pipes.create();
    {
        CGIEnvironment environment(request);
        pipes.start(commandLine, request.scriptFileName.c_str(), environment);
    }
    pipes.stdInWr.setNonBlocking();
    bodyDue = static_cast<uint32_t>(request.contentLength);
    lastActivity = Clock::now();
    {
        Registration registration(pipes.process);
        generation = registration.generation;
        while (pipes.stdOutRd.isOpen() || pipes.stdErrRd.isOpen())
            if (!step()) {
                timedOut = true;
                break;
            }
    }
    finish();
}

// One wait on every descriptor that has something to do; false when the child stayed silent
// for too long.
bool CGIExchange::step() {
    if (pipes.stdInWr.isOpen() && inputStart == inputEnd && bodyDue > 0 && response.hasBodyInHand()) fillInput();
    // A whole body that ran short (its file failed) ends the feed too: nothing more will come.
    bool wholeBodyTaken = response.getBody() && !response.hasBodyInHand();
    if (pipes.stdInWr.isOpen() && inputStart == inputEnd && (bodyDue == 0 || wholeBodyTaken)) endFeed();
    YPollSet events;
    int inputEntry = -1, socketEntry = -1;
    if (pipes.stdInWr.isOpen() && inputStart < inputEnd) inputEntry = events.add(pipes.stdInWr.get(), false, true);
    if (pipes.stdInWr.isOpen() && inputStart == inputEnd) socketEntry = events.add(connection.getDescriptor(), true, false);
    int outputEntry = pipes.stdOutRd.isOpen() ? events.add(pipes.stdOutRd.get(), true, false) : -1;
    int errorEntry = pipes.stdErrRd.isOpen() ? events.add(pipes.stdErrRd.get(), true, false) : -1;

    Clock::time_point now = Clock::now();
    Clock::time_point deadline = lastActivity + milliseconds(silenceLimitMs.load());
    if (now >= deadline) return false;
    if (!killed) {
        Clock::time_point kill = killTime(generation);
        if (now >= kill) {
            // The server is stopping and the child ignored SIGTERM; its pipes close with it.
            pipes.process.killGroup();
            killed = true;
        } else {
            deadline = std::min(deadline, kill);
        }
    }
    unsigned bodyTimeout = connection.getRecvTimeout();
    if (socketEntry < 0) waitingForBody = false;
    if (socketEntry >= 0 && !waitingForBody) {
        waitingForBody = true;
        bodyWaitStart = now;
    }
    if (socketEntry >= 0 && bodyTimeout > 0) {
        Clock::time_point bodyDeadline = bodyWaitStart + milliseconds(bodyTimeout);
        // A client that stops sending ends the feed quietly; the child sees the end of input.
        if (now >= bodyDeadline) {
            endFeed();
            clientFailed = true;
            return true;
        }
        deadline = std::min(deadline, bodyDeadline);
    }
    if (!events.wait(millisecondsUntil(deadline, now))) return true;

    if (events.isReadable(errorEntry)) readErrors();
    if (events.isReadable(outputEntry)) readOutput();
    if (events.isWritable(inputEntry)) writeInput();
    if (events.isReadable(socketEntry)) {
        waitingForBody = false;
        fillInput();
    }
    return true;
}

// Takes the next block of the body from the connection once the last one is in the pipe; called
// only when bytes are buffered or have been seen arriving, so it does not block.
void CGIExchange::fillInput() {
    size_t got = 0;
    try {
        got = response.read(input(), std::min<size_t>(BLOCK_SIZE, bodyDue));
    } catch (const YSocketException&) {
        clientFailed = true;
    }
    if (got == 0) {
        endFeed();
        return;
    }
    bodyDue -= static_cast<uint32_t>(got);
    inputStart = 0;
    inputEnd = got;
}

void CGIExchange::writeInput() {
    long written = pipes.stdInWr.writeSome(input() + inputStart, inputEnd - inputStart);
    // The child closed its standard input or ended: the rest of the body is not its business.
    if (written < 0) {
        endFeed();
        return;
    }
    inputStart += static_cast<size_t>(written);
    lastActivity = Clock::now();
}

void CGIExchange::readOutput() {
    long got = pipes.stdOutRd.readSome(output(), BLOCK_SIZE);
    if (got <= 0) {
        pipes.stdOutRd.close();
        if (livePage && !clientFailed) endPage();
        // The answer is whole: the client need not wait for the child's standard error to end,
        // which often comes only with the end of the process.
        if (headerBlock.getState() == CGIHeaderBlock::State::COMPLETE) connection.shutdownWrite();
        return;
    }
    lastActivity = Clock::now();
    takeOutput(output(), static_cast<size_t>(got));
    lastActivity = Clock::now();
}

void CGIExchange::takeOutput(const char* data, size_t length) {
    size_t used = 0;
    if (headerBlock.getState() == CGIHeaderBlock::State::INCOMPLETE) {
        used = headerBlock.feed(data, length);
        if (headerBlock.getState() == CGIHeaderBlock::State::INCOMPLETE) return;
        // Nothing more of this output can be sent; the child learns it on its next write.
        if (headerBlock.getState() == CGIHeaderBlock::State::MALFORMED) {
            pipes.stdOutRd.close();
            return;
        }
        sendHeaders(used < length);
    }
    if (used < length && pipes.stdOutRd.isOpen()) sendBody(data + used, length - used);
}

void CGIExchange::sendHeaders(bool bodyInHand) {
    response.setStatus(headerBlock.getStatus());
    for (const YString& line : headerBlock.getLines()) response.addHeaderLine(line.c_str());
    response.addDateUnlessSet();
    if (request.withLiveScript) livePage = LivePage::forAnswer(response);
    response.setBodyFollows(bodyInHand && !response.isHeadOnly());
    try {
        response.writeHeaders(true);
    } catch (const YSocketException&) {
        clientGone();
    }
    response.setBodyFollows(false);
}

void CGIExchange::sendBody(const char* data, size_t length) {
    try {
        if (livePage)
            livePage->write(response, data, length);
        else
            response.write(data, length);
    } catch (const YSocketException&) {
        clientGone();
    }
}

// The rest of a page with live reload's script, once the child's output has ended.
void CGIExchange::endPage() {
    std::unique_ptr<LivePage> page = std::move(livePage);
    try {
        page->end(response);
    } catch (const YSocketException&) {
        clientGone();
    }
}

// Nobody reads any more: stop feeding and reading, the child ends on its next write.
void CGIExchange::clientGone() {
    clientFailed = true;
    endFeed();
    pipes.stdOutRd.close();
}

void CGIExchange::readErrors() {
    char block[4096];
    long got = pipes.stdErrRd.readSome(block, sizeof block);
    if (got <= 0) {
        flushErrorLine();
        pipes.stdErrRd.close();
        return;
    }
    lastActivity = Clock::now();
    size_t length = static_cast<size_t>(got);
    if (errorQuote.length() < STDERR_QUOTE_SIZE)
        errorQuote.append(block, std::min(length, STDERR_QUOTE_SIZE - errorQuote.length()));
    logErrorLine(block, length);
}

// Standard error goes to the error log line by line, each line under the script's path.
void CGIExchange::logErrorLine(const char* data, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (data[i] == '\n') {
            flushErrorLine();
            continue;
        }
        errorLine.append(data[i]);
        if (errorLine.length() >= STDERR_LINE_SIZE) flushErrorLine();
    }
}

void CGIExchange::flushErrorLine() {
    if (errorLine.length() > 0 && errorLine[errorLine.length() - 1] == '\r') errorLine.str().pop_back();
    if (!errorLine.isEmpty() && isLogged(-1))
        logMessage(YFormattedString("%s: %s", request.scriptFileName.c_str(), errorLine.c_str()).c_str(), -1);
    errorLine.clear();
}

// The client gets the end of its answer before the child is reaped: a program's exit can take
// longer than its output.
void CGIExchange::finish() {
    endFeed();
    if (timedOut) {
        pipes.process.killGroup();
        logMessage(YFormattedString("CGI script killed after %lld ms without output: %s %s", silenceLimitMs.load(),
                                    commandLine, request.scriptFileName.c_str()).c_str(), -1);
        if (!response.areHeadersSent())
            response.sendError(HTTPStatus::GATEWAY_TIMEOUT, "The CGI script did not answer in time.", HTTPResponse::OnSocketError::IGNORE);
        connection.shutdownWrite();
        pipes.closeAll();
        return;
    }
    if (headerBlock.getState() != CGIHeaderBlock::State::COMPLETE) {
        YString quote = errorQuote;
        quote.replace('\n', ' ').replace('\r', ' ').trim();
        logMessage(YFormattedString("CGI script wrote no complete header block: %s %s; standard error: %s", commandLine,
                                    request.scriptFileName.c_str(),
                                    quote.isEmpty() ? "(nothing)" : quote.c_str()).c_str(), -1);
        response.sendError(HTTPStatus::INTERNAL_SERVER_ERROR, "The CGI script wrote no valid response header.", HTTPResponse::OnSocketError::IGNORE);
    }
    // The body the child did not take was read whole by the event loop: nothing is left on the
    // connection that its close could turn into a reset.
    connection.shutdownWrite();
    pipes.process.reap(EXIT_GRACE);
    pipes.closeAll();
}
}

void CGIRunner::run(const char* commandLine, HTTPRequest& request) {
    CGIExchange exchange(commandLine, request);
    exchange.run();
}

void CGIRunner::setSilenceLimit(milliseconds limit) { silenceLimitMs = limit.count(); }

void CGIRunner::cancelRunning() {
    std::lock_guard<std::mutex> hold(runningLock);
    ++cancelGeneration;
    cancelledAt = Clock::now();
    for (YProcess* process : running) process->terminateGroup();
}

