// The real program in console mode, fetched from by real clients.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <filesystem>
#include <regex>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utime.h>
#include <memory>
#include <vector>

#include "ConsoleProgram.h"
#include "core/YNetworkAddresses.h"
#include "support/QRCodeReading.h"
#include "support/TestSupport.h"

extern char** environ;

namespace {
using namespace std::chrono_literals;

// The status as text and the SHA-256 hex of the body. When curl fails, the status reads "curl exit
// N" and the hash is empty, so the checks fail with that reason in view.
struct Fetched {
    std::string status;
    std::string sha256;
};

// The body goes to a scratch file and only the status code is printed through -w. -sS hides the
// progress meter but still shows errors.
Fetched fetchWithCurl(const std::string& url, const TempDirectory& scratch) {
    std::string body = scratch.file("curl-body");
    int exitCode = -1;
    std::string status = runCommand("curl -sS -o '" + body + "' -w '%{http_code}' '" + url + "'", &exitCode);
    if (exitCode != 0) return {"curl exit " + std::to_string(exitCode), ""};
    return {status, sha256File(body)};
}

Fetched fetchWithPython(const std::string& url) {
    std::string output = runCommand(
        "python3 -c 'import sys, hashlib, urllib.request\n"
        "r = urllib.request.urlopen(sys.argv[1])\n"
        "print(r.status, hashlib.sha256(r.read()).hexdigest())' '" +
        url + "'");
    // The script prints "status hex" on one line. The hash is the 64 hex digits after the first
    // space, which drops the trailing newline. Example: "200 <64 digits>\n" gives "200" and the
    // digits.
    return {output.substr(0, output.find(' ')), output.substr(output.find(' ') + 1, 64)};
}

// Node fetches the URL and prints "status hex" in the same format as the Python helper. On a
// failed fetch it writes to stderr and exits with 1, so the output holds no status and the test
// fails.
Fetched fetchWithNode(const std::string& url) {
    std::string output = runCommand(
        "node -e 'fetch(process.argv[1]).then(async (r) => {"
        " const body = Buffer.from(await r.arrayBuffer());"
        " console.log(r.status, require(\"crypto\").createHash(\"sha256\").update(body).digest(\"hex\"));"
        "}).catch((e) => { console.error(e); process.exit(1); })' '" +
        url + "'");
    return {output.substr(0, output.find(' ')), output.substr(output.find(' ') + 1, 64)};
}
}

