/*
 * Runs a live server over a temporary site whose cgi.txt maps file suffixes to interpreters, and
 * checks end to end what clients receive from CGI scripts and what reaches the error log. Answers
 * pass through maskDate so they compare with fixed strings. Many rows use a shell script that
 * copies a prepared .out file, so the row states exactly which bytes the child writes. Other tests
 * cover timeouts, reaping, inherited descriptors, argument quoting and that nothing starts for
 * missing or mismatched paths.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "content/CGIRunner.h"
#include "events/ServerEvents.h"
#include "support/TestSupport.h"

namespace {
// The head of a 200 text/plain answer after masking; each CGI answer ends the connection.
const std::string OK_TEXT_HEAD =
    "HTTP/1.1 200 OK\r\nServer: Zorvane V0.9\r\nContent-Type: text/plain\r\nDate: <date>\r\nConnection: close\r\n\r\n";

// Error answers carry no Date line, so the same text matches masked and unmasked output.
std::string errorPage(unsigned code, const std::string& reason, const std::string& description) {
    std::string title = std::to_string(code) + " " + reason;
    return "HTTP/1.1 " + title + "\r\nServer: Zorvane V0.9\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n" +
           "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\n<html><head>\n<title>" + title +
           "</title>\n</head><body>\n<h1>" + reason + "</h1>\n<p>" + description + "</p>\n</body></html>\n";
}

// The answer for any output that does not yield a complete header block.
const std::string NO_HEADER_PAGE = errorPage(500, "Internal Server Error", "The CGI script wrote no valid response header.");

// Collects the error lines the server reports.
class ErrorLines : public ServerEvents {
public:
    void serverStarted() override {}
    void serverStopped() override {}
    void logMessage(const char* text, int level) override {
        // Only level -1 messages are kept; the lock is needed because server threads log while the
        // test thread reads.
        if (level != -1) return;
        std::lock_guard<std::mutex> hold(lock);
        lines.emplace_back(text);
    }
    bool contains(const std::string& text) {
        std::lock_guard<std::mutex> hold(lock);
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    // Standard error may still be read after the client has its whole answer.
    bool arrivesSoon(const std::string& text) {
        // Polls up to 500 times at 10 ms, about five seconds, then looks once more.
        for (int i = 0; i < 500 && !contains(text); ++i) usleep(10000);
        return contains(text);
    }

    // Every error line, one per text line.
    std::string text() {
        std::lock_guard<std::mutex> hold(lock);
        std::string all;
        for (const std::string& line : lines) all += line + "\n";
        return all;
    }

private:
    std::mutex lock;
    std::vector<std::string> lines;
};

// Sends the request on one thread while reading the answer on this one, as a browser uploading
// a form does; gives everything received until the server closes.
std::string exchangeWhileSending(unsigned port, const std::string& request) {
    TestClient client(port);
    // Sending on its own thread lets the server answer before it has read the whole body; writing
    // first and reading second could stall once both sockets' buffers fill.
    std::thread sender([&] { client.trySend(request); });
    std::string all = client.receiveAll();
    client.shutdown();
    sender.join();
    return maskDate(all);
}

// Content-Length is taken from the body, so a test wanting a short body must cut the finished
// string.
std::string post(const std::string& target, const std::string& body) {
    return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The method parameter lets HEAD requests share this builder.
std::string get(const std::string& target, const char* method = "GET") {
    return std::string(method) + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}


// Whether every child of this process has been reaped within a few seconds (the server reaps
// after the client has its answer). Looks without reaping anything itself.
bool childrenReapedSoon() {
    for (int i = 0; i < 500; ++i) {
        siginfo_t info{};
        // WNOHANG | WNOWAIT looks for any child without waiting or reaping; only ECHILD, meaning
        // no child at all, ends the loop, so a zombie keeps it polling.
        if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD) return true;
        usleep(10000);
    }
    return false;
}

// Whether the count of open descriptors comes back to at most `expected` within a few seconds
// (something another test left open may close meanwhile).
bool descriptorsBackTo(int expected) {
    for (int i = 0; i < 500 && countOpenDescriptors() > expected; ++i) usleep(10000);
    return countOpenDescriptors() <= expected;
}

// A site with perl, python3 and sh scripts and an interpreter that does not exist, served by
// a live server that reports its errors to `errors`.
class CGIRunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The .nope suffix points at an interpreter path that does not exist.
        config.write("cgi.txt", ".pl;perl\n.py;python3\n.sh;sh\n.nope;/nonexistent/zorvane-interpreter\n");
        // Events are set before the server is created, so anything it logs while starting is
        // collected too.
        setServerEvents(&errors, 0);
        server = std::make_unique<RunningServer>(site.path(), std::chrono::milliseconds(1000), config.path());
    }
    void TearDown() override {
        // The server is destroyed before the events are unset, so it no longer logs into errors
        // when they are cleared.
        server.reset();
        setServerEvents(nullptr);
        // The silence limit is set on the class rather than one server, so a test that shortens it
        // would otherwise affect later tests.
        CGIRunner::setSilenceLimit(std::chrono::milliseconds(60000));
    }
    // Scripts' answers carry the time they were made: masked.
    std::string exchange(const std::string& request) { return maskDate(httpExchange(server->port(), request)); }
    // A script that writes `output` to standard output as it is.
    std::string scriptWriting(const std::string& name, const std::string& output) {
        site.write(name + ".out", output);
        // The script finds its .out file through SCRIPT_FILENAME, so it works wherever the site
        // lives; exec makes cat itself the child.
        site.write(name, "exec /bin/cat \"$SCRIPT_FILENAME.out\"\n");
        return "/" + name;
    }

    TempDirectory site;
    TempDirectory config;
    ErrorLines errors;
    std::unique_ptr<RunningServer> server;
};

struct LanguageCase {
    const char* name;
    const char* file;
    const char* script;
};

// Each prints the method, the query and the SHA-256 of its standard input.
const LanguageCase languageCases[] = {
    {"perl", "sum.pl",
     "use Digest::SHA;\n"
     "binmode STDIN;\n"
     "my $sha = Digest::SHA->new(256);\n"
     "my $block;\n"
     "while (read(STDIN, $block, 65536)) { $sha->add($block); }\n"
     "print \"Content-Type: text/plain\\r\\n\\r\\n$ENV{REQUEST_METHOD} $ENV{QUERY_STRING} \", $sha->hexdigest, \"\\n\";\n"},
    {"python", "sum.py",
     "import hashlib, os, sys\n"
     "sha = hashlib.sha256()\n"
     "while True:\n"
     "    block = sys.stdin.buffer.read(65536)\n"
     "    if not block:\n"
     "        break\n"
     "    sha.update(block)\n"
     "sys.stdout.write('Content-Type: text/plain\\n\\n%s %s %s\\n' % (os.environ['REQUEST_METHOD'],\n"
     "                 os.environ['QUERY_STRING'], sha.hexdigest()))\n"},
    {"shell", "sum.sh",
     "sum=$(/usr/bin/sha256sum | /usr/bin/cut -c1-64)\n"
     "printf 'Content-Type: text/plain\\r\\n\\r\\n%s %s %s\\n' \"$REQUEST_METHOD\" \"$QUERY_STRING\" \"$sum\"\n"},
};
}

TEST_F(CGIRunnerTest, ScriptsInEachLanguageAnswerGetAndPost) {
    std::string body;
    // Builds a 10 MiB body, 10 << 20 bytes, from a pattern that takes all 256 byte values, large
    // enough to pass through the child's input in many reads.
    body.reserve(10 << 20);
    for (size_t i = 0; body.size() < (10u << 20); ++i) body += static_cast<char>((i * 131 + i / 7) & 0xFF);
    const std::string bodySum = sha256(body);
    const std::string emptySum = sha256("");
    for (const LanguageCase& row : languageCases) {
        SCOPED_TRACE(row.name);
        site.write(row.file, row.script);
        // The %20 in the query shows QUERY_STRING is passed on undecoded.
        EXPECT_EQ(exchange(get(std::string("/") + row.file + "?a=1&b=%20x")), OK_TEXT_HEAD + "GET a=1&b=%20x " + emptySum + "\n");
        EXPECT_EQ(exchange(post(std::string("/") + row.file + "?big", body)), OK_TEXT_HEAD + "POST big " + bodySum + "\n");
    }
}

// File-local: another test file has a row type of the same name.
namespace {
struct ResponseCase {
    const char* name;
    std::string output;
    std::string response;
};
}  // namespace

TEST_F(CGIRunnerTest, TheHeaderBlockChoosesStatusAndPassesTheOtherLines) {
    const ResponseCase rows[] = {
        {"status with a reason", "Status: 404 Not Found\r\nContent-Type: text/plain\r\n\r\nnope",
         "HTTP/1.1 404 Not Found\r\nServer: Zorvane V0.9\r\nContent-Type: text/plain\r\nDate: <date>\r\nConnection: close\r\n\r\nnope"},
        {"the program's own reason text", "Status: 299 Fine Enough\n\nx",
         "HTTP/1.1 299 Fine Enough\r\nServer: Zorvane V0.9\r\nDate: <date>\r\nConnection: close\r\n\r\nx"},
        {"a code alone takes the table text", "Status: 403\nContent-Type: text/html\n\n<p>no</p>",
         "HTTP/1.1 403 Forbidden\r\nServer: Zorvane V0.9\r\nContent-Type: text/html\r\nDate: <date>\r\nConnection: close\r\n\r\n<p>no</p>"},
        {"location alone redirects", "Location: http://example.test/next\n\n",
         "HTTP/1.1 302 Moved Temporarily\r\nServer: Zorvane V0.9\r\nLocation: http://example.test/next\r\n"
         "Date: <date>\r\nConnection: close\r\n\r\n"},
        {"status wins over location", "Location: /x\nStatus: 301 Moved Permanently\n\n",
         "HTTP/1.1 301 Moved Permanently\r\nServer: Zorvane V0.9\r\nLocation: /x\r\nDate: <date>\r\nConnection: close\r\n\r\n"},
        {"lines in order, body unchanged", "X-B: 2\nContent-Type: text/plain\nX-A: 1\n\nbody\r\n\r\nmore\n",
         "HTTP/1.1 200 OK\r\nServer: Zorvane V0.9\r\nX-B: 2\r\nContent-Type: text/plain\r\nX-A: 1\r\nDate: <date>\r\nConnection: close\r\n"
         "\r\nbody\r\n\r\nmore\n"},
    };
    int index = 0;
    for (const ResponseCase& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own script file, numbered by index.
        std::string target = scriptWriting("answer" + std::to_string(index++) + ".sh", row.output);
        EXPECT_EQ(exchange(get(target)), row.response);
    }
    // A Date the program sets itself is the only one.
    std::string own = httpExchange(server->port(), get(scriptWriting("dated.sh", "Date: Thu, 01 Jan 1970 00:00:00 GMT\n\nx")));
    EXPECT_NE(own.find("\r\nDate: Thu, 01 Jan 1970 00:00:00 GMT\r\n"), std::string::npos) << own;
    EXPECT_EQ(own.find("Date:"), own.rfind("Date:")) << own;
}

TEST_F(CGIRunnerTest, OutputWithoutACompleteHeaderBlockGets500AndALogLine) {
    const ResponseCase rows[] = {
        {"no output", "", NO_HEADER_PAGE},
        {"no empty line", "Content-Type: text/plain\n", NO_HEADER_PAGE},
        {"a line without a colon", "Hello world\n\nbody", NO_HEADER_PAGE},
        {"a header block over the limit", "X-Big: " + std::string(70000, 'a') + "\n\nbody", NO_HEADER_PAGE},
    };
    int index = 0;
    for (const ResponseCase& row : rows) {
        SCOPED_TRACE(row.name);
        std::string name = "broken" + std::to_string(index++) + ".sh";
        std::string target = scriptWriting(name, row.output);
        EXPECT_EQ(exchange(get(target)), row.response);
        // The log line names the interpreter command and the script path.
        EXPECT_TRUE(errors.contains("wrote no complete header block: sh " + site.file(name)));
    }
}

TEST_F(CGIRunnerTest, StandardErrorGoesToTheLogAndNotToTheClient) {
    site.write("complain.sh", "echo 'first trouble' >&2\necho 'second trouble' >&2\n");
    // The script writes only to standard error, so standard output is empty; each error line is
    // logged under the script path, and one more line joins them with spaces.
    EXPECT_EQ(exchange(get("/complain.sh")), NO_HEADER_PAGE);
    EXPECT_TRUE(errors.contains(site.file("complain.sh") + ": first trouble"));
    EXPECT_TRUE(errors.contains(site.file("complain.sh") + ": second trouble"));
    EXPECT_TRUE(errors.contains("standard error: first trouble second trouble"));
}

TEST_F(CGIRunnerTest, BinaryBodyArrivesIntactWhileTheChildWritesToStandardError) {
    // Thirty 10000-byte chunks on standard output alternate with flushed standard error lines, so
    // both pipes carry data at the same time; the body includes \r\n and \x1a bytes, which must
    // pass unchanged.
    site.write("image.py",
               "import sys\n"
               "out = sys.stdout.buffer\n"
               "out.write(b'Content-Type: image/png\\r\\n\\r\\n\\x89PNG\\r\\n\\x1a\\n')\n"
               "data = bytes((i * 7 + i // 300) % 256 for i in range(300000))\n"
               "for part in range(30):\n"
               "    out.write(data[part * 10000:(part + 1) * 10000])\n"
               "    out.flush()\n"
               "    sys.stderr.write('wrote part %d\\n' % part)\n"
               "    sys.stderr.flush()\n");
    std::string expected = "\x89PNG\r\n\x1a\n";
    for (size_t i = 0; i < 300000; ++i) expected += static_cast<char>((i * 7 + i / 300) % 256);

    std::string response = exchange(get("/image.py"));
    EXPECT_EQ(response.substr(0, response.find("\r\n\r\n") + 4),
              "HTTP/1.1 200 OK\r\nServer: Zorvane V0.9\r\nContent-Type: image/png\r\nDate: <date>\r\nConnection: close\r\n\r\n");
    // A plain comparison keeps a mismatch from printing 300000 bytes; only the size is shown.
    EXPECT_TRUE(responseBody(response) == expected) << "body of " << responseBody(response).size() << " bytes differs";
    EXPECT_TRUE(errors.arrivesSoon(site.file("image.py") + ": wrote part 0"));
    EXPECT_TRUE(errors.arrivesSoon(site.file("image.py") + ": wrote part 29"));
}

TEST_F(CGIRunnerTest, AChildThatWritesBeforeReadingItsInputDoesNotDeadlock) {
    // The child writes 1 MiB to standard output and 100000 bytes to standard error before reading
    // any input, while the client sends 1 MiB. If the server fed the whole body before reading the
    // child's output, the pipes in both directions would fill and neither side could move.
    site.write("early.pl",
               "use Digest::SHA;\n"
               "binmode STDIN; binmode STDOUT;\n"
               "print \"Content-Type: text/plain\\n\\n\", 'x' x (1 << 20);\n"
               "print STDERR 'e' x 100000, \"\\n\";\n"
               "my $sha = Digest::SHA->new(256); my $block;\n"
               "while (read(STDIN, $block, 65536)) { $sha->add($block); }\n"
               "print $sha->hexdigest;\n");
    std::string body(1 << 20, 'b');
    // Every 4099th byte is changed, so the digest depends on where each byte sits.
    for (size_t i = 0; i < body.size(); i += 4099) body[i] = static_cast<char>(i);
    EXPECT_EQ(exchangeWhileSending(server->port(), post("/early.pl", body)),
              OK_TEXT_HEAD + std::string(1 << 20, 'x') + sha256(body));
}

TEST_F(CGIRunnerTest, TheBodyTheChildDoesNotReadDoesNotCostTheClientItsAnswer) {
    site.write("ignore.sh", "printf 'Content-Type: text/plain\\n\\nignored\\n'\n");
    // A 2 MiB body the script never reads; the answer must still arrive whole.
    EXPECT_EQ(exchange(post("/ignore.sh", std::string(2 << 20, 'z'))), OK_TEXT_HEAD + "ignored\n");
}

// A body that stops short is answered 408 once the client has been silent for the head
// deadline; the script never starts on a part of it.
TEST_F(CGIRunnerTest, AShortBodyGets408AndStartsNothing) {
    site.write("mark.sh", "echo started > \"$SCRIPT_FILENAME.ran\"\nprintf 'Content-Type: text/plain\\n\\nran'\n");
    std::string request = post("/mark.sh", std::string(100, 'q'));
    // Cuts 90 of the 100 body bytes, so Content-Length promises more than arrives. The .ran file
    // would exist only if the script had started.
    request.resize(request.size() - 90);
    std::string answer = exchangeWhileSending(server->port(), request);
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 408 Request Timeout");
    EXPECT_FALSE(std::filesystem::exists(site.file("mark.sh.ran")));
}

TEST_F(CGIRunnerTest, AMissingInterpreterGets500WithTheCommandLine) {
    site.write("x.nope", "print 1;\n");
    std::string commandLine = "/nonexistent/zorvane-interpreter " + site.file("x.nope");
    // The error text carries the full command line, the interpreter followed by the script path.
    EXPECT_EQ(exchange(get("/x.nope")), errorPage(500, "Internal Server Error", "Cannot create process: " + commandLine));
    EXPECT_TRUE(errors.contains("Cannot create process: " + commandLine));
}

TEST_F(CGIRunnerTest, HeadGetsTheHeaderBlockOnly) {
    site.write("hello.sh", "printf 'Status: 201 Made\\nContent-Type: text/plain\\n\\nhello\\n'\n");
    // The script's status and headers are sent while its body is dropped.
    EXPECT_EQ(exchange(get("/hello.sh", "HEAD")),
              "HTTP/1.1 201 Made\r\nServer: Zorvane V0.9\r\nContent-Type: text/plain\r\nDate: <date>\r\nConnection: close\r\n\r\n");
}

TEST_F(CGIRunnerTest, ASilentChildIsKilledWithItsGroup) {
    // 300 ms of silence is enough to time out.
    CGIRunner::setSilenceLimit(std::chrono::milliseconds(300));
    // The shell starts a background sleep, records its pid and waits without writing, so the
    // server answers 504. endsSoon on the sleeper shows the kill reached the whole process group,
    // not just the shell.
    site.write("silent.sh", "/bin/sleep 30 &\necho $! > \"$SCRIPT_FILENAME.pid\"\nwait\n");
    EXPECT_EQ(exchange(get("/silent.sh")),
              errorPage(504, "Gateway Timeout", "The CGI script did not answer in time."));
    pid_t sleeper = static_cast<pid_t>(std::stol(readFile(site.file("silent.sh.pid"))));
    EXPECT_TRUE(endsSoon(sleeper));

    // Here the header block and part of the body were already written, so the client keeps the 200
    // and the partial body, not a 504.
    site.write("stalls.sh", "printf 'Content-Type: text/plain\\n\\npartial'\n/bin/sleep 30\n");
    EXPECT_EQ(exchange(get("/stalls.sh")), OK_TEXT_HEAD + "partial");
}

TEST_F(CGIRunnerTest, AChildThatClosesItsOutputsButLingersIsReaped) {
    // Closing both outputs ends what the server reads while the process lives on for 30 seconds;
    // it must still be reaped.
    site.write("linger.sh", "printf 'Content-Type: text/plain\\n\\ndone'\nexec >&- 2>&-\n/bin/sleep 30\n");
    EXPECT_EQ(exchange(get("/linger.sh")), OK_TEXT_HEAD + "done");
    EXPECT_TRUE(childrenReapedSoon());
}

TEST_F(CGIRunnerTest, TheScriptPathIsOneArgumentWhateverItContains) {
    // A root named as people name folders, and a script with a blank in its name.
    std::string script = site.write("My Site/show args.sh", "printf 'Content-Type: text/plain\\n\\n%s|%s\\n' \"$#\" \"$0\"\n");
    RunningServer spaced(site.file("My Site"), std::chrono::milliseconds(1000), config.path());
    EXPECT_EQ(maskDate(httpExchange(spaced.port(), get("/show%20args.sh"))), OK_TEXT_HEAD + "0|" + script + "\n");
}

// A text file of the site named before a blank and a script key was once run as a shell script.
TEST_F(CGIRunnerTest, NoFileOfTheSiteRunsUnlessItIsTheScript) {
    // notes.txt holds shell commands; targets joining it to x.sh with an encoded blank or tab must
    // run neither file and must log nothing.
    site.write("notes.txt", "printf 'Content-Type: text/plain\\n\\nexecuted\\n'\n");
    site.write("x.sh", "printf 'Content-Type: text/plain\\n\\nx ran\\n'\n");
    for (const char* target : {"/notes.txt%20x.sh", "/notes.txt%09x.sh", "/notes.txt%20%20x.sh"}) {
        SCOPED_TRACE(target);
        std::string answer = exchange(get(target));
        EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 404 Not Found");
        EXPECT_EQ(answer.find("executed"), std::string::npos);
        EXPECT_EQ(answer.find("x ran"), std::string::npos);
    }
    EXPECT_EQ(errors.text(), "");
}

// Missing scripts are answered before any interpreter starts; the marker shows a start.
TEST_F(CGIRunnerTest, AMissingScriptGets404AndStartsNothing) {
    std::string marker = site.file("started");
    std::string starter = site.write("starter.sh", "echo started > '" + marker + "'\nprintf 'Content-Type: text/plain\\n\\nok'\n");
    // Rewrites cgi.txt so .mark files run sh on the starter script, which leaves the marker file
    // whenever an interpreter starts; the second server reads the new mapping.
    config.write("cgi.txt", ".mark;sh " + starter + "\n.pl;perl\n");
    RunningServer marking(site.path(), std::chrono::milliseconds(1000), config.path());
    // The last target puts the suffix in a middle segment followed by path info.
    for (const char* target : {"/absent.mark", "/absent.pl", "/dir/absent.mark/info"}) {
        SCOPED_TRACE(target);
        std::string answer = httpExchange(marking.port(), get(target));
        EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 404 Not Found");
    }
    EXPECT_FALSE(YSystem::existsPath(marker.c_str()));
    EXPECT_EQ(errors.text(), "");
    // An empty present.mark is enough, since the starter script runs whatever the file holds.
    site.write("present.mark", "");
    EXPECT_EQ(maskDate(httpExchange(marking.port(), get("/present.mark"))), OK_TEXT_HEAD + "ok");
    EXPECT_TRUE(YSystem::existsPath(marker.c_str()));
}

TEST_F(CGIRunnerTest, AChildSeesOnlyItsOwnThreeDescriptorsWhileOthersRun) {
    // Lists its descriptors (without the one reading the listing) while the others are running.
    site.write("fds.pl",
               "select(undef, undef, undef, 0.3);\n"
               "opendir(my $d, '/proc/self/fd');\n"
               "my @fds = sort { $a <=> $b } grep { /^\\d+$/ && readlink(\"/proc/self/fd/$_\") !~ m{^/proc/} } readdir($d);\n"
               "print \"Content-Type: text/plain\\n\\n\", join(' ', map { (readlink(\"/proc/self/fd/$_\") =~ /^pipe:/ ? 'pipe' : 'other') . \" $_\" } @fds), \"\\n\";\n");
    std::vector<std::string> answers(10);
    std::vector<std::thread> clients;
    for (size_t i = 0; i < answers.size(); ++i)
        clients.emplace_back([&, i] { answers[i] = exchange(get("/fds.pl")); });
    for (std::thread& client : clients) client.join();
    // Exactly descriptors 0, 1 and 2, each a pipe: nothing from the server or from the other
    // children.
    for (const std::string& answer : answers) EXPECT_EQ(answer, OK_TEXT_HEAD + "pipe 0 pipe 1 pipe 2\n");
}

TEST_F(CGIRunnerTest, ManyRequestsLeaveNoZombiesAndNoDescriptors) {
    site.write("hello.sh", "printf 'Content-Type: text/plain\\n\\nhello %s\\n' \"$QUERY_STRING\"\n");
    // The count before the requests is the level the process must return to.
    int descriptors = countOpenDescriptors();
    std::atomic<int> good{0};
    std::vector<std::thread> clients;
    // 10 clients times 20 requests gives the 200 expected answers; each query c * 100 + i is
    // unique, so an answer sent to the wrong client fails to match.
    for (int c = 0; c < 10; ++c)
        clients.emplace_back([&, c] {
            for (int i = 0; i < 20; ++i) {
                std::string query = std::to_string(c * 100 + i);
                if (exchange(get("/hello.sh?" + query)) == OK_TEXT_HEAD + "hello " + query + "\n") ++good;
            }
        });
    for (std::thread& client : clients) client.join();
    EXPECT_EQ(good.load(), 200);
    EXPECT_TRUE(childrenReapedSoon());
    EXPECT_TRUE(descriptorsBackTo(descriptors)) << countOpenDescriptors() << " open, " << descriptors << " before";
}
