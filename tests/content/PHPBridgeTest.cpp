#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <set>
#include <sstream>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "content/PHPBridge.h"
#include "content/PHPHandOff.h"
#include "events/RequestLog.h"
#include "support/TestSupport.h"

namespace {
const char* const TEST_INI =
    "display_errors = On\n"
    "html_errors = Off\n"
    "log_errors = Off\n"
    "error_reporting = E_ALL\n"
    "output_buffering = 0\n"
    "expose_php = Off\n"
    "max_execution_time = 1\n"
    "register_argc_argv = Off\n"
    "variables_order = \"GPCS\"\n"
    "upload_max_filesize = 64M\n"
    "post_max_size = 64M\n"
    "memory_limit = 256M\n"
    "ffi.enable = On\n"
    // Scripts are requested right after they are written; the cache takes them at once.
    "opcache.file_update_protection = 0\n";

// When the engines start: with the server when its script table names PHP from the start, or with
// the first PHP request when the table only names PHP once the program runs.
enum class EngineStart { WITH_SERVER, WITH_FIRST_REQUEST };

// A server whose ".php" files run in PHP, with its own cfg directory and php.ini.
class PHPSite {
public:
    explicit PHPSite(const std::string& extraIni = "", const std::string& scriptTable = ".php;PHPBuildIn\n",
                     EngineStart engineStart = EngineStart::WITH_SERVER) {
        bool lazy = engineStart == EngineStart::WITH_FIRST_REQUEST;
        directory.write("cfg/cgi.txt", lazy ? "" : scriptTable);
        directory.makeDirectory("sessions");
        directory.write("cfg/php.ini", std::string(TEST_INI) + "session.save_path = \"" + directory.file("sessions") +
                                           "\"\n" + extraIni);
        directory.write("www/static.txt", "static");
        PHPBridge::setConfigDirectory(directory.file("cfg").c_str());
        server = std::make_unique<RunningServer>(directory.file("www"), std::chrono::milliseconds(30000),
                                                 directory.file("cfg"), [&](ServerSettings&) {
                                                     if (lazy) directory.write("cfg/cgi.txt", scriptTable);
                                                 });
    }