TEST(ConsoleMode, ServesFilesIntactToCurlPythonAndNode) {
    TempDirectory root;
    TempDirectory scratch;
    root.write("empty.txt", "");
    root.write("my file.txt", "a file with a space in its name\n");
    std::string binary;
    // Bytes made with (i * 7919 + i / 251) & 0xFF take all 256 values, including NUL, CR and LF.
    // Any text-mode handling of the body on its way out would change the hash.
    for (unsigned i = 0; i < 300000; ++i) binary += static_cast<char>((i * 7919u + i / 251) & 0xFF);
    root.write("data.bin", binary);
    int made = -1;
    // 104857600 bytes is 100 MiB of random data. The body is too large for a single buffer, so it
    // must be streamed intact.
    runCommand("head -c 104857600 /dev/urandom > '" + root.file("big.bin") + "'", &made);
    ASSERT_EQ(made, 0);

    Program program(consoleArguments(root.path()));
    unsigned port = program.waitForPort();
    ASSERT_NE(port, 0u);
    std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
    struct Row {
        const char* file;
        const char* urlPath;
    };
    // The rows cover an empty body, a space percent-encoded in the URL, binary data and a large
    // file. Each is checked against curl, Python and Node.
    const Row rows[] = {
        {"empty.txt", "empty.txt"},
        {"my file.txt", "my%20file.txt"},
        {"data.bin", "data.bin"},
        {"big.bin", "big.bin"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        std::string expected = sha256File(root.file(row.file));
        std::string url = base + row.urlPath;
        Fetched curl = fetchWithCurl(url, scratch);
        EXPECT_EQ(curl.status, "200");
        EXPECT_EQ(curl.sha256, expected) << "curl";
        Fetched python = fetchWithPython(url);
        EXPECT_EQ(python.status, "200");
        EXPECT_EQ(python.sha256, expected) << "python";
        Fetched node = fetchWithNode(url);
        EXPECT_EQ(node.status, "200");
        EXPECT_EQ(node.sha256, expected) << "node";
    }
    EXPECT_EQ(program.stop(SIGTERM), 0) << program.errors();
}

TEST(ConsoleMode, AnswersRawRequestsByteForByte) {
    TempDirectory root;
    root.makeDirectory("dir");
    std::string page = root.write("page.html", "<p>hello</p>");
    // A fixed modification time makes the Last-Modified line predictable, so the head can be
    // compared as a whole.
    utimbuf y2k{946684800, 946684800};
    ASSERT_EQ(utime(page.c_str(), &y2k), 0);
    Program program(consoleArguments(root.path()));
    unsigned port = program.waitForPort();
    ASSERT_NE(port, 0u);
    const std::string pageHead =
        "HTTP/1.1 200 OK\r\nServer: Zorvane V0.9\r\nDate: <date>\r\nLast-Modified: Sat, 01 Jan 2000 00:00:00 GMT\r\n"
        "Accept-Ranges: bytes\r\nContent-Type: text/html\r\nContent-Length: 12\r\nConnection: close\r\n\r\n";
    // maskDate replaces the changing Date value with "<date>". Content-Length 12 is the length of
    // "<p>hello</p>".
    EXPECT_EQ(maskDate(httpExchange(port, "GET /page.html HTTP/1.1\r\n\r\n")), pageHead + "<p>hello</p>");
    // HEAD must give exactly the GET head with no body.
    EXPECT_EQ(maskDate(httpExchange(port, "HEAD /page.html HTTP/1.1\r\n\r\n")), pageHead);
    // If-Modified-Since equal to the file's time gives 304. The 304 carries no Last-Modified,
    // Content-Type or Content-Length line.
    EXPECT_EQ(maskDate(httpExchange(port, "GET /page.html HTTP/1.1\r\nIf-Modified-Since: Sat, 01 Jan 2000 00:00:00 GMT\r\n\r\n")),
              "HTTP/1.1 304 Not Modified\r\nServer: Zorvane V0.9\r\nDate: <date>\r\nConnection: close\r\n\r\n");
    // A folder named without its trailing slash gets a 301 to the slashed path with the query
    // kept. This answer has no Date line, so it needs no masking.
    EXPECT_EQ(httpExchange(port, "GET /dir?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"),
              "HTTP/1.1 301 Moved Permanently\r\nServer: Zorvane V0.9\r\nLocation: /dir/?x=1\r\nConnection: close\r\n\r\n");
    // The 404 page shows the requested path in its body.
    EXPECT_EQ(httpExchange(port, "GET /missing.html HTTP/1.1\r\n\r\n"),
              "HTTP/1.1 404 Not Found\r\nServer: Zorvane V0.9\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n"
              "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\n<html><head>\n<title>404 Not Found</title>\n"
              "</head><body>\n<h1>Not Found</h1>\n<p>/missing.html</p>\n</body></html>\n");
    EXPECT_EQ(program.stop(SIGTERM), 0) << program.errors();
}

// PHP with the php.ini shipped beside the program: the sample page, and sessions in the folder
// the build made for them.
TEST(ConsoleMode, RunsPhpWithTheShippedSettings) {
    // The folder that holds the program, which is ZORVANE_PROGRAM cut at its last '/'. The sample
    // page request.php is taken from the www folder in it.
    std::string programDirectory = std::string(ZORVANE_PROGRAM).substr(0, std::string(ZORVANE_PROGRAM).rfind('/'));
    TempDirectory root;
    root.write("request.php", readFile(programDirectory + "/www/request.php"));
    root.write("count.php", "<?php session_start(); $_SESSION['n'] = ($_SESSION['n'] ?? 0) + 1; echo $_SESSION['n'];");
    Program program(consoleArguments(root.path()));
    unsigned port = program.waitForPort();
    ASSERT_NE(port, 0u);
    // Content-Length 8 is the length of "name=Zed". The page must raise the visits cookie from 2
    // to 3, echo the form value, and show the query array HTML-escaped, with &#039; for quotes and
    // &gt; for '>'.
    std::string page = httpExchange(port, "POST /request.php?from=form HTTP/1.1\r\nHost: h\r\nCookie: visits=2\r\n"
                                          "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 8\r\n\r\nname=Zed");
    EXPECT_EQ(page.substr(0, page.find("\r\n")), "HTTP/1.1 200 OK");
    EXPECT_NE(page.find("Set-Cookie: visits=3"), std::string::npos) << page;
    EXPECT_NE(page.find("visit number 3"), std::string::npos);
    EXPECT_NE(page.find("value=\"Zed\""), std::string::npos);
    EXPECT_NE(page.find("&#039;from&#039; =&gt; &#039;form&#039;"), std::string::npos);
    std::string first = httpExchange(port, "GET /count.php HTTP/1.1\r\n\r\n");
    size_t at = first.find("PHPSESSID=");
    ASSERT_NE(at, std::string::npos) << first;
    // The session id runs from just after "PHPSESSID=" (10 characters) to the next ';' or '\r'.
    // Sending it back must give 2, which shows the session was stored between requests.
    std::string id = first.substr(at + 10, first.find_first_of(";\r", at + 10) - at - 10);
    EXPECT_EQ(responseBody(httpExchange(port, "GET /count.php HTTP/1.1\r\nCookie: PHPSESSID=" + id + "\r\n\r\n")), "2");
    EXPECT_EQ(program.stop(SIGTERM), 0) << program.errors();
}

TEST(ConsoleMode, SigintStopsCleanly) {
    TempDirectory root;
    root.write("a.txt", "A");
    Program program(consoleArguments(root.path()));
    unsigned port = program.waitForPort();
    ASSERT_NE(port, 0u);
    EXPECT_EQ(responseBody(httpExchange(port, "GET /a.txt HTTP/1.1\r\n\r\n")), "A");
    // SIGINT must end the program with exit code 0, just as SIGTERM does.
    EXPECT_EQ(program.stop(SIGINT), 0) << program.errors();
}

TEST(ConsoleMode, ClientThatHangsUpMidFileDoesNotEndTheServer) {
    TempDirectory root;
    // 16777216 bytes is 16 MiB of random data, large enough that a client hanging up cuts the
    // transfer short.
    runCommand("head -c 16777216 /dev/urandom > '" + root.file("big.bin") + "'");
    Program program(consoleArguments(root.path()));
    unsigned port = program.waitForPort();
    ASSERT_NE(port, 0u);
    // Five clients each start a download of the 16 MiB file and close once the answer has begun.
    // The server must survive writes to connections that are gone.
    for (int i = 0; i < 5; ++i) {
        TestClient client(port);
        client.send("GET /big.bin HTTP/1.1\r\n\r\n");
        ASSERT_TRUE(client.answers(10s));
        client.close();
    }
    std::string response = httpExchange(port, "GET /big.bin HTTP/1.1\r\n\r\n");
    EXPECT_EQ(response.substr(0, response.find("\r\n")), "HTTP/1.1 200 OK");
    // After those hang-ups, a full download must still match the file byte for byte.
    EXPECT_EQ(sha256(responseBody(response)), sha256File(root.file("big.bin")));
    EXPECT_EQ(program.stop(SIGTERM), 0) << program.errors();
}

TEST(ConsoleMode, ServerThatCannotStartSaysWhyAndFails) {
    TempDirectory root;
    // BusyPort holds a port, so a server started on it fails to bind.
    BusyPort taken;
    std::string takenPort = std::to_string(taken.port);

    struct Row {
        const char* name;
        std::string port;
        std::string message;
    };
    const Row rows[] = {
        {"port in use", takenPort, "Cannot start the server: Cannot bind to 127.0.0.1 port " + takenPort},
        {"port above 65535", "70000", "Cannot start the server: Invalid port 70000: the highest port is 65535."},
        {"port that is no number", "80x", "Invalid port '80x'."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Program program(consoleArguments(root.path(), row.port));
        // waitForExit must return a real nonzero exit code, neither 0 nor -1.
        int exitCode = program.waitForExit();
        EXPECT_NE(exitCode, 0);
        EXPECT_NE(exitCode, -1);
        EXPECT_NE(program.errors().find(row.message), std::string::npos) << program.errors();
    }
    // A taken port: who holds it (this test) and where to go instead.
    Program program(consoleArguments(root.path(), takenPort));
    EXPECT_EQ(program.waitForExit(), 1);
    EXPECT_NE(program.errors().find("Port " + takenPort + " is in use by "), std::string::npos) << program.errors();
    EXPECT_NE(program.errors().find("(PID " + std::to_string(getpid()) + "). Port "), std::string::npos) << program.errors();
    EXPECT_NE(program.errors().find("Use --port "), std::string::npos) << program.errors();
}

TEST(ConsoleMode, WithoutADisplayTheProgramRunsInConsoleMode) {
    TempDirectory root;
    root.write("a.txt", "A");
    // There is no --console flag here. The program must fall back to console mode on its own and
    // print why to stderr.
    Program program({"--host", "127.0.0.1", "--port", "0", "--root", root.path()}, true);
    unsigned port = program.waitForPort();
    ASSERT_NE(port, 0u);
    EXPECT_EQ(responseBody(httpExchange(port, "GET /a.txt HTTP/1.1\r\n\r\n")), "A");
    EXPECT_EQ(program.stop(SIGTERM), 0);
    EXPECT_NE(program.errors().find("No display found (DISPLAY and WAYLAND_DISPLAY are unset): running in console mode."),
              std::string::npos)
        << program.errors();
}

// "--root ." means the folder the program was started in, not the program's own.
TEST(ConsoleMode, RootIsTakenFromTheStartDirectory) {
    TempDirectory site;
    site.write("here.txt", "site file");
    // The third argument is the folder the program is started in. /cfg/init.txt answers 404, which
    // shows the program's own folder is not served.
    Program program({"--console", "--host", "127.0.0.1", "--port", "0", "--root", "."}, false, site.path());
    unsigned port = program.waitForPort();
    ASSERT_NE(port, 0u);
    EXPECT_EQ(responseBody(httpExchange(port, "GET /here.txt HTTP/1.1\r\n\r\n")), "site file");
    EXPECT_EQ(statusLineOf(httpExchange(port, "GET /cfg/init.txt HTTP/1.1\r\n\r\n")), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(program.stop(SIGTERM), 0);
}

TEST(ConsoleMode, ARootThatIsNoFolderIsRefusedAtStart) {
    TempDirectory scratch;
    std::string file = scratch.write("file.txt", "x");
    // Both a missing path and a regular file must make the program exit with 1 and print the same
    // message.
    for (const std::string& root : {scratch.file("missing"), file}) {
        SCOPED_TRACE(root);
        Program program(consoleArguments(root));
        EXPECT_EQ(program.waitForExit(), 1);
        EXPECT_NE(program.errors().find("Document path not found or not a folder: " + root), std::string::npos)
            << program.errors();
    }
}

// Served as the root, or inside it: the program's settings, sessions, logs and the program itself
// stay out of reach; the sample site beside them is served.
TEST(ConsoleMode, TheProgramsOwnFilesAreNeverServed) {
    const std::string program = ZORVANE_PROGRAM;
    // `directory` is the folder of the program, `parent` the folder above it, and `name` the last
    // part of `directory`. Example: /x/app/zorvane gives /x/app, /x and app.
    const std::string directory = program.substr(0, program.rfind('/'));
    const std::string parent = directory.substr(0, directory.rfind('/'));
    const std::string name = directory.substr(directory.rfind('/') + 1);
    struct Row {
        std::string root;
        std::string prefix;
    };
    // The first row serves the program's folder as the root, with no prefix. The second serves its
    // parent, where the same files lie under "/" + name.
    for (const Row& row : {Row{directory, ""}, Row{parent, "/" + name}}) {
        SCOPED_TRACE(row.root);
        Program server(consoleArguments(row.root));
        unsigned port = server.waitForPort();
        ASSERT_NE(port, 0u);
        // Each of the program's own files must answer 404, the same as a file that does not exist.
        for (const char* own : {"/cfg/init.txt", "/cfg/mime.txt", "/cfg/", "/tmp/sessions/", "/zorvane", "/error.log"}) {
            SCOPED_TRACE(own);
            std::string answer = httpExchange(port, "GET " + row.prefix + own + " HTTP/1.1\r\n\r\n");
            EXPECT_EQ(statusLineOf(answer), "HTTP/1.1 404 Not Found");
        }
        // The sample site beside those files is still served.
        EXPECT_EQ(statusLineOf(httpExchange(port, "GET " + row.prefix + "/www/index.html HTTP/1.1\r\n\r\n")),
                  "HTTP/1.1 200 OK");
        EXPECT_EQ(server.stop(SIGTERM), 0);
    }
}

TEST(ConsoleMode, OutOfDescriptorsTheServerLogsWaitsAndServesAgain) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers open descriptors of their own to check memory, and report a fault when
    // there are none left.
    GTEST_SKIP() << "not under the sanitizers";
#endif
    TempDirectory root;
    root.write("a.txt", "A");
    // The program starts with 64 as its last argument. Against that, the 200 held connections
    // below must make accept fail with "Too many open files", and the assertion after them
    // requires at least one such line.
    Program program(consoleArguments(root.path()), false, "", 64);
    unsigned port = program.waitForPort();
    ASSERT_NE(port, 0u);
    const std::string failure = "Cannot accept a connection: Too many open files";
    auto failures = [&] {
        std::string text = program.errors();
        size_t count = 0;
        // Counts every appearance of the failure line in what the program has printed so far.
        for (size_t at = text.find(failure); at != std::string::npos; at = text.find(failure, at + 1)) ++count;
        return count;
    };
    // 200 clients that each hold a connection with half a head.
    auto start = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<TestClient>> clients;
    for (int i = 0; i < 200; ++i) {
        clients.push_back(std::make_unique<TestClient>(port));
        // The head is sent without its closing empty line, so every connection stays open while
        // the server waits for the rest.
        clients.back()->send("GET /a.txt HTTP/1.1\r\n");
    }
    // Waits up to 10 s (1000 rounds of 10 ms) for the first failure line.
    for (int i = 0; i < 1000 && failures() == 0; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_GE(failures(), 1u) << program.errors();
    // The load is held for 1.5 s more, so the once-a-second limit on the failure line is crossed
    // at least once.
    std::this_thread::sleep_for(1500ms);
    clients.clear();
    // Logged once a second at the most, and the server is still there when the load has gone.
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
    // At most one failure line per whole second elapsed, plus one. Example: 2 s elapsed allows at
    // most 3 lines.
    EXPECT_LE(failures(), static_cast<size_t>(seconds) + 1);
    std::string response;
    // Retries for up to about 10 s (100 rounds with 100 ms pauses), because the server serves
    // again only after a wait once the load has gone.
    for (int i = 0; i < 100 && responseBody(response) != "A"; ++i) {
        response = httpExchange(port, "GET /a.txt HTTP/1.1\r\n\r\n");
        if (responseBody(response) != "A") std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(responseBody(response), "A");
    EXPECT_EQ(program.stop(SIGTERM), 0) << program.errors();
}

namespace {
// The number a script wrote into `path`, once it is there (20 s at most); 0 when it never is.
pid_t pidFrom(const std::string& path) {
    for (int i = 0; i < 2000; ++i) {
        std::string text = readFile(path);
        // The trailing newline marks the number as completely written. Without that check, a
        // half-written file could be parsed as a shorter PID.
        if (!text.empty() && text.back() == '\n') return static_cast<pid_t>(std::stol(text));
        std::this_thread::sleep_for(10ms);
    }
    return 0;
}

pid_t parentOf(pid_t pid) {
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    // In /proc/PID/stat the command name sits in parentheses and may itself contain ')', so the
    // last ')' is searched. The parent PID starts 4 characters after it, past the space, the state
    // letter and another space. Example: "123 (php) S 45 ..." gives 45. A missing file gives ""
    // and so 0.
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    return static_cast<pid_t>(std::stol(stat.substr(close + 4)));
}

// Whether a new server could listen on the port (connections closed a moment ago may linger).
bool portFree(unsigned port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    // SO_REUSEADDR lets the bind succeed despite lingering closed connections. A failure then
    // means something still listens on the port.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool listening = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 1) == 0;
    ::close(fd);
    return listening;
}
}

// A stop does not wait for scripts: PHP in sleep(100) and a CGI child in `sleep 100` end, and the
// program is gone with its port free within 3 s.
TEST(ConsoleMode, SigtermEndsRunningScriptsAtOnce) {
    TempDirectory root;
    // Each script writes its PID with a trailing newline, which is the mark pidFrom waits for, and
    // then sleeps 100 s. The CGI script writes beside itself through dirname of SCRIPT_FILENAME.
    root.write("sleep.php", "<?php file_put_contents(__DIR__ . '/php.pid', getmypid() . \"\\n\"); sleep(100);");
    root.write("sleep.sh", "echo $$ > \"$(dirname \"$SCRIPT_FILENAME\")/cgi.pid\"; sleep 100\n");
    Program program(consoleArguments(root.path()));
    unsigned port = program.waitForPort();
    ASSERT_NE(port, 0u);
    // Each request runs in its own thread, because httpExchange returns only when the answer ends
    // or the connection closes.
    std::thread php([port] { httpExchange(port, "GET /sleep.php HTTP/1.1\r\n\r\n"); });
    std::thread cgi([port] { httpExchange(port, "GET /sleep.sh HTTP/1.1\r\n\r\n"); });
    pid_t engine = pidFrom(root.file("php.pid"));
    pid_t child = pidFrom(root.file("cgi.pid"));
    EXPECT_NE(engine, 0);
    EXPECT_NE(child, 0);
    auto stopped = std::chrono::steady_clock::now();
    EXPECT_EQ(program.stop(SIGTERM), 0) << program.errors();
    // The stop must finish within 3 s, although both scripts would sleep for 100 s.
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 3s);
    EXPECT_TRUE(portFree(port));
    // The threads are joined only after the stop, because their exchanges end only when the server
    // goes.
    php.join();
    cgi.join();
    // A PID of 0 means pidFrom timed out, which is already reported above, so only a real PID is
    // waited on.
    EXPECT_TRUE(engine == 0 || endsSoon(engine));
    EXPECT_TRUE(child == 0 || endsSoon(child));
}

// Engines notice when the server is gone, however it went.
TEST(ConsoleMode, NoEngineOutlivesAKilledServer) {
    TempDirectory root;
    root.write("pid.php", "<?php echo getmypid();");
    Program program(consoleArguments(root.path()));
    unsigned port = program.waitForPort();
    ASSERT_NE(port, 0u);
    // The "0" prefix turns an empty body into 0 instead of an exception from stol, and the
    // assertion below then reports it.
    auto engine = static_cast<pid_t>(std::stol("0" + responseBody(httpExchange(port, "GET /pid.php HTTP/1.1\r\n\r\n"))));
    ASSERT_NE(engine, 0);
    // `host` is the parent of the engine process. SIGKILL gives the server no chance to end them,
    // so both must notice on their own that it is gone.
    pid_t host = parentOf(engine);
    ASSERT_NE(host, 0);
    program.stop(SIGKILL);
    EXPECT_TRUE(endsSoon(engine));
    EXPECT_TRUE(endsSoon(host));
}

namespace {
struct RangeCase {
    const char* name;
    std::string fields;
    std::string statusLine;
    std::string contentRange;  // "" when there is none
    // The slice of the file the body must hold. `length` is also the expected Content-Length,
    // which is 0 for the 416 row.
    size_t first, length;      // the bytes of the file in the body
    bool head = false;
};
}

// Byte ranges as a player or a resumed download asks for them, the bytes compared.
TEST(ConsoleMode, AnswersByteRanges) {
    TempDirectory root;
    std::string content;
    // Letters 'a' + (i * 7) % 26 repeat only every 26 bytes, so a body from the wrong offset
    // differs. Example: i = 4 gives 28 % 26 = 2, which is 'c'.
    for (int i = 0; i < 2000; ++i) content += static_cast<char>('a' + i * 7 % 26);
    std::string file = root.write("clip.bin", content);
    // A fixed modification time, so the If-Range date can be made to match or to differ.
    utimbuf y2k{946684800, 946684800};
    ASSERT_EQ(utime(file.c_str(), &y2k), 0);
    const std::string date = "Sat, 01 Jan 2000 00:00:00 GMT";
    Program program(consoleArguments(root.path()));
    unsigned port = program.waitForPort();
    ASSERT_NE(port, 0u);
    const RangeCase cases[] = {
        {"no range", "", "HTTP/1.1 200 OK", "", 0, 2000},
        {"first bytes", "Range: bytes=0-499\r\n", "HTTP/1.1 206 Partial Content", "bytes 0-499/2000", 0, 500},
        {"middle", "Range: bytes=700-1099\r\n", "HTTP/1.1 206 Partial Content", "bytes 700-1099/2000", 700, 400},
        {"suffix", "Range: bytes=-500\r\n", "HTTP/1.1 206 Partial Content", "bytes 1500-1999/2000", 1500, 500},
        {"open end", "Range: bytes=500-\r\n", "HTTP/1.1 206 Partial Content", "bytes 500-1999/2000", 500, 1500},
        {"past the end", "Range: bytes=2000-\r\n", "HTTP/1.1 416 Requested Range Not Satisfiable", "bytes */2000", 0, 0},
        {"If-Range matches", "Range: bytes=10-19\r\nIf-Range: " + date + "\r\n", "HTTP/1.1 206 Partial Content",
         "bytes 10-19/2000", 10, 10},
        {"If-Range differs", "Range: bytes=10-19\r\nIf-Range: Sun, 02 Jan 2000 00:00:00 GMT\r\n", "HTTP/1.1 200 OK", "", 0,
         2000},
        {"several ranges", "Range: bytes=0-1,5-6\r\n", "HTTP/1.1 200 OK", "", 0, 2000},
        {"HEAD", "Range: bytes=0-499\r\n", "HTTP/1.1 206 Partial Content", "bytes 0-499/2000", 0, 500, true},
    };
    for (const RangeCase& row : cases) {
        SCOPED_TRACE(row.name);
        std::string method = row.head ? "HEAD" : "GET";
        std::string response = httpExchange(port, method + " /clip.bin HTTP/1.1\r\n" + row.fields + "\r\n");
        // The head keeps the CRLF of its last line, so a search for "\r\nName: value\r\n" also
        // matches the last line.
        std::string head = response.substr(0, response.find("\r\n\r\n") + 2);
        EXPECT_EQ(statusLineOf(response), row.statusLine);
        bool whole = row.statusLine == "HTTP/1.1 200 OK";
        std::string expectedRange = row.contentRange.empty() ? "" : "\r\nContent-Range: " + row.contentRange + "\r\n";
        // Without an expected range, the head must not contain "Content-Range" at all. Otherwise
        // it must contain that exact line.
        EXPECT_EQ(head.find(expectedRange.empty() ? "Content-Range" : expectedRange) != std::string::npos,
                  !expectedRange.empty()) << head;
        bool unsatisfiable = row.contentRange.rfind("bytes *", 0) == 0;
        // Accept-Ranges is expected on the 200 and 206 answers and absent from the 416 answer.
        EXPECT_EQ(head.find("\r\nAccept-Ranges: bytes\r\n") != std::string::npos, whole || !unsatisfiable) << head;
        EXPECT_NE(head.find("\r\nContent-Length: " + std::to_string(row.length) + "\r\n"), std::string::npos) << head;
        EXPECT_EQ(responseBody(response), row.head ? "" : content.substr(row.first, row.length));
    }
}

// One line per request on the console, for every kind of answer, with the bytes the client got.
TEST(ConsoleMode, PrintsOneLinePerRequestWithStatusBytesAndTime) {
    TempDirectory root;
    root.write("a.txt", "static");
    root.write("hello.php", "<?php echo 'php';");
    root.write("hello.sh", "printf 'Content-Type: text/plain\\n\\ncgi'\n");
    Program program(consoleArguments(root.path()));
    unsigned port = program.waitForPort();
    ASSERT_NE(port, 0u);
    struct Row {
        std::string request;
        std::string method, target, status;
    };
    const Row rows[] = {
        {"GET /a.txt HTTP/1.1\r\n\r\n", "GET", "/a.txt", "200"},
        {"GET /hello.php?x=1 HTTP/1.1\r\n\r\n", "GET", "/hello.php?x=1", "200"},
        {"POST /hello.sh HTTP/1.1\r\nContent-Length: 2\r\n\r\nab", "POST", "/hello.sh", "200"},
        {"GET /missing.html HTTP/1.1\r\n\r\n", "GET", "/missing.html", "404"},
        {"GET /a.txt HTTP/1.1\r\nbroken\r\n\r\n", "GET", "/a.txt", "400"},
    };
    std::vector<size_t> sizes;
    // Each size counts every byte the client got, head included, and the console line must report
    // that same number.
    for (const Row& row : rows) sizes.push_back(httpExchange(port, row.request).size());
    EXPECT_EQ(program.stop(SIGTERM), 0);
    std::string printed = program.errors();
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].target);
        // Only '?' and '.' are escaped in the target; no other target holds a regex character.
        // Example: "/hello.php?x=1" becomes "/hello\.php\?x=1". Each line must hold date and time,
        // client address, method, target, status, bytes, and a duration with one decimal in ms.
        std::regex line("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d 127\\.0\\.0\\.1 " + rows[i].method + " " +
                        std::regex_replace(rows[i].target, std::regex("[?.]"), "\\$&") + " " + rows[i].status + " " +
                        std::to_string(sizes[i]) + " \\d+\\.\\d ms\n");
        EXPECT_TRUE(std::regex_search(printed, line)) << printed;
    }
    // Only request lines are printed; there are no connection events.
    EXPECT_EQ(printed.find("Client connected"), std::string::npos) << printed;
}

