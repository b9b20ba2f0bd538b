/*
 * Implements the helpers the test header declares: scratch directories under /tmp, a Unix socket
 * pair whose server end is served on a thread of its own, a loopback TCP client whose receives
 * give up after 20 s, a mutex-guarded sink that records server events, and a RunningServer that
 * builds a dispatcher and an HTTPServer on an ephemeral port. Process facts come from /proc: open
 * descriptors, threads, and whether a process has ended. Shell commands run through popen, and the
 * hashing helpers build on them. The engine host program is set once, while the test program's
 * statics are initialised.
 */
#include "support/TestSupport.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "content/PHPBridge.h"

TempDirectory::TempDirectory() {
    // mkdtemp replaces the six X's in place with a unique suffix and creates the directory.
    char pattern[] = "/tmp/zorvane-test-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    root = pattern;
}

TempDirectory::~TempDirectory() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing; a failed removal is silently
    // ignored.
    std::filesystem::remove_all(root, ignored);
}

std::string TempDirectory::write(const std::string& name, const std::string& content) const {
    std::string path = file(name);
    // Lets names such as "a/b.txt" work; for a plain name the parent is root itself.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
    return path;
}

void TempDirectory::makeDirectory(const std::string& name) const { std::filesystem::create_directories(file(name)); }

SocketPair::SocketPair() {
    int fds[2];
    // SOCK_CLOEXEC keeps both ends out of any child process the test program starts.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair failed");
    server.attach(fds[0]);
    client = fds[1];
    timeval limit{20, 0};
    // With this limit, receiveAll returns after 20 s of silence even if the server end is never
    // closed.
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

SocketPair::~SocketPair() {
    if (client >= 0) ::close(client);
}

void SocketPair::send(const std::string& bytes, bool thenShutdown) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE that would end
        // the test program.
        ssize_t n = ::send(client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) throw std::runtime_error("send failed");
        sent += static_cast<size_t>(n);
    }
    if (thenShutdown) ::shutdown(client, SHUT_WR);
}

std::string SocketPair::receiveAll() {
    std::string all;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        // A zero or negative result covers the end of the stream, an error and the 20 s timeout
        // alike, so a silent peer yields whatever arrived.
        if (n <= 0) break;
        all.append(buffer, static_cast<size_t>(n));
    }
    return all;
}

std::string serveOnSocketPair(const std::string& request, const std::function<void(YSocket&)>& serve) {
    SocketPair pair;
    // The request and its end of stream are sent before serve starts, so serve reads the whole
    // request and then sees the end.
    pair.send(request, true);
    std::thread server([&] {
        serve(pair.server);
        // Closing the server end is what ends receiveAll's loop; without it the main thread would
        // wait out the 20 s limit.
        pair.server.close();
    });
    std::string all = pair.receiveAll();
    server.join();
    return all;
}

// Registers this object as the global sink; the destructor registers nullptr so later events never
// reach a destroyed object.
RecordingEvents::RecordingEvents(int maxLevel) { setServerEvents(this, maxLevel); }

RecordingEvents::~RecordingEvents() { setServerEvents(nullptr); }

void RecordingEvents::serverStarted() {
    std::lock_guard<std::mutex> hold(lock);
    ++started;
}

void RecordingEvents::serverStopped() {
    std::lock_guard<std::mutex> hold(lock);
    ++stopped;
}

void RecordingEvents::logMessage(const char* text, int level) {
    std::lock_guard<std::mutex> hold(lock);
    logged.emplace_back(level, text);
}

std::vector<std::string> RecordingEvents::lines(int level) const {
    std::lock_guard<std::mutex> hold(lock);
    std::vector<std::string> found;
    for (const auto& [lineLevel, text] : logged)
        if (lineLevel == level) found.push_back(text);
    return found;
}

bool RecordingEvents::contains(int level, const std::string& text) const {
    // lines locks and returns a copy, so the comparison runs without holding the lock.
    for (const std::string& line : lines(level))
        if (line == text) return true;
    return false;
}

int RecordingEvents::startedCount() const {
    std::lock_guard<std::mutex> hold(lock);
    return started;
}

int RecordingEvents::stoppedCount() const {
    std::lock_guard<std::mutex> hold(lock);
    return stopped;
}

unsigned freePort() {
    // BusyPort binds port 0 and reads back the port it got; its socket closes on return, so
    // another process may take the port before the caller uses it.
    BusyPort taken;
    return taken.port;
}

bool endsSoon(pid_t pid) {
    for (int i = 0; i < 500; ++i) {
        // The line reads "pid (comm) state …"; comm may itself contain ')', hence rfind. A
        // vanished process gives an empty read, hence npos and true. 500 tries of 10 ms come to 5
        // s.
        std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
        size_t close = stat.rfind(')');
        if (close == std::string::npos || stat.compare(close, 4, ") Z ") == 0) return true;
        usleep(10000);
    }
    return false;
}

// The old directory is captured before the change so the destructor can restore it.
InDirectory::InDirectory(const std::string& path) : previous(std::filesystem::current_path().string()) {
    std::filesystem::current_path(path);
}

InDirectory::~InDirectory() { std::filesystem::current_path(previous); }

BusyPort::BusyPort() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The zeroed port asks the kernel to choose one; listen makes connections to it succeed, and
    // getsockname reveals which port it is.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot occupy a port");
    port = ntohs(address.sin_port);
}

BusyPort::~BusyPort() { ::close(fd); }

std::string httpExchange(unsigned port, const std::string& request) {
    TestClient client(port);
    // The send result is ignored so a server that answers and closes early still yields its reply.
    client.trySend(request);
    return client.receiveAll();
}