    void script(const std::string& name, const std::string& code) { directory.write("www/" + name, code); }
    std::string root() const { return directory.file("www"); }
    std::string sessions() const { return directory.file("sessions"); }
    unsigned port() const { return server->port(); }
    std::string get(const std::string& target, const std::string& extraHeaders = "") const {
        return httpExchange(port(), "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders + "\r\n");
    }

private:
    TempDirectory directory;
    std::unique_ptr<RunningServer> server;
};

// Sanitizer builds cannot load PHP's shared extensions (FFI, ctype, ...), only the built-in ones.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool SYSTEM_EXTENSIONS = false;
#else
constexpr bool SYSTEM_EXTENSIONS = true;
#endif

std::string statusLine(const std::string& response) { return response.substr(0, response.find("\r\n")); }
}

namespace {
// The expected answer is the status line, "Server: Zorvane V0.9", `headers`, "Connection: close",
// the empty line and `body`.
struct ResponseCase {
    const char* name;
    const char* script;
    const char* method;
    const char* status;
    const char* headers;
    const char* body;
};
}

#define CONTENT_TYPE_LINE "Content-type: text/html; charset=UTF-8\r\n"

TEST(PHPBridge, SendsTheHeaderBlockAndBodyByteForByte) {
    const ResponseCase rows[] = {
        {"plain text", "<?php echo 'hello';", "GET", "200 OK", CONTENT_TYPE_LINE, "hello"},
        {"redirect", "<?php header('Location: /elsewhere'); echo 'moved';", "GET", "302 Moved Temporarily",
         "Location: /elsewhere\r\n" CONTENT_TYPE_LINE, "moved"},
        {"response code", "<?php http_response_code(404); echo 'gone';", "GET", "404 Not Found", CONTENT_TYPE_LINE,
         "gone"},
        {"same name twice, replaced, removed",
         "<?php header('X-A: 1'); header('X-A: 2', false); header('X-B: old'); header('X-B: new');\n"
         "header('X-C: gone'); header_remove('X-C'); header('Content-Type: text/plain');\n"
         "echo implode('|', headers_list());",
         "GET", "200 OK", "X-A: 1\r\nX-A: 2\r\nX-B: new\r\nContent-type: text/plain;charset=UTF-8\r\n",
         "X-A: 1|X-A: 2|X-B: new|Content-type: text/plain;charset=UTF-8"},
        {"cookie", "<?php setcookie('flavour', 'oat'); echo 'set';", "GET", "200 OK",
         "Set-Cookie: flavour=oat\r\n" CONTENT_TYPE_LINE, "set"},
        {"exit mid-page", "<?php echo 'before'; exit(); echo 'after';", "GET", "200 OK", CONTENT_TYPE_LINE, "before"},
        {"no output", "<?php $x = 1;", "GET", "200 OK", CONTENT_TYPE_LINE, ""},
        {"HEAD", "<?php header('X-A: 1'); echo 'body';", "HEAD", "200 OK", "X-A: 1\r\n" CONTENT_TYPE_LINE, ""},
    };
    PHPSite site;
    int index = 0;
    for (const ResponseCase& row : rows) {
        SCOPED_TRACE(row.name);
        std::string name = "case" + std::to_string(index++) + ".php";
        site.script(name, row.script);
        std::string response =
            httpExchange(site.port(), std::string(row.method) + " /" + name + " HTTP/1.1\r\nHost: x\r\n\r\n");
        std::string expected = std::string("HTTP/1.1 ") + row.status + "\r\nServer: Zorvane V0.9\r\n" + row.headers +
                               "Date: <date>\r\nConnection: close\r\n\r\n" + row.body;
        EXPECT_EQ(maskDate(response), expected);
    }
}

// The 23 variables every script has seen (less the fields not sent: here the Referer), then what
// frameworks read: the body's type and length, the path info, the user, every other field as
// HTTP_<NAME>, Basic credentials.
TEST(PHPBridge, RegistersTheServerVariablesInOrder) {
    PHPSite site;
    site.script("vars.php", "<?php foreach ($_SERVER as $k => $v) echo $k, '=', $v, \"\\n\";");
    std::string port = std::to_string(site.port());
    std::string response = httpExchange(site.port(),
                                        "POST /vars.php/in/side?a=1&b=%41 HTTP/1.1\r\n"
                                        "Host: 127.0.0.1:" + port + "\r\n"
                                        "User-Agent: tester/1.0\r\n"
                                        "Accept: text/html\r\n"
                                        "Accept-Encoding: gzip\r\n"
                                        "Accept-Language: de\r\n"
                                        "Accept-Charset: utf-8\r\n"
                                        "Keep-Alive: 300\r\n"
                                        "Connection: keep-alive\r\n"
                                        "Content-Type: application/json\r\n"
                                        "Content-Length: 2\r\n"
                                        "Cookie: a=b\r\n"
                                        "Origin: http://example.test\r\n"
                                        "X-Requested-With: XMLHttpRequest\r\n"
                                        "Authorization: Basic dXNlcjpzZWNyZXQ=\r\n\r\n{}");
    std::vector<std::string> lines;
    std::string body = responseBody(response);
    for (size_t start = 0, end; (end = body.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(body.substr(start, end - start));
    // "*": varies from run to run; only the name is checked.
    const std::vector<std::string> expected = {
        "PHP_SELF=/vars.php/in/side", "SCRIPT_NAME=/vars.php", "SCRIPT_FILENAME=" + site.root() + "/vars.php",
        "SERVER_ADDR=127.0.0.1", "SERVER_PORT=" + port, "SERVER_NAME=*", "SERVER_PROTOCOL=HTTP/1.1",
        "SERVER_SOFTWARE=Zorvane V0.9", "QUERY_STRING=a=1&b=%41", "REQUEST_URI=/vars.php/in/side?a=1&b=%41",
        "REQUEST_METHOD=POST", "REMOTE_ADDR=127.0.0.1", "REMOTE_PORT=*", "DOCUMENT_ROOT=" + site.root(),
        "HTTP_HOST=127.0.0.1:" + port, "HTTP_USER_AGENT=tester/1.0", "HTTP_ACCEPT=text/html",
        "HTTP_ACCEPT_ENCODING=gzip", "HTTP_ACCEPT_LANGUAGE=de", "HTTP_ACCEPT_CHARSET=utf-8",
        "HTTP_KEEP_ALIVE=300", "HTTP_CONNECTION=keep-alive",
        "CONTENT_TYPE=application/json", "CONTENT_LENGTH=2", "PATH_INFO=/in/side",
        "PATH_TRANSLATED=" + site.root() + "/in/side", "GATEWAY_INTERFACE=CGI/1.1", "REMOTE_USER=user",
        "AUTH_TYPE=Basic",
        "HTTP_COOKIE=a=b", "HTTP_ORIGIN=http://example.test", "HTTP_X_REQUESTED_WITH=XMLHttpRequest",
        "HTTP_AUTHORIZATION=Basic dXNlcjpzZWNyZXQ=", "PHP_AUTH_USER=user", "PHP_AUTH_PW=secret",
        "REQUEST_TIME_FLOAT=*", "REQUEST_TIME=*"};
    ASSERT_EQ(lines.size(), expected.size()) << body;
    for (size_t i = 0; i < expected.size(); ++i) {
        const std::string& want = expected[i];
        if (want.back() == '*')
            EXPECT_EQ(lines[i].substr(0, want.size() - 1), want.substr(0, want.size() - 1));
        else
            EXPECT_EQ(lines[i], want);
    }
}

namespace {
struct ServerVariablesCase {
    const char* name;
    const char* request;
    // "NAME=value" must be in $_SERVER; "NAME" alone must not.
    std::vector<std::string> present;
    std::vector<std::string> absent;
};
}

// A field the client did not send is no variable at all (scripts test isset() and then parse the
// value); REMOTE_USER and AUTH_TYPE are always there; PHP_SELF carries the path info.
TEST(PHPBridge, LeavesOutFieldsNotSentAndKeepsTheUserVariables) {
    const ServerVariablesCase rows[] = {
        {"no optional fields", "GET /vars.php HTTP/1.0\r\n\r\n",
         {"REMOTE_USER=", "AUTH_TYPE=", "PHP_SELF=/vars.php", "SCRIPT_NAME=/vars.php", "PATH_INFO=",
          "CONTENT_LENGTH="},
         {"HTTP_HOST", "HTTP_USER_AGENT", "HTTP_ACCEPT", "HTTP_ACCEPT_ENCODING", "HTTP_ACCEPT_LANGUAGE",
          "HTTP_ACCEPT_CHARSET", "HTTP_KEEP_ALIVE", "HTTP_CONNECTION", "HTTP_REFERER"}},
        {"Basic credentials, path info, a field sent empty, a chunked body",
         "POST /vars.php/a/b?q=1 HTTP/1.1\r\nHost: h\r\nReferer: http://h/start\r\nAccept:\r\n"
         "Authorization: Basic YW5uYTpvcGVuOnNlc2FtZQ==\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
         {"REMOTE_USER=anna", "AUTH_TYPE=Basic", "PHP_AUTH_USER=anna", "PHP_AUTH_PW=open:sesame",
          "PHP_SELF=/vars.php/a/b", "SCRIPT_NAME=/vars.php", "PATH_INFO=/a/b", "HTTP_HOST=h",
          "HTTP_REFERER=http://h/start", "HTTP_ACCEPT=", "CONTENT_LENGTH=2"},
         {"HTTP_USER_AGENT", "HTTP_ACCEPT_ENCODING", "HTTP_CONNECTION"}},
    };
    PHPSite site;
    site.script("vars.php", "<?php foreach ($_SERVER as $k => $v) echo $k, '=', $v, \"\\n\";");
    for (const ServerVariablesCase& row : rows) {
        SCOPED_TRACE(row.name);
        std::string body = responseBody(httpExchange(site.port(), row.request));
        std::set<std::string> lines;
        std::set<std::string> names;
        for (size_t start = 0, end; (end = body.find('\n', start)) != std::string::npos; start = end + 1) {
            lines.insert(body.substr(start, end - start));
            names.insert(body.substr(start, body.find('=', start) - start));
        }
        ASSERT_TRUE(names.count("SCRIPT_FILENAME")) << body;
        for (const std::string& variable : row.present) EXPECT_TRUE(lines.count(variable)) << variable << "\n" << body;
        for (const std::string& name : row.absent) EXPECT_FALSE(names.count(name)) << name << "\n" << body;
    }
}

TEST(PHPBridge, PassesQueryFormAndCookies) {
    PHPSite site;
    site.script("input.php", "<?php echo json_encode([$_GET, $_POST, $_COOKIE]);");
    std::string form = "name=zor&lang=c%2B%2B";
    std::string response = httpExchange(site.port(),
                                        "POST /input.php?x=1&y=two HTTP/1.1\r\nHost: h\r\n"
                                        "Content-Type: application/x-www-form-urlencoded\r\n"
                                        "Content-Length: " + std::to_string(form.size()) + "\r\n"
                                        "Cookie: sid=abc123; theme=dark\r\n\r\n" + form);
    EXPECT_EQ(responseBody(response),
              R"([{"x":"1","y":"two"},{"name":"zor","lang":"c++"},{"sid":"abc123","theme":"dark"}])");
    EXPECT_EQ(responseBody(site.get("/input.php")), "[[],[],[]]");
}

TEST(PHPBridge, ReadsNoMoreBodyThanContentLength) {
    PHPSite site;
    site.script("raw.php", "<?php $in = file_get_contents('php://input'); echo strlen($in), ':', $in;");
    std::string response = httpExchange(site.port(),
                                        "POST /raw.php HTTP/1.1\r\nHost: h\r\nContent-Type: application/octet-stream\r\n"
                                        "Content-Length: 10\r\n\r\n0123456789EXTRA BYTES THE CLIENT SHOULD NOT HAVE SENT");
    EXPECT_EQ(responseBody(response), "10:0123456789");
}

TEST(PHPBridge, ReceivesAFiveMebibyteUpload) {
    PHPSite site;
    site.script("upload.php",
                "<?php $f = $_FILES['file'];\n"
                "echo $f['error'], ' ', $f['size'], ' ', $f['name'], ' ', hash_file('sha256', $f['tmp_name']);");
    std::string data(5 * 1024 * 1024, '\0');
    uint32_t state = 12345;
    for (char& c : data) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    const std::string boundary = "----zorvaneboundary7MA4YWxk";
    std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"data.bin\"\r\n"
                       "Content-Type: application/octet-stream\r\n\r\n" + data + "\r\n--" + boundary + "--\r\n";
    std::string response = httpExchange(site.port(),
                                        "POST /upload.php HTTP/1.1\r\nHost: h\r\n"
                                        "Content-Type: multipart/form-data; boundary=" + boundary + "\r\n"
                                        "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ(responseBody(response), "0 5242880 data.bin " + sha256(data));
}

TEST(PHPBridge, KeepsASessionAcrossRequests) {
    PHPSite site;
    site.script("count.php", "<?php session_start(); $_SESSION['n'] = ($_SESSION['n'] ?? 0) + 1; echo $_SESSION['n'];");
    std::string first = site.get("/count.php");
    EXPECT_EQ(responseBody(first), "1");
    size_t at = first.find("Set-Cookie: PHPSESSID=");
    ASSERT_NE(at, std::string::npos) << first;
    std::string id = first.substr(at + 22, first.find_first_of(";\r", at + 22) - at - 22);
    EXPECT_EQ(responseBody(site.get("/count.php", "Cookie: PHPSESSID=" + id + "\r\n")), "2");
}

namespace {
struct FailureCase {
    const char* name;
    const char* script;
    const char* status;
    const char* bodyContains;
    bool needsFFI;
};
}

// Each failure costs one response; the next request (on every worker) is served normally.
TEST(PHPBridge, RecoversFromFatalErrorsTimeoutsAndFaults) {
    const FailureCase rows[] = {
        {"fatal error", "<?php echo \"start\\n\"; undefined_function();", "HTTP/1.1 200 OK",
         "Call to undefined function undefined_function()", false},
        {"endless loop", "<?php echo \"looping\\n\"; while (true) {}", "HTTP/1.1 200 OK",
         "Maximum execution time of 1 second exceeded", false},
        {"access violation before output", "<?php $p = FFI::cast('int*', 16); echo $p[0];",
         "HTTP/1.1 500 Internal Server Error", "PHP has encountered an Access Violation at 0x", true},
        {"access violation after output", "<?php echo \"partial\\n\"; $p = FFI::cast('int*', 16); $p[0] = 1;",
         "HTTP/1.1 200 OK", "partial\nPHP has encountered an Access Violation at 0x", true},
        {"access violation in a shutdown function",
         "<?php register_shutdown_function(function () { $p = FFI::cast('int*', 16); $p[0] = 1; });\n"
         "ob_start(); echo 'buffered';",
         "HTTP/1.1 500 Internal Server Error", "PHP has encountered an Access Violation at 0x", true},
        {"C stack overflow", "<?php $a = []; for ($i = 0; $i < 400000; $i++) $a = [$a]; unset($a); echo 'survived';",
         "HTTP/1.1 500 Internal Server Error", "PHP has encountered a Stack overflow", false},
        {"stuck in a slow call past the time limit and PHP's grace", "<?php sleep(30);",
         "HTTP/1.1 500 Internal Server Error", "The PHP script ended without an answer.", false},
    };
    PHPSite site;
    site.script("ok.php", "<?php echo 'ok';");
    int index = 0;
    for (const FailureCase& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.needsFFI && !SYSTEM_EXTENSIONS) continue;
        std::string name = "fail" + std::to_string(index++) + ".php";
        site.script(name, row.script);
        std::string response = site.get("/" + name);
        EXPECT_EQ(statusLine(response), row.status);
        EXPECT_NE(responseBody(response).find(row.bodyContains), std::string::npos) << response;
        for (int i = 0; i <= HTTPServer::WORKER_COUNT; ++i) ASSERT_EQ(responseBody(site.get("/ok.php")), "ok");
    }
}

namespace {
// Keeps the request records while it lives; `withHeads`: with both header blocks.
class RecordingRequests : public RequestSink {
public:
    explicit RecordingRequests(bool withHeads = false) { setRequestSink(this, withHeads); }
    ~RecordingRequests() { setRequestSink(nullptr); }
    void requestDone(const RequestRecord& record) override {
        std::lock_guard<std::mutex> hold(lock);
        records.push_back(record);
    }
    // The first record for `target`, once it is there (20 s at most).
    std::optional<RequestRecord> recordOf(const std::string& target) {
        for (int i = 0; i < 2000; ++i) {
            {
                std::lock_guard<std::mutex> hold(lock);
                for (const RequestRecord& record : records)
                    if (record.target == target.c_str()) return record;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }
    // The messages of that record.
    std::optional<std::vector<std::string>> messagesOf(const std::string& target) {
        std::optional<RequestRecord> record = recordOf(target);
        if (!record) return std::nullopt;
        std::vector<std::string> texts;
        for (const YString& message : record->messages) texts.push_back(message.str());
        return texts;
    }

private:
    std::mutex lock;
    std::vector<RequestRecord> records;
};

struct MessagesCase {
    const char* name;
    const char* script;
    // "ROOT" stands for the script's folder.
    std::vector<std::string> messages;
};
}

// What a script raised reaches the request's record as PHP's log lines, with what "@" silences
// left out, also when the engine ends in its time-out handler; a flood is cut with a count.
TEST(PHPBridge, ScriptMessagesReachTheRequestRecord) {
    const MessagesCase rows[] = {
        {"warning, notice, silenced", "<?php echo $a; echo @$b;\ntrigger_error('told', E_USER_NOTICE); echo 'ok';",
         {"PHP Warning:  Undefined variable $a in ROOT/m0.php on line 1", "PHP Notice:  told in ROOT/m0.php on line 2"}},
        {"deprecation, then an uncaught exception", "<?php trigger_error('old', E_USER_DEPRECATED);\nthrow new Exception('boom');",
         {"PHP Deprecated:  old in ROOT/m1.php on line 1",
          "PHP Fatal error:  Uncaught Exception: boom in ROOT/m1.php:2\nStack trace:\n#0 {main}\n  thrown in ROOT/m1.php on line 2"}},
        {"stuck past the time limit and PHP's grace", "<?php echo $c;\nsleep(30);",
         {"PHP Warning:  Undefined variable $c in ROOT/m2.php on line 1"}},
    };
    RecordingRequests requests;
    PHPSite site;
    int index = 0;
    for (const MessagesCase& row : rows) {
        SCOPED_TRACE(row.name);
        std::string name = "m" + std::to_string(index++) + ".php";
        site.script(name, row.script);
        site.get("/" + name);
        std::vector<std::string> expected;
        for (std::string message : row.messages) {
            for (size_t at; (at = message.find("ROOT")) != std::string::npos;) message.replace(at, 4, site.root());
            expected.push_back(message);
        }
        EXPECT_EQ(requests.messagesOf("/" + name), expected);
    }

    // 500 notices, then a fatal error: the notices are cut, the error is kept, the rest counted.
    site.script("flood.php", "<?php for ($i = 0; $i < 500; $i++) trigger_error(\"notice $i\", E_USER_NOTICE);\nnone();");
    site.get("/flood.php");
    auto flood = requests.messagesOf("/flood.php");
    ASSERT_TRUE(flood.has_value());
    ASSERT_GE(flood->size(), 3u);
    size_t notices = flood->size() - 2;
    size_t bytes = 0;
    for (size_t i = 0; i < notices; ++i) {
        EXPECT_EQ((*flood)[i], "PHP Notice:  notice " + std::to_string(i) + " in " + site.root() + "/flood.php on line 1");
        bytes += (*flood)[i].size() + 1;
    }
    EXPECT_LE(bytes + (*flood)[notices].size(), 8192u);
    EXPECT_EQ((*flood)[notices].rfind("PHP Fatal error:  Uncaught Error: Call to undefined function none()", 0), 0u);
    EXPECT_EQ((*flood)[notices + 1], "... and " + std::to_string(500 - notices) + " more PHP messages, left out here");
}

namespace {
std::vector<std::string> texts(const std::vector<YString>& lines) {
    std::vector<std::string> out;
    for (const YString& line : lines) out.push_back(line.str());
    return out;
}

// The lines of a raw response's header block, without the empty line.
std::vector<std::string> headLines(const std::string& response) {
    std::vector<std::string> lines;
    for (size_t at = 0;;) {
        size_t end = response.find("\r\n", at);
        if (end == std::string::npos || end == at) return lines;
        lines.push_back(response.substr(at, end - at));
        at = end + 2;
    }
}

struct ReportHeadCase {
    const char* name;
    const char* script;
    bool needsFFI;
    // The header block is longer than the report's room: whole lines that fit, then a marker.
    bool cut;
    std::vector<std::string> messages;
};
}

// The engine's report brings the header block the client received, in front of the script's
// messages (also those raised before the block went out, and from the fault handler), cut after
// a whole line when it is long; the request's own head comes along. A sink that does not ask
// for them gets neither block.
TEST(PHPBridge, TheEngineReportCarriesItsHeaderBlock) {
    const ReportHeadCase rows[] = {
        {"messages before and after the block", "<?php echo $a; header('X-Probe: 1'); setcookie('c', 'v'); echo 'ok'; echo $b;",
         false, false,
         {"PHP Warning:  Undefined variable $a in ROOT/r0.php on line 1",
          "PHP Warning:  Undefined variable $b in ROOT/r0.php on line 1"}},
        {"a block over the room", "<?php for ($i = 0; $i < 9; $i++) header(\"X-Long-$i: \" . str_repeat('v', 600)); echo 'long';",
         false, true, {}},
        {"no output", "<?php http_response_code(204);", false, false, {}},
        {"a fault before any output", "<?php trigger_error('first', E_USER_NOTICE); header('X-Lost: 1');\n"
         "$p = FFI::cast('int*', 16); echo $p[0];", true, false, {"PHP Notice:  first in ROOT/r3.php on line 1"}},
    };
    // Messages stay out of the page, as with the shipped php.ini: the block goes out after them.
    PHPSite site("display_errors = Off\n");
    RecordingRequests requests(true);
    int index = 0;
    for (const ReportHeadCase& row : rows) {
        SCOPED_TRACE(row.name);
        std::string name = "r" + std::to_string(index++) + ".php";
        if (row.needsFFI && !SYSTEM_EXTENSIONS) continue;
        site.script(name, row.script);
        std::string response = site.get("/" + name, "X-Asked: " + name + "\r\n");
        std::optional<RequestRecord> record = requests.recordOf("/" + name);
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(texts(record->requestHead),
                  (std::vector<std::string>{"GET /" + name + " HTTP/1.1", "Host: 127.0.0.1", "X-Asked: " + name}));
        std::vector<std::string> sent = headLines(response);
        ASSERT_GE(sent.size(), 2u) << response;
        std::vector<std::string> head = texts(record->responseHead);
        if (row.cut) {
            ASSERT_GE(head.size(), 2u);
            EXPECT_EQ(head.back(), "... (the rest of the header block is left out here)");
            head.pop_back();
            size_t kept = 0;
            for (const std::string& line : head) kept += line.size() + 2;
            EXPECT_LE(kept, PHPHandOff::HEAD_SIZE);
            ASSERT_LT(head.size(), sent.size());
            EXPECT_GT(kept + sent[head.size()].size() + 2, PHPHandOff::HEAD_SIZE);
            sent.resize(head.size());
        }
        EXPECT_EQ(head, sent) << response;
        std::vector<std::string> expected;
        for (std::string message : row.messages) {
            for (size_t at; (at = message.find("ROOT")) != std::string::npos;) message.replace(at, 4, site.root());
            expected.push_back(message);
        }
        EXPECT_EQ(texts(record->messages), expected);
    }

    RecordingRequests plain;
    for (const char* target : {"/r0.php", "/static.txt"}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(statusLine(site.get(target)), "HTTP/1.1 200 OK");
        std::optional<RequestRecord> record = plain.recordOf(target);
        ASSERT_TRUE(record.has_value());
        EXPECT_TRUE(record->requestHead.empty());
        EXPECT_TRUE(record->responseHead.empty());
    }
}

namespace {
// Sends a request, reads the first bytes of the answer and hangs up.
void hangUpEarly(unsigned port, const std::string& request) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    char buffer[1024];
    EXPECT_GT(::recv(fd, buffer, sizeof buffer, 0), 0);
    linger reset{1, 0};  // close with a reset, as a browser tab that is closed may
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
}
}

TEST(PHPBridge, EndsTheScriptOfAClientThatHangsUp) {
    PHPSite site;
    std::string marker = site.root() + "/finished.txt";
    site.script("long.php", "<?php for ($i = 0; $i < 2000; $i++) { echo str_repeat('x', 65536); usleep(1000); }\n"
                            "file_put_contents('" + marker + "', 'finished');");
    site.script("ok.php", "<?php echo 'ok';");
    hangUpEarly(site.port(), "GET /long.php HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_EQ(responseBody(site.get("/ok.php")), "ok");
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(PHPBridge, AnswersAMissingScriptWithNotFound) {
    PHPSite site;
    EXPECT_EQ(statusLine(site.get("/missing.php")), "HTTP/1.1 404 Not Found");
}

TEST(PHPBridge, ReadsPhpIniAgainWhenTheEngineStartsAgain) {
    const char* script = "<?php echo ini_get('memory_limit'), ' ', extension_loaded('ctype') ? 'ctype' : '-';";
    {
        PHPSite site("memory_limit = 77M\n");
        site.script("ini.php", script);
        EXPECT_EQ(responseBody(site.get("/ini.php")), SYSTEM_EXTENSIONS ? "77M ctype" : "77M -");
    }
    PHPSite site("memory_limit = 99M\n");
    site.script("ini.php", script);
    EXPECT_EQ(responseBody(site.get("/ini.php")), SYSTEM_EXTENSIONS ? "99M ctype" : "99M -");
}

// Ten scripts that each wait 0.2 s run side by side in as many engines as the limit allows, while
// static files are served on.
TEST(PHPBridge, RunsSlowScriptsSideBySide) {
    PHPSite site;
    site.script("slow.php", "<?php $start = microtime(true); usleep(200000); echo getmypid(), ' ', $start, ' ', microtime(true);");
    const int clients = 10;
    std::vector<std::string> answers(clients);
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) threads.emplace_back([&, i] { answers[i] = responseBody(site.get("/slow.php")); });
    std::string staticAnswer = site.get("/static.txt");
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(responseBody(staticAnswer), "static");
    std::set<long> engines;
    std::vector<double> starts;
    double firstEnd = 1e300;
    for (const std::string& answer : answers) {
        std::istringstream fields(answer);
        long pid = 0;
        double start = 0, end = 0;
        ASSERT_TRUE(fields >> pid >> start >> end) << answer;
        engines.insert(pid);
        starts.push_back(start);
        firstEnd = std::min(firstEnd, end);
    }
    EXPECT_EQ(engines.size(), 8u);
    // Scripts that had started before the first one ended.
    EXPECT_EQ(std::count_if(starts.begin(), starts.end(), [&](double start) { return start < firstEnd; }), 8);
}

// php.ini sets how many engines run at most and after how many requests one is replaced.
TEST(PHPBridge, TakesTheEngineLimitAndLifetimeFromPhpIni) {
    PHPSite site("zorvane.engines = 3\nzorvane.engine_requests = 1\n");
    site.script("slow.php", "<?php $start = microtime(true); usleep(100000); echo getmypid(), ' ', $start, ' ', microtime(true);");
    const int clients = 6;
    std::vector<std::string> answers(clients);
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) threads.emplace_back([&, i] { answers[i] = responseBody(site.get("/slow.php")); });
    for (std::thread& thread : threads) thread.join();
    std::set<long> engines;
    std::vector<std::pair<double, double>> runs;
    for (const std::string& answer : answers) {
        std::istringstream fields(answer);
        long pid = 0;
        double start = 0, end = 0;
        ASSERT_TRUE(fields >> pid >> start >> end) << answer;
        engines.insert(pid);
        runs.emplace_back(start, end);
    }
    // One request per engine, and never more than three scripts at the same moment.
    EXPECT_EQ(engines.size(), static_cast<size_t>(clients));
    for (const auto& run : runs)
        EXPECT_LE(std::count_if(runs.begin(), runs.end(), [&](const auto& other) {
                      return other.first <= run.first && run.first < other.second;
                  }), 3);
}

TEST(PHPBridge, APageFetchesAnotherPageOfTheSameSite) {
    PHPSite site;
    site.script("outer.php", "<?php echo 'outer+', file_get_contents('http://127.0.0.1:' . $_SERVER['SERVER_PORT'] . '/inner.php');");
    site.script("inner.php", "<?php echo 'inner';");
    EXPECT_EQ(responseBody(site.get("/outer.php")), "outer+inner");
}

namespace {
// The number a script wrote into `path`, once it is there (20 s at most); 0 when it never is.
long pidFrom(const std::string& path) {
    for (int i = 0; i < 2000; ++i) {
        std::string text = readFile(path);
        if (!text.empty() && text.back() == '\n') return std::stol(text);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}
}

// A stalled upload holds no engine: its script starts once the body is whole. Meanwhile one
// engine is held by a waiting script and the next request goes to another engine, which finds
// the script compiled and the session stored by the first. After the server, no engine is left.
TEST(PHPBridge, EnginesShareTheOpcodeCacheAndSessions) {
    long heldEngine = 0, other = 0;
    {
        PHPSite site;
        site.script("count.php",
                    "<?php session_start(); $_SESSION['n'] = ($_SESSION['n'] ?? 0) + 1; session_write_close();\n"
                    "if ($_SERVER['REQUEST_METHOD'] == 'POST') {\n"
                    "  file_put_contents(__DIR__ . '/stall.pid', getmypid() . \"\\n\");\n"
                    "  echo strlen(file_get_contents('php://input')), ' ';\n"
                    "}\n"
                    "if (isset($_GET['hold'])) {\n"
                    "  file_put_contents(__DIR__ . '/held.pid', getmypid() . \"\\n\");\n"
                    "  for ($i = 0; $i < 200 && !file_exists(__DIR__ . '/go'); $i++) usleep(10000);\n"
                    "}\n"
                    "echo getmypid(), ' ', $_SESSION['n'], ' ', php_sapi_name(), ' ', PHP_SAPI, ' ',\n"
                    "  function_exists('opcache_is_script_cached') && opcache_is_script_cached(__FILE__) ? 'hit' : 'miss';");
        const std::string cookie = "Cookie: PHPSESSID=zorvanetest1\r\n";
        TestClient stalled(site.port());
        stalled.send("POST /count.php HTTP/1.1\r\nHost: h\r\n" + cookie + "Content-Length: 1000\r\n\r\n123456");
        std::string heldAnswer;
        std::thread holder([&] { heldAnswer = site.get("/count.php?hold=1", cookie); });
        heldEngine = pidFrom(site.root() + "/held.pid");
        ASSERT_NE(heldEngine, 0);
        std::istringstream fields(responseBody(site.get("/count.php", cookie)));
        std::string count, name, constant, cache;
        ASSERT_TRUE(fields >> other >> count >> name >> constant >> cache);
        EXPECT_NE(other, heldEngine);
        EXPECT_EQ(count, "2");
        EXPECT_EQ(name + " " + constant, "Zorvane Zorvane");
        EXPECT_EQ(cache, SYSTEM_EXTENSIONS ? "hit" : "miss");
        EXPECT_FALSE(std::filesystem::exists(site.root() + "/stall.pid")) << "a script started before its body came";
        std::ofstream(site.root() + "/go") << "go";
        holder.join();
        EXPECT_EQ(responseBody(heldAnswer).substr(0, std::to_string(heldEngine).size()), std::to_string(heldEngine));
        stalled.send(std::string(994, 'x'));
        EXPECT_EQ(responseBody(stalled.receiveAll()).substr(0, 5), "1000 ");
    }
    EXPECT_TRUE(endsSoon(static_cast<pid_t>(heldEngine)));
    EXPECT_TRUE(endsSoon(static_cast<pid_t>(other)));
}

// A fault outside PHP's reach (the engine killed) costs its client a 500 and an error-log line;
// the next request is served by another engine.
TEST(PHPBridge, AKilledEngineCostsOneResponse) {
    RecordingEvents events;
    PHPSite site;
    site.script("hang.php", "<?php file_put_contents(__DIR__ . '/hang.pid', getmypid() . \"\\n\"); sleep(30);");
    site.script("ok.php", "<?php echo 'ok';");
    std::string response;
    std::thread client([&] { response = site.get("/hang.php"); });
    long engine = pidFrom(site.root() + "/hang.pid");
    ASSERT_NE(engine, 0);
    ::kill(static_cast<pid_t>(engine), SIGKILL);
    client.join();
    EXPECT_EQ(statusLine(response), "HTTP/1.1 500 Internal Server Error");
    EXPECT_TRUE(events.contains(-1, "PHP engine " + std::to_string(engine) + " ended while running " + site.root() +
                                        "/hang.php."));
    EXPECT_EQ(responseBody(site.get("/ok.php")), "ok");
}

// The working directory is the script's folder; relative paths in php.ini still mean the
// server's own folder.
TEST(PHPBridge, ScriptsRunInTheirOwnFolder) {
    TempDirectory serverFolder;
    serverFolder.makeDirectory("logs");
    InDirectory here(serverFolder.path());
    PHPSite site("log_errors = On\nerror_log = logs/php.log\n");
    site.script("sub/part.php", "<?php return 'part';");
    site.script("sub/cwd.php", "<?php echo getcwd(), ' ', include './part.php'; error_log('noted');");
    EXPECT_EQ(responseBody(site.get("/sub/cwd.php")), site.root() + "/sub part");
    EXPECT_NE(readFile(serverFolder.file("logs/php.log")).find("noted"), std::string::npos);
}

namespace {
long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}
}

TEST(PHPBridge, ManyRequestsDoNotGrowMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's quarantine holds freed memory, so the resident size says nothing here";
#endif
    PHPSite site;
    site.script("page.php", "<?php $a = str_repeat('x', 10000); session_start(); echo strlen($a), $_GET['i'];");
    long afterWarmUp = 0;
    for (int i = 0; i < 2000; ++i) {
        std::string response = site.get("/page.php?i=" + std::to_string(i));
        ASSERT_EQ(responseBody(response), "10000" + std::to_string(i));
        if (i == 199) afterWarmUp = residentKiB();
    }
    long atEnd = residentKiB();
    EXPECT_LE(atEnd, afterWarmUp + afterWarmUp / 10) << "after 200: " << afterWarmUp << " KiB, after 2000: " << atEnd;
}

// The table is read as the router reads it: however its line is spaced, PHP starts with the server.
TEST(PHPBridge, AScriptTableThatNamesPhpStartsTheEnginesWithTheServer) {
    for (const char* table : {".php;PHPBuildIn\n", ".php ; PHPBuildIn\n", "# PHP\n.phtml .php;PHPBuildIn\n"}) {
        SCOPED_TRACE(table);
        PHPSite site("", table);
        EXPECT_TRUE(PHPBridge::isRunning());
    }
    PHPSite none("", ".pl;perl\n");
    EXPECT_FALSE(PHPBridge::isRunning());
}

// A script table that names PHP only once the program runs leaves the engines to the first PHP
// request; many first requests at once all get their answer from the one start.
TEST(PHPBridge, ConcurrentFirstRequestsStartTheEnginesOnce) {
    PHPSite site("", ".php;PHPBuildIn\n", EngineStart::WITH_FIRST_REQUEST);
    site.script("hello.php", "<?php echo 'hello';");
    std::vector<std::string> answers(12);
    std::vector<std::thread> clients;
    for (size_t i = 0; i < answers.size(); ++i) clients.emplace_back([&, i] { answers[i] = site.get("/hello.php"); });
    for (std::thread& client : clients) client.join();
    for (const std::string& answer : answers) {
        EXPECT_EQ(statusLine(answer), "HTTP/1.1 200 OK");
        EXPECT_EQ(responseBody(answer), "hello");
    }
}

// Expired sessions are removed by the engine host, not by a request that draws PHP's collector;
// live sessions and other files stay.
TEST(PHPBridge, TheHostRemovesExpiredSessions) {
    namespace fs = std::filesystem;
    // Engines start with the first request, so the folder is filled before the host looks at it.
    PHPSite site("session.gc_probability = 0\nsession.gc_maxlifetime = 1440\n", ".php;PHPBuildIn\n",
                 EngineStart::WITH_FIRST_REQUEST);
    site.script("hello.php", "<?php echo 'hello';");
    const std::string expired = site.sessions() + "/sess_expired", live = site.sessions() + "/sess_live",
                      other = site.sessions() + "/notes.txt";
    for (const std::string& path : {expired, live, other}) std::ofstream(path) << "x";
    for (const std::string& path : {expired, other})
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(2));
    EXPECT_EQ(responseBody(site.get("/hello.php")), "hello");
    EXPECT_TRUE(eventually([&] { return !fs::exists(expired); }));
    EXPECT_TRUE(fs::exists(live));
    EXPECT_TRUE(fs::exists(other));
}