namespace {
// The line after the first line that contains `marker`; "" when there is none.
std::string lineAfter(const std::string& text, const std::string& marker) {
    size_t at = text.find(marker);
    // Finds the newline that ends the marker's line. The line after it runs to the next newline,
    // or to the end of the text when there is none. Example: "a X b\n  msg\n" with marker " X "
    // gives "  msg".
    if (at == std::string::npos || (at = text.find('\n', at)) == std::string::npos) return "";
    return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}
}

// With the shipped php.ini a script's warning or fatal error stays out of the page: it is printed
// under its request line and logged to php_error.log beside the program. A fatal error before
// any output still answers 500.
TEST(ConsoleMode, PhpMessagesGoToTheConsoleAndTheLogNotIntoThePage) {
    const std::string program = ZORVANE_PROGRAM;
    const std::string phpLog = program.substr(0, program.rfind('/')) + "/php_error.log";
    TempDirectory root;
    root.write("warn.php", "<?php\necho 'page ', $zorvaneUnset, 'text';\n");
    root.write("fatal.php", "<?php\nzorvane_missing();\necho 'never';\n");
    Program server(consoleArguments(root.path()));
    unsigned port = server.waitForPort();
    ASSERT_NE(port, 0u);
    std::string warned = httpExchange(port, "GET /warn.php HTTP/1.1\r\n\r\n");
    std::string failed = httpExchange(port, "GET /fatal.php HTTP/1.1\r\n\r\n");
    EXPECT_EQ(statusLineOf(warned), "HTTP/1.1 200 OK");
    EXPECT_EQ(responseBody(warned), "page text");
    EXPECT_EQ(statusLineOf(failed), "HTTP/1.1 500 Internal Server Error");
    EXPECT_EQ(responseBody(failed), "");
    EXPECT_EQ(server.stop(SIGTERM), 0);

    const std::string warning = "PHP Warning:  Undefined variable $zorvaneUnset in " + root.file("warn.php") + " on line 2";
    const std::string fatal =
        "PHP Fatal error:  Uncaught Error: Call to undefined function zorvane_missing() in " + root.file("fatal.php") + ":2";
    std::string printed = server.errors();
    // The message is printed on the line just below its request line, indented by two spaces.
    EXPECT_EQ(lineAfter(printed, " GET /warn.php 200 "), "  " + warning) << printed;
    EXPECT_EQ(lineAfter(printed, " GET /fatal.php 500 "), "  " + fatal) << printed;
    std::string logged = readFile(phpLog);
    // Each entry in the log follows a bracketed prefix, hence the search for "] " in front of it.
    EXPECT_NE(logged.find("] " + warning + "\n"), std::string::npos) << phpLog;
    EXPECT_NE(logged.find("] " + fatal + "\n"), std::string::npos) << phpLog;
}