std::string httpExchangeOn(Loopback loopback, unsigned port, const std::string& request) {
    try {
        TestClient client(port, loopback);
        client.trySend(request);
        return client.receiveAll();
    } catch (const std::runtime_error&) {
        return "refused";
    }
}

TestClient::TestClient(unsigned port, Loopback loopback) {
    sockaddr_storage address{};
    socklen_t length = 0;
    // sockaddr_storage fits either family; length tells connect which one was filled.
    if (loopback == Loopback::IPv6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(port));
        v6->sin6_addr = in6addr_loopback;
        length = sizeof *v6;
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(port));
        v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof *v4;
    }
    fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before connecting, the limit applies to every later recv.
    timeval limit{20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        ::close(fd);
        throw std::runtime_error("connect failed");
    }
}

TestClient::~TestClient() { close(); }

void TestClient::send(const std::string& bytes) {
    if (!trySend(bytes)) throw std::runtime_error("send failed");
}

bool TestClient::trySend(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        // An interrupted send is retried; any other failure, or zero bytes sent, returns false.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

std::string TestClient::receiveAll() {
    std::string all;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // With a receive timeout set, a signal (a server's child ending) interrupts the wait.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        all.append(buffer, static_cast<size_t>(n));
    }
    return all;
}

std::string TestClient::receiveUntil(const std::string& text) {
    char buffer[65536];
    // A stream that keeps sending (pings) but never the text ends the wait too.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // received keeps bytes across calls, so a later call can find text already read without
    // reading again. The deadline is checked only between receives, each of which may itself wait
    // up to 20 s.
    while (received.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        received.append(buffer, static_cast<size_t>(n));
    }
    return received;
}

void TestClient::endSending() { ::shutdown(fd, SHUT_WR); }

void TestClient::shutdown() { ::shutdown(fd, SHUT_RDWR); }

bool TestClient::answers(std::chrono::milliseconds wait) {
    pollfd watch{fd, POLLIN, 0};
    // A positive result means readable, including the end of the stream; a timeout (0) or an error
    // (-1) gives false.
    return ::poll(&watch, 1, static_cast<int>(wait.count())) > 0;
}

void TestClient::close() {
    if (fd >= 0) ::close(fd);
    // Setting -1 lets the destructor call close again without effect.
    fd = -1;
}

// Without a CRLF, find gives npos and the whole response is returned.
std::string statusLineOf(const std::string& response) { return response.substr(0, response.find("\r\n")); }

std::string responseBody(const std::string& response) {
    size_t end = response.find("\r\n\r\n");
    // "HTTP/1.1 200 OK\r\n\r\nhi" gives "hi"; no blank line gives "".
    return end == std::string::npos ? std::string() : response.substr(end + 4);
}

std::string maskDate(const std::string& response) {
    // The class stops at the line end, so only the value changes, in every Date line.
    return std::regex_replace(response, std::regex("Date: [^\r\n]*"), "Date: <date>");
}

std::string readFile(const std::string& path) {
    // A file that cannot be opened yields an empty string, which endsSoon relies on.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string runCommand(const std::string& command, int* exitCode) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    // If popen fails, output is empty and exitCode is left unset.
    if (!pipe) return output;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    int status = pclose(pipe);
    // A command ended by a signal reports -1.
    if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

std::string sha256File(const std::string& path) {
    std::string out = runCommand("sha256sum '" + path + "'");
    // sha256sum prints 64 hex digits before the file name; a failed command gives whatever shorter
    // text it printed.
    return out.substr(0, 64);
}

std::string sha256(const std::string& data) {
    // The data goes into a scratch file for sha256sum; the directory is removed on return.
    TempDirectory scratch;
    std::string path = scratch.write("data", data);
    return sha256File(path);
}

namespace {
int countEntries(const char* directory) {
    int count = 0;
    DIR* dir = opendir(directory);
    if (!dir) return -1;
    while (dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') ++count;
    closedir(dir);
    return count - 1;  // the directory stream's own descriptor or nothing; consistent between calls
}
}

int countOpenDescriptors() { return countEntries("/proc/self/fd"); }
// The task directory has no stream descriptor of its own, so adding 1 undoes countEntries'
// subtraction; a failed open gives -1 + 1 = 0.
int countThreads() { return countEntries("/proc/self/task") + 1; }

RunningServer::RunningServer(const std::string& documentPath, std::chrono::milliseconds receiveTimeout,
                             const std::string& configDirectory, const std::function<void(ServerSettings&)>& adjust)
    : dispatcher(std::make_unique<RequestDispatcher>()), server(std::make_unique<HTTPServer>(*dispatcher)) {
    if (!configDirectory.empty()) dispatcher->setConfigDirectory(configDirectory);
    ServerSettings settings;
    settings.host = "127.0.0.1";
    // Port 0 asks for an ephemeral port; port() reads back the one actually bound.
    settings.port = 0;
    settings.documentPath = documentPath;
    // adjust runs after the defaults so it can override host, port or documentPath.
    if (adjust) adjust(settings);
    server->setSettings(settings);
    server->setReceiveTimeout(receiveTimeout);
    // Settings and timeout are applied before start.
    server->start();
}

// Members are destroyed in reverse order, so the server goes before the dispatcher it was built
// on.
RunningServer::~RunningServer() { server->stop(); }

namespace {
// A test program is not the engine host: every server a test starts gets the real program's.
const bool hostProgramSet = [] {
    // The immediately invoked lambda runs once when this file's statics are initialised.
    PHPBridge::setHostProgram(ZORVANE_PROGRAM);
    return true;
}();
}