// What --check prints first for a program run from `app`, its own folder, serving `site`.
std::string foldersBesideProgram(const TempDirectory& app, const TempDirectory& site) {
    // Run from `app`, the program keeps its tables in app/cfg and its logs, sessions and request
    // bodies under app.
    return "Folders in use (run from its own folder):\n"
           "  settings and tables  " + app.file("cfg") + "/ (init.txt, vdir.txt, mime.txt, cgi.txt, front.txt, php.ini)\n"
           "  logs                 " + app.path() + "/ (error.log, php_error.log)\n"
           "  PHP sessions         " + app.file("tmp/sessions") + "/\n"
           "  request bodies       " + app.file("tmp") + "/\n"
           "  relative paths from  " + app.path() + "/ (document path; CGI programs start here)\n"
           "Document path: " + site.path() + "\n";
}

// --check names the folders in use, reads the tables beside the program, names each unusable
// line and says how URLs would be answered; it fails while any line is unusable.
TEST(CheckMode, ListsUnusableLinesAndHowUrlsAreAnswered) {
    namespace fs = std::filesystem;
    TempDirectory app, site;
    // A copy of the program in a fresh folder reads only the tables written below. owner_all makes
    // the copy executable.
    fs::copy_file(ZORVANE_PROGRAM, app.file("zorvane"));
    fs::permissions(app.file("zorvane"), fs::perms::owner_all);
    // Each table below has one usable line and one unusable line: a missing folder and a missing
    // ';' in vdir.txt, a type with no extensions in mime.txt, an interpreter not in PATH in
    // cgi.txt, and a front script not starting at the root in front.txt.
    app.write("cfg/init.txt", "httpHost=127.0.0.1\nhttpPort=8080\ndocPath=" + site.path() + "\n");
    app.write("cfg/vdir.txt", "/gone/;" + site.file("gone") + "\n/pics " + site.path() + "\n");
    app.write("cfg/mime.txt", "text/html html\nimage/gif\n");
    app.write("cfg/cgi.txt", ".php;PHPBuildIn\n.pl;zorvane-no-such-perl -w\n");
    app.write("cfg/front.txt", "/shop/;/shop/index.php\n/bad/;index.php\n");
    site.write("a.html", "A");
    site.write("x.php", "<?php");
    site.makeDirectory("dir");
    site.write("app/index.php", "<?php");
    site.write("app/.htaccess", "RewriteEngine On\nRewriteCond %{REQUEST_FILENAME} !-f\nRewriteRule ^ index.php [L]\n");
    site.write("app/data/.htaccess", "Require all denied\n");
    // The URLs cover a file, a folder without its slash, a PHP script, a .pl file that does not
    // exist, a query (ignored when finding the file), a path handled by the front script and a
    // path inside the closed folder.
    std::string command = "'" + app.file("zorvane") + "' --check /a.html /dir /x.php /none.pl '/a.html?q=1' " +
                          "/app/some/page /app/data/pages/start.txt";
    int exitCode = -1;
    std::string output = runCommand(command, &exitCode);
    // Exit code 1 means at least one line is unusable.
    EXPECT_EQ(exitCode, 1);
    // The expected order is: the folders, then the problems in table order, then the front scripts
    // and closed folders, then one line per URL in the order given.
    EXPECT_EQ(output, foldersBesideProgram(app, site) + "cfg/vdir.txt:1: folder not found: " + site.file("gone") + "\n" +
                          "cfg/vdir.txt:2: no ';' between the name and the folder: line skipped\n"
                          "cfg/mime.txt:2: MIME type without extensions: image/gif\n"
                          "cfg/cgi.txt:2: interpreter not found in PATH: zorvane-no-such-perl\n"
                          "cfg/front.txt:2: the front script must be a path from the site's root, such as "
                          "/blog/index.php: index.php: line skipped\n"
                          "front script named in cfg/front.txt: paths below /shop/ that name nothing go to /shop/index.php\n"
                          "front script named in " + site.file("app/.htaccess") +
                          ": paths below /app/ that name nothing go to /app/index.php\n"
                          "closed by " + site.file("app/data/.htaccess") + ": /app/data/ and everything below it (403)\n"
                          "/a.html: file " + site.file("a.html") + ", text/html\n"
                          "/dir: 301 Moved Permanently to /dir/\n"
                          "/x.php: script " + site.file("x.php") + ", run by PHP\n"
                          "/none.pl: 404 Not Found (" + site.file("none.pl") + ")\n"
                          "/a.html?q=1: file " + site.file("a.html") + ", text/html\n"
                          "/app/some/page: script " + site.file("app/index.php") + ", run by PHP (front script, named in " +
                          site.file("app/.htaccess") + ")\n"
                          "/app/data/pages/start.txt: 403 Forbidden (closed by " + site.file("app/data/.htaccess") + ")\n");
    // The server logs the same lines when it starts.
    std::string started = runCommand("timeout -s TERM 2 '" + app.file("zorvane") +
                                     "' --console --host 127.0.0.1 --port 0 2>&1");
    EXPECT_NE(started.find(" cfg/cgi.txt:2: interpreter not found in PATH: zorvane-no-such-perl\n"), std::string::npos)
        << started;
    EXPECT_NE(started.find(" cfg/vdir.txt:1: folder not found: "), std::string::npos) << started;

    // Every table is made usable and the app folder with its access files is removed, so the check
    // prints only the summary line and exits with 0.
    app.write("cfg/vdir.txt", "");
    app.write("cfg/mime.txt", "text/html html\n");
    app.write("cfg/cgi.txt", ".php;PHPBuildIn\n");
    app.write("cfg/front.txt", "");
    fs::remove_all(site.file("app"));
    EXPECT_EQ(runCommand("'" + app.file("zorvane") + "' --check", &exitCode),
              foldersBesideProgram(app, site) +
                  "All lines of cfg/vdir.txt, cfg/mime.txt, cfg/cgi.txt and cfg/front.txt are usable.\n");
    EXPECT_EQ(exitCode, 0);
}

// --help names every flag, --version the version; both exit 0 and start nothing. An unknown
// flag prints the whole usage.
TEST(ConsoleMode, HelpNamesEveryFlag) {
    int exitCode = -1;
    // Help is captured from stdout and stderr together, so the flags are found wherever they are
    // printed.
    std::string help = runCommand(std::string("'") + ZORVANE_PROGRAM + "' --help 2>&1", &exitCode);
    EXPECT_EQ(exitCode, 0);
    for (const char* flag : {"--console", "--host H", "--port P", "--root DIR", "--live", "--lan", "-v", "--no-request-log",
                             "-autostart", "--check [URL ...]", "--help", "--version", "front.txt"})
        EXPECT_NE(help.find(flag), std::string::npos) << flag << " missing in:\n" << help;
    // -h must print exactly the same text as --help.
    EXPECT_EQ(runCommand(std::string("'") + ZORVANE_PROGRAM + "' -h 2>&1", &exitCode), help);
    EXPECT_EQ(runCommand(std::string("'") + ZORVANE_PROGRAM + "' --version 2>&1", &exitCode), "Zorvane V0.9\n");
    EXPECT_EQ(exitCode, 0);
    // An unknown flag gives a nonzero exit, names the flag, and prints the usage, which includes
    // the --check line.
    std::string unknown = runCommand(std::string("'") + ZORVANE_PROGRAM + "' --console --colour 2>&1", &exitCode);
    EXPECT_NE(exitCode, 0);
    EXPECT_NE(unknown.find("Unknown or incomplete option '--colour'."), std::string::npos) << unknown;
    EXPECT_NE(unknown.find("zorvane --check [URL ...]"), std::string::npos) << unknown;
}

// With the request view off the server answers as before and the console shows no request line.
TEST(ConsoleMode, NoRequestLogServesWithoutRequestLines) {
    TempDirectory root;
    root.write("a.txt", "static");
    std::vector<std::string> arguments = consoleArguments(root.path());
    arguments.push_back("--no-request-log");
    Program program(arguments);
    unsigned port = program.waitForPort();
    ASSERT_NE(port, 0u);
    EXPECT_EQ(responseBody(httpExchange(port, "GET /a.txt HTTP/1.1\r\n\r\n")), "static");
    EXPECT_EQ(statusLineOf(httpExchange(port, "GET /missing.html HTTP/1.1\r\n\r\n")), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(program.stop(SIGTERM), 0);
    std::string printed = program.errors();
    // The startup message must still appear, which shows that output is printed and only request
    // lines are left out.
    EXPECT_NE(printed.find("Webserver starting"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("/a.txt"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("/missing.html"), std::string::npos) << printed;
}

// --lan listens on every address: after the usual line the console says so, names the addresses
// other devices could use (those this machine has, as the program finds them) and shows a QR
// code of the first. Only loopback is tried: the host says 127.0.0.1, yet ::1 answers too, and
// without --lan it is refused. --live is taken for the run as well.
TEST(ConsoleMode, LanListensOnEveryAddressAndSaysWhereOthersReachIt) {
    TempDirectory root;
    TempDirectory scratch;
    root.write("a.txt", "on every address");
    struct Row {
        const char* name;
        std::vector<std::string> flags;
        bool lan;
    };
    const Row rows[] = {
        {"--lan", {"--lan"}, true},
        {"--live --lan", {"--live", "--lan"}, true},
        {"neither", {}, false},
        {"--live", {"--live"}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> arguments = consoleArguments(root.path());
        arguments.insert(arguments.end(), row.flags.begin(), row.flags.end());
        Program program(arguments);
        unsigned port = program.waitForPort();
        ASSERT_NE(port, 0u);
        const std::string request = "GET /a.txt HTTP/1.1\r\n\r\n";
        EXPECT_EQ(responseBody(httpExchangeOn(Loopback::IPv4, port, request)), "on every address");
        std::string overIPv6 = httpExchangeOn(Loopback::IPv6, port, request);
        EXPECT_EQ(row.lan ? responseBody(overIPv6) : overIPv6, row.lan ? "on every address" : "refused");
        ASSERT_EQ(program.stop(SIGTERM), 0) << program.errors();

        std::vector<std::string> printed;
        // Collects printed lines until readLine returns an empty one. Without --lan, nothing must
        // be printed.
        for (std::string line; !(line = program.readLine()).empty();) printed.push_back(line);
        if (!row.lan) {
            EXPECT_TRUE(printed.empty()) << printed.front();
            continue;
        }
        std::vector<YString> urls = YNetworkAddresses::siteUrls(YNetworkAddresses::ofThisMachine(), port);
        if (urls.empty()) {
            // With no network address found, the program prints this single line and no QR code.
            EXPECT_EQ(printed, std::vector<std::string>{"Listening on all addresses, but no network address was found: "
                                                        "other devices cannot reach this machine now."});
            continue;
        }
        // The count must exceed the heading, one line per URL and the QR title, so at least one
        // line of the code itself follows.
        ASSERT_GT(printed.size(), urls.size() + 2);
        EXPECT_EQ(printed[0], "Listening on all addresses; other devices on this network can open:");
        for (size_t i = 0; i < urls.size(); ++i) EXPECT_EQ(printed[1 + i], urls[i].str());
        EXPECT_EQ(printed[1 + urls.size()], "QR code of " + urls[0].str() + ":");
        std::string code;
        // The lines after the QR title are joined back into the code. Decoded, it must give the
        // first URL.
        for (size_t i = urls.size() + 2; i < printed.size(); ++i) code += printed[i] + "\n";
        EXPECT_EQ(readTerminalQRCode(code, scratch), urls[0].str());
    }
}
