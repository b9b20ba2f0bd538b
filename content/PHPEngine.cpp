#include "content/PHPEngine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <cstddef>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <ucontext.h>
#include <unistd.h>

#include <main/php.h>
#include <main/SAPI.h>
#include <main/php_ini.h>
#include <main/php_main.h>
#include <main/php_variables.h>
#include <Zend/zend_signal.h>
extern "C" {  // this header of PHP's does not say so itself
#include <ext/standard/basic_functions.h>
}

#include "content/LivePage.h"
#include "core/YDescriptor.h"
#include "core/YSocket.h"
#include "core/YUnixChannel.h"
#include "http/HTTPRequest.h"
#include "http/HTTPResponse.h"

// Everything below that PHP calls, or that calls PHP, keeps objects with destructors out of the
// frames PHP may longjmp over, and lets no C++ exception reach PHP's C frames.

namespace {
// What the fault handler and the time-limit watchdog need, as plain data: they run in signal
// handlers and may only read it.
struct Current {
    int connection = -1;
    int channel = -1;
    volatile uint64_t bytesSent = 0;
    bool headOnly = false;
    // The server shows the header block in its request view: the report carries it.
    bool keepHead = false;
    zend_long limit = 0;
    // PHP's own timer when the watchdog was armed: a change means set_time_limit() was called.
    zend_long phpTimer = 0;
    uintptr_t stackLow = 0;
};
Current current;

// The report of the request under way. The script's messages collect in it while the request
// runs, so that a fault or time-out handler can send them along with its own.
PHPHandOff::Report report;

// The header block sent for the request under way, for its report: one byte more than the report
// takes, so that it knows to cut. The bytes are written before the length, for the handlers.
char sentHead[PHPHandOff::HEAD_SIZE + 1];
volatile size_t sentHeadLength = 0;

void keepSentHead(const char* block, size_t length) {
    length = std::min(length, sizeof sentHead);
    std::memcpy(sentHead, block, length);
    std::atomic_signal_fence(std::memory_order_release);
    sentHeadLength = length;
}

// When the request has ended: the report gets the header block in front of the messages.
void placeSentHead() {
    if (sentHeadLength > 0) report.placeHead(sentHead, sentHeadLength);
}

// The client connection an engine was handed: the body bytes the worker had already read come
// first, and every byte written is counted.
class HandedConnection : public YSocket {
public:
    explicit HandedConnection(int fd) : YSocket(fd) {}

    void setBodyStart(std::string bytes) {
        bodyStart = std::move(bytes);
        taken = 0;
    }
    // The body the server stored in a file; the engine reads it instead of the client.
    void setBodyFile(int fd) { bodyFile = YDescriptor(fd); }

    size_t recv(void* buffer, size_t length) override {
        if (taken < bodyStart.size()) {
            size_t count = std::min(length, bodyStart.size() - taken);
            std::memcpy(buffer, bodyStart.data() + taken, count);
            taken += count;
            return count;
        }
        if (bodyFile.isOpen()) {
            long got = bodyFile.readSome(buffer, length);
            return got > 0 ? static_cast<size_t>(got) : 0;
        }
        return YSocket::recv(buffer, length);
    }
    // The header block waits for the first body bytes, so that both leave in one send.
    void write(const void* data, size_t length) override {
        if (pending.empty()) {
            send(data, length);
            return;
        }
        pending.append(static_cast<const char*>(data), length);
        flush();
    }
    void writeMore(const YString& text) override { pending.append(text.str()); }
    // Sends what is held back (a header block with no body after it). Throws YSocketException.
    void flush() {
        if (pending.empty()) return;
        std::string bytes;
        bytes.swap(pending);
        send(bytes.data(), bytes.size());
    }

private:
    void send(const void* data, size_t length) {
        YSocket::write(data, length);
        current.bytesSent = current.bytesSent + length;
    }

    std::string bodyStart;
    size_t taken = 0;
    YDescriptor bodyFile;
    std::string pending;
};

HTTPRequest* currentRequest() { return static_cast<HTTPRequest*>(SG(server_context)); }

// The page of a request with live reload's script, once its header block has gone.
std::unique_ptr<LivePage> livePage;

// False when the client has gone.
bool sendOutput(HTTPResponse& response, const char* text, size_t length) {
    try {
        if (livePage)
            livePage->write(response, text, length);
        else
            response.write(text, length);
    } catch (...) {
        return false;
    }
    return true;
}

void finishLivePage(HTTPResponse& response) {
    if (!livePage) return;
    std::unique_ptr<LivePage> page = std::move(livePage);
    try {
        page->end(response);
    } catch (const YSocketException&) {
    }
}

size_t writeOutput(const char* text, size_t length) {
    HTTPRequest* request = currentRequest();
    if (!request) return length;
    if (sendOutput(request->response, text, length)) return length;
    // May longjmp: nothing with a destructor is alive here.
    php_handle_aborted_connection();
    return 0;
}

// PHP keeps its own header list, so replacing and removing lines works as scripts expect; the
// final list goes out in sendHeaders.
int handleHeader(sapi_header_struct*, sapi_header_op_enum, sapi_headers_struct*) {
    if (HTTPRequest* request = currentRequest()) request->response.setSendHeadersFirst(true);
    return SAPI_HEADER_ADD;
}

void copyHeaderLines(sapi_headers_struct& headers, HTTPResponse& response) {
    response.clearHeaders();
    zend_llist_position position;
    auto* header = static_cast<sapi_header_struct*>(zend_llist_get_first_ex(&headers.headers, &position));
    for (; header; header = static_cast<sapi_header_struct*>(zend_llist_get_next_ex(&headers.headers, &position)))
        response.addHeaderLine(header->header);
    response.addDateUnlessSet();
}

int sendHeaders(sapi_headers_struct* headers) {
    HTTPRequest* request = currentRequest();
    if (!request) return SAPI_HEADER_SENT_SUCCESSFULLY;
    bool failed = false;
    try {
        copyHeaderLines(*headers, request->response);
        request->response.setStatus(static_cast<unsigned>(headers->http_response_code));
        if (request->withLiveScript) livePage = LivePage::forAnswer(request->response);
        // PHP writes the body right after the header block; without one, closing sends it.
        request->response.setBodyFollows(true);
        request->response.writeHeaders(true);
        request->response.setBodyFollows(false);
        const YString& head = request->response.getSentHead();
        if (!head.isEmpty()) keepSentHead(head.data(), head.length());
    } catch (...) {
        failed = true;
    }
    return failed ? SAPI_HEADER_SEND_FAILED : SAPI_HEADER_SENT_SUCCESSFULLY;
}

// Never more than Content-Length: bytes a client sends beyond it are not the body.
size_t readBody(char* buffer, size_t count) {
    HTTPRequest* request = currentRequest();
    if (!request || request->contentLength <= 0) return 0;
    auto length = static_cast<size_t>(request->contentLength);
    auto already = static_cast<size_t>(SG(read_post_bytes));
    if (already >= length) return 0;
    if (count > length - already) count = length - already;
    size_t received = 0;
    try {
        while (received < count) {
            size_t n = request->response.read(buffer + received, count - received);
            if (n == 0) break;
            received += n;
        }
    } catch (...) {
    }
    return received;
}

char* readCookies() {
    HTTPRequest* request = currentRequest();
    if (!request) return nullptr;
    return const_cast<char*>(request->getHeader("COOKIE").c_str());
}

// Fields that have a variable of their own above, or are the body's (CONTENT_TYPE, CONTENT_LENGTH).
bool hasOwnVariable(const YString& name) {
    static const char* const OWN[] = {"HOST",           "USER-AGENT", "ACCEPT",     "ACCEPT-ENCODING",
                                      "ACCEPT-LANGUAGE", "ACCEPT-CHARSET", "KEEP-ALIVE", "CONNECTION",
                                      "REFERER",        "CONTENT-TYPE", "CONTENT-LENGTH"};
    for (const char* own : OWN)
        if (name == own) return true;
    return false;
}

void registerServerVariables(zval* array) {
    HTTPRequest* request = currentRequest();
    if (!request) return;
    HTTPRequest& r = *request;
    // PHP may bail out of php_register_variable: what is made here lives in PHP's request memory
    // or on the stack, never in an object with a destructor.
    char length[16] = "";
    // A decoded chunked body has a length but no Content-Length field.
    if (r.headers.find("CONTENT-LENGTH") || r.contentLength > 0) snprintf(length, sizeof length, "%d", r.contentLength);
    zend_string* self = zend_string_concat2(r.scriptName.c_str(), r.scriptName.length(), r.pathInfo.c_str(), r.pathInfo.length());
    // PHP has taken Basic credentials apart already (fillRequestInfo).
    const char* user = SG(request_info).auth_user ? SG(request_info).auth_user : "";
    // `field`: the request field the variable comes from; a field the client did not send is
    // left out, not set empty (scripts test isset() and then parse what they find).
    const struct {
        const char* name;
        const char* value;
        const char* field;
    } variables[] = {
        {"PHP_SELF", ZSTR_VAL(self), nullptr},
        {"SCRIPT_NAME", r.scriptName.c_str(), nullptr},
        {"SCRIPT_FILENAME", r.scriptFileName.c_str(), nullptr},
        {"SERVER_ADDR", r.serverAddr.c_str(), nullptr},
        {"SERVER_PORT", r.serverPort.c_str(), nullptr},
        {"SERVER_NAME", r.serverHost.c_str(), nullptr},
        {"SERVER_PROTOCOL", r.protocol.c_str(), nullptr},
        {"SERVER_SOFTWARE", "Zorvane V0.9", nullptr},
        {"QUERY_STRING", r.queryString.c_str(), nullptr},
        {"REQUEST_URI", r.requestUri.c_str(), nullptr},
        {"REQUEST_METHOD", r.method.c_str(), nullptr},
        {"REMOTE_ADDR", r.remoteAddr.c_str(), nullptr},
        {"REMOTE_PORT", r.remotePort.c_str(), nullptr},
        {"DOCUMENT_ROOT", r.documentRoot.c_str(), nullptr},
        // The Host field as sent: with the port, so that scripts build working URLs.
        {"HTTP_HOST", r.hostWithPort.c_str(), "HOST"},
        {"HTTP_USER_AGENT", r.userAgent.c_str(), "USER-AGENT"},
        {"HTTP_ACCEPT", r.getHeader("ACCEPT").c_str(), "ACCEPT"},
        {"HTTP_ACCEPT_ENCODING", r.getHeader("ACCEPT-ENCODING").c_str(), "ACCEPT-ENCODING"},
        {"HTTP_ACCEPT_LANGUAGE", r.getHeader("ACCEPT-LANGUAGE").c_str(), "ACCEPT-LANGUAGE"},
        {"HTTP_ACCEPT_CHARSET", r.getHeader("ACCEPT-CHARSET").c_str(), "ACCEPT-CHARSET"},
        {"HTTP_KEEP_ALIVE", r.getHeader("KEEP-ALIVE").c_str(), "KEEP-ALIVE"},
        {"HTTP_CONNECTION", r.getHeader("CONNECTION").c_str(), "CONNECTION"},
        {"HTTP_REFERER", r.getHeader("REFERER").c_str(), "REFERER"},
        // What frameworks read besides: the body's type and length, the path info.
        {"CONTENT_TYPE", r.contentTypeFull.c_str(), nullptr},
        {"CONTENT_LENGTH", length, nullptr},
        {"PATH_INFO", r.pathInfo.c_str(), nullptr},
        {"PATH_TRANSLATED", r.pathTranslated.c_str(), nullptr},
        {"GATEWAY_INTERFACE", "CGI/1.1", nullptr},
        // Always there, as for CGI programs: applications read them without isset().
        {"REMOTE_USER", user, nullptr},
        {"AUTH_TYPE", *user ? "Basic" : "", nullptr},
    };
    for (const auto& variable : variables)
        if (!variable.field || r.headers.find(variable.field)) php_register_variable(variable.name, variable.value, array);
    zend_string_release(self);
    for (const auto& header : r.headers) {
        const YString& key = header.key;
        if (hasOwnVariable(key)) continue;
        zend_string* name = zend_string_concat2("HTTP_", 5, key.c_str(), key.length());
        for (char* c = ZSTR_VAL(name); *c; ++c)
            if (*c == '-') *c = '_';
        php_register_variable(ZSTR_VAL(name), header.value.c_str(), array);
        zend_string_release(name);
    }
}

// Relative paths in php.ini mean the log folder, and those below "tmp/" the temporary folder (the
// program's folder and its tmp/ when it runs from there), while scripts run in their own folder:
// they are made absolute once, at start.
std::string anchoredPath(const char* value, const std::string& logDirectory, const std::string& temporaryDirectory) {
    if (std::strcmp(value, "tmp") == 0) return temporaryDirectory;
    if (std::strncmp(value, "tmp/", 4) == 0) return temporaryDirectory + "/" + (value + 4);
    return logDirectory + "/" + value;
}

void anchorRelativePaths(const std::string& logDirectory, const std::string& temporaryDirectory) {
    for (const char* name : {"session.save_path", "error_log", "upload_tmp_dir", "sys_temp_dir", "opcache.error_log",
                             "opcache.file_cache"}) {
        auto* entry = static_cast<zend_ini_entry*>(zend_hash_str_find_ptr(EG(ini_directives), name, std::strlen(name)));
        if (!entry || !entry->value || ZSTR_LEN(entry->value) == 0) continue;
        const char* value = ZSTR_VAL(entry->value);
        // Absolute already, the system log, or the "depth;path" form of the session path.
        if (value[0] == '/' || std::strcmp(value, "syslog") == 0 || std::strchr(value, ';')) continue;
        std::string absolute = anchoredPath(value, logDirectory, temporaryDirectory);
        zend_string* anchored = zend_string_init(absolute.data(), absolute.size(), 1);
        if (entry->on_modify &&
            entry->on_modify(entry, anchored, entry->mh_arg1, entry->mh_arg2, entry->mh_arg3, ZEND_INI_STAGE_STARTUP) != SUCCESS) {
            zend_string_release(anchored);
            continue;
        }
        entry->value = anchored;
    }
}

// The opcode cache starts only for server-API names it knows. While the modules start, ours
// goes by one of those; startup() gives the module its own name back before anything else runs.
constexpr const char* CACHE_KNOWN_NAME = "fpm-fcgi";

zend_result moduleStartupHook(int, int) {
    sapi_module.name = const_cast<char*>(CACHE_KNOWN_NAME);
    return SUCCESS;
}

zend_module_entry moduleEntry = {
    STANDARD_MODULE_HEADER,
    "Zorvane",
    nullptr,            // functions
    moduleStartupHook,  // module start-up
    nullptr,            // module shut-down
    nullptr,            // request start-up
    nullptr,            // request shut-down
    nullptr,            // information
    nullptr,            // version
    STANDARD_MODULE_PROPERTIES,
};

int moduleStartup(sapi_module_struct* module) {
    int result = php_module_startup(module, &moduleEntry) == FAILURE ? FAILURE : SUCCESS;
    sapi_module.name = const_cast<char*>("Zorvane");
    return result;
}

sapi_module_struct module = {
    const_cast<char*>("Zorvane"),       // name
    const_cast<char*>("Zorvane V0.9"),  // pretty_name
    moduleStartup,                      // startup
    php_module_shutdown_wrapper,        // shutdown
    nullptr,                            // activate
    nullptr,                            // deactivate
    writeOutput,                        // ub_write
    nullptr,                            // flush
    nullptr,                            // get_stat
    nullptr,                            // getenv
    zend_error,                         // sapi_error
    handleHeader,                       // header_handler
    sendHeaders,                        // send_headers
    nullptr,                            // send_header
    readBody,                           // read_post
    readCookies,                        // read_cookies
    registerServerVariables,            // register_server_variables
    nullptr,                            // log_message
    nullptr,                            // get_request_time
    nullptr,                            // terminate_process
    STANDARD_SAPI_MODULE_PROPERTIES,
};

void fillRequestInfo(HTTPRequest& request) {
    sapi_request_info& info = SG(request_info);
    info.request_method = request.method.c_str();
    info.query_string = const_cast<char*>(request.queryString.c_str());
    info.path_translated = const_cast<char*>(request.scriptFileName.c_str());
    info.request_uri = const_cast<char*>(request.requestUri.c_str());
    info.content_type = request.contentTypeFull.isEmpty() ? nullptr : request.contentTypeFull.c_str();
    info.content_length = request.contentLength;
    info.auth_user = nullptr;
    info.auth_password = nullptr;
    info.auth_digest = nullptr;
    SG(sapi_headers).http_response_code = 200;
    SG(server_context) = &request;
    // Basic credentials become PHP_AUTH_USER and PHP_AUTH_PW; PHP frees them with the request.
    const YString& authorization = request.getHeader("AUTHORIZATION");
    if (!authorization.isEmpty()) php_handle_auth_data(authorization.c_str());
}

// ---- The script's messages: recorded for the report, then handled by PHP as configured. ----

// PHP's own handler: it displays and logs, and bails out after a fatal error.
void (*phpErrorHandler)(int, zend_string*, const uint32_t, zend_string*) = nullptr;

constexpr int FATAL_ERRORS = E_ERROR | E_CORE_ERROR | E_COMPILE_ERROR | E_USER_ERROR | E_RECOVERABLE_ERROR | E_PARSE;

// The names PHP's error log uses.
const char* errorTypeName(int type) {
    switch (type) {
    case E_ERROR:
    case E_CORE_ERROR:
    case E_COMPILE_ERROR:
    case E_USER_ERROR:
        return "Fatal error";
    case E_RECOVERABLE_ERROR:
        return "Recoverable fatal error";
    case E_WARNING:
    case E_CORE_WARNING:
    case E_COMPILE_WARNING:
    case E_USER_WARNING:
        return "Warning";
    case E_PARSE:
        return "Parse error";
    case E_NOTICE:
    case E_USER_NOTICE:
        return "Notice";
    case E_STRICT:
        return "Strict Standards";
    case E_DEPRECATED:
    case E_USER_DEPRECATED:
        return "Deprecated";
    default:
        return "Unknown error";
    }
}

// Appends PHP's log line without the date. The last SCRIPT_MESSAGE_SIZE bytes are kept for the
// error that ends the script; once a message is left out, only such errors follow.
void recordScriptMessage(int type, const char* file, uint32_t line, const char* message) {
    constexpr size_t ALL = PHPHandOff::SCRIPT_MESSAGES_SIZE, ONE = PHPHandOff::SCRIPT_MESSAGE_SIZE;
    bool fatal = (type & FATAL_ERRORS) != 0;
    size_t limit = fatal ? ALL : ALL - ONE;
    size_t used = report.scriptMessagesLength;
    if ((report.scriptMessagesLeftOut > 0 && !fatal) || used + 1 >= limit) {
        ++report.scriptMessagesLeftOut;
        return;
    }
    size_t room = std::min(limit - used, ONE);
    char* at = report.scriptMessagesStart() + used;
    int written = snprintf(at, room, "PHP %s:  %s in %s on line %u", errorTypeName(type), message, file, line);
    if (written < 0) return;
    auto length = static_cast<size_t>(written);
    if (length >= room && room < ONE) {
        at[0] = '\0';
        ++report.scriptMessagesLeftOut;
        return;
    }
    if (length >= room) {
        // Longer than the room one message has: cut, and marked as cut.
        std::memcpy(at + room - 4, "...", 4);
        length = room - 1;
    }
    // The engine's own message starts after this one, empty.
    at[length + 1] = '\0';
    // The length last: a signal handler that sends the report meanwhile sees whole messages.
    std::atomic_signal_fence(std::memory_order_release);
    report.scriptMessagesLength = static_cast<uint32_t>(used + length + 1);
}

// Installed as zend_error_cb. PHP's handler may longjmp: nothing here has a destructor.
void recordError(int type, zend_string* file, const uint32_t line, zend_string* message) {
    int kind = type & E_ALL;
    // What PHP itself reports: error_reporting and "@" silence the view as they silence the log.
    if ((EG(error_reporting) & kind) || (kind & E_CORE))
        recordScriptMessage(kind, file ? ZSTR_VAL(file) : "Unknown", line, message ? ZSTR_VAL(message) : "");
    phpErrorHandler(type, file, line, message);
}

// ---- Signal handlers: async-signal-safe calls only, and the engine ends after each. ----

size_t appendText(char* out, size_t at, size_t size, const char* text) {
    while (*text && at + 1 < size) out[at++] = *text++;
    out[at] = '\0';
    return at;
}

size_t appendHex(char* out, size_t at, size_t size, uintptr_t value) {
    char digits[2 + 2 * sizeof value + 1];
    size_t n = sizeof digits - 1;
    digits[n] = '\0';
    do {
        digits[--n] = "0123456789abcdef"[value & 15];
        value >>= 4;
    } while (value);
    digits[--n] = 'x';
    digits[--n] = '0';
    return appendText(out, at, size, digits + n);
}

size_t appendDecimal(char* out, size_t at, size_t size, long value) {
    char digits[24];
    size_t n = sizeof digits - 1;
    digits[n] = '\0';
    unsigned long magnitude = value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        digits[--n] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0) digits[--n] = '-';
    return appendText(out, at, size, digits + n);
}

void writeAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        ssize_t sent = ::send(fd, data, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return;
        data += sent;
        length -= static_cast<size_t>(sent);
    }
}

// Tells the worker how the request ended and ends the engine; the host starts another on demand.
[[noreturn]] void endEngine() {
    report.engineEnds = true;
    report.bytesSent = current.bytesSent;
    report.headersSent = current.bytesSent > 0;
    placeSentHead();
    if (current.channel >= 0) ::send(current.channel, &report, report.wireLength(), MSG_NOSIGNAL);
    _exit(70);
}

void onFault(int signal, siginfo_t* info, void* context) {
    // After the script's messages recorded so far.
    char* text = report.message();
    const size_t size = PHPHandOff::Report::messageSize();
    auto accessed = reinterpret_cast<uintptr_t>(info->si_addr);
    void* address = info->si_addr;
    if (auto* machine = static_cast<ucontext_t*>(context)) {
#if defined(__x86_64__)
        address = reinterpret_cast<void*>(machine->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
        address = reinterpret_cast<void*>(machine->uc_mcontext.pc);
#endif
    }
    // An access at the end of the stack, or up to 1 MiB past it (a large frame), ran out of stack.
    bool overflow = (signal == SIGSEGV || signal == SIGBUS) && current.stackLow != 0 &&
                    accessed < current.stackLow + 65536 && accessed + 1024 * 1024 >= current.stackLow;
    if (overflow) {
        appendText(text, 0, size, "PHP has encountered a Stack overflow");
    } else if (signal == SIGSEGV || signal == SIGBUS) {
        size_t at = appendText(text, 0, size, "PHP has encountered an Access Violation at ");
        appendHex(text, at, size, reinterpret_cast<uintptr_t>(address));
    } else {
        size_t at = appendText(text, 0, size, "PHP has encountered an Unhandled Exception Code ");
        at = appendDecimal(text, at, size, signal);
        at = appendText(text, at, size, " at ");
        appendHex(text, at, size, reinterpret_cast<uintptr_t>(address));
    }
    report.status = 500;
    if (current.connection >= 0) {
        if (current.bytesSent == 0) {
            static const char HEAD[] = "HTTP/1.1 500 Internal Server Error\r\nServer: Zorvane V0.9\r\n"
                                       "Content-Type: text/plain; charset=UTF-8\r\nConnection: close\r\n\r\n";
            writeAll(current.connection, HEAD, sizeof HEAD - 1);
            current.bytesSent = current.bytesSent + sizeof HEAD - 1;
            // A header block the script had set but that waited for its body never left.
            if (current.keepHead) keepSentHead(HEAD, sizeof HEAD - 3);
        }
        size_t length = 0;
        while (text[length]) ++length;
        if (!current.headOnly) writeAll(current.connection, text, length);
        ::shutdown(current.connection, SHUT_WR);
    }
    endEngine();
}

// PHP's own limit counts the script's CPU time; this one counts the clock, so that a script
// stuck in a slow call is ended too: time limit plus PHP's grace, as PHP's hard timeout does.
void armWatchdog() {
    // After the request's start-up PHP's own timer still runs on max_input_time; the script's
    // limit is max_execution_time.
    current.limit = INI_INT("max_execution_time");
    current.phpTimer = EG(timeout_seconds);
    if (current.limit > 0) alarm(static_cast<unsigned>(current.limit + EG(hard_timeout)));
}

void onWatchdog(int) {
    if (EG(timeout_seconds) != current.phpTimer) {
        // set_time_limit() was called: the new limit counts from now.
        current.limit = current.phpTimer = EG(timeout_seconds);
        if (current.limit > 0) alarm(static_cast<unsigned>(current.limit + EG(hard_timeout)));
        return;
    }
    zend_long limit = current.limit;
    if (limit <= 0) return;
    char* text = report.message();
    const size_t size = PHPHandOff::Report::messageSize();
    size_t at = appendText(text, 0, size, "Maximum execution time of ");
    at = appendDecimal(text, at, size, static_cast<long>(limit));
    at = appendText(text, at, size, "+");
    at = appendDecimal(text, at, size, static_cast<long>(EG(hard_timeout)));
    appendText(text, at, size, " seconds exceeded (terminated)");
    report.status = 500;
    endEngine();
}

void installHandlers() {
    constexpr size_t ALTERNATE_STACK_SIZE = 256 * 1024;
    void* memory = mmap(nullptr, ALTERNATE_STACK_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory != MAP_FAILED) {
        stack_t alternate{};
        alternate.ss_sp = memory;
        alternate.ss_size = ALTERNATE_STACK_SIZE;
        sigaltstack(&alternate, nullptr);
    }
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        void* low = nullptr;
        size_t size = 0;
        pthread_attr_getstack(&attributes, &low, &size);
        pthread_attr_destroy(&attributes);
        current.stackLow = reinterpret_cast<uintptr_t>(low);
    }
    struct sigaction action{};
    action.sa_sigaction = onFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigaction(signal, &action, nullptr);
    struct sigaction watchdog{};
    watchdog.sa_handler = onWatchdog;
    sigemptyset(&watchdog.sa_mask);
    sigaction(SIGALRM, &watchdog, nullptr);
    signal(SIGCHLD, SIG_DFL);
    signal(SIGPIPE, SIG_IGN);
}

// One request from start-up to shut-down. PHP's bail-outs (fatal error, time limit, client gone)
// land in these frames; a hardware fault ends the engine in its handler. False when PHP could not
// start the request.
__attribute__((noinline)) bool runScript(HTTPRequest& request) {
    volatile bool started = true;
    fillRequestInfo(request);
    zend_file_handle handle;
    zend_stream_init_filename(&handle, request.scriptFileName.c_str());
    handle.primary_script = true;
    zend_try {
        if (php_request_startup() == SUCCESS) {
            armWatchdog();
            php_execute_script(&handle);
        } else {
            started = false;
            SG(sapi_headers).http_response_code = 500;
        }
    } zend_end_try();
    zend_try {
        zend_destroy_file_handle(&handle);
    } zend_end_try();
    zend_try {
        php_request_shutdown(nullptr);
    } zend_end_try();
    alarm(0);
    EG(bailout) = nullptr;
    SG(server_context) = nullptr;
    return started;
}

void serveOne(const std::string& message, int fd, int bodyFd, const YUnixChannel& channel) {
    HandedConnection connection(fd);
    if (bodyFd >= 0) connection.setBodyFile(bodyFd);
    // A page written in several pieces must not wait for the client's acknowledgements.
    connection.setNoDelay();
    HTTPResponse response(connection);
    HTTPRequest request(response);
    report = PHPHandOff::Report();
    std::string bodyStart;
    unsigned receiveTimeoutMs = 0;
    current.bytesSent = 0;
    sentHeadLength = 0;
    if (!PHPHandOff::decodeRequest(message, request, bodyStart, receiveTimeoutMs)) {
        report.status = 500;
        snprintf(report.message(), PHPHandOff::Report::messageSize(), "PHP engine: a request that could not be read.");
        channel.send(&report, report.wireLength());
        return;
    }
    connection.setBodyStart(std::move(bodyStart));
    connection.setRecvTimeout(receiveTimeoutMs);
    current.connection = fd;
    current.headOnly = response.isHeadOnly();
    current.keepHead = response.isKeepingSentHead();
    // The engine has no log of its own: what goes wrong travels in the report.
    if (!runScript(request))
        snprintf(report.message(), PHPHandOff::Report::messageSize(), "PHP could not start the request.");
    finishLivePage(response);
    try {
        connection.flush();
    } catch (const YSocketException&) {
    }
    report.status = response.areHeadersSent() ? response.getStatus().code : 500;
    report.bytesSent = current.bytesSent;
    report.headersSent = current.bytesSent > 0;
    placeSentHead();
    current.connection = -1;
    // The report goes first: the engine is idle again before the client, which sees the end of
    // the answer with the shut-down below, can send its next request.
    channel.send(&report, report.wireLength());
    connection.shutdownWrite();
    connection.close();
}
}

bool PHPEngine::startup(const char* configDirectory, const std::string& logDirectory, const std::string& temporaryDirectory,
                        PHPHandOff::Hello& hello, std::string& failure) {
    module.php_ini_path_override = const_cast<char*>(configDirectory);
    module.php_ini_ignore_cwd = 1;
#if defined(__SANITIZE_ADDRESS__)
    // PHP loads extensions with RTLD_DEEPBIND, which the address sanitizer's runtime refuses
    // outright: a sanitizer build reads our php.ini only, not the system's extension list.
    module.php_ini_ignore = 1;
#endif
    zend_signal_startup();
    sapi_startup(&module);
    if (sapi_module.startup(&sapi_module) == FAILURE) {
        failure = "PHP could not be started; PHP scripts are answered with an error.";
        return false;
    }
    anchorRelativePaths(logDirectory, temporaryDirectory);
    // Set after start-up, where PHP installs its own; the engines inherit it.
    phpErrorHandler = zend_error_cb;
    zend_error_cb = recordError;
    zend_long value = 0;
    hello.maxEngines = cfg_get_long("zorvane.engines", &value) == SUCCESS && value > 0 ? static_cast<uint32_t>(value) : 0;
    value = 0;
    hello.requestsPerEngine =
        cfg_get_long("zorvane.engine_requests", &value) == SUCCESS && value > 0 ? static_cast<uint32_t>(value) : 0;
    return true;
}

void PHPEngine::removeExpiredSessions() {
    namespace fs = std::filesystem;
    const char* folder = INI_STR("session.save_path");
    zend_long lifetime = INI_INT("session.gc_maxlifetime");
    // Only the plain form: "depth;path" spreads files over folders PHP's own collector serves.
    if (!folder || !*folder || std::strchr(folder, ';') || lifetime <= 0) return;
    auto oldest = fs::file_time_type::clock::now() - std::chrono::seconds(lifetime);
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        if (entry->path().filename().string().rfind("sess_", 0) != 0 || !entry->is_regular_file(error)) continue;
        if (entry->last_write_time(error) < oldest && !error) fs::remove(entry->path(), error);
    }
}

void PHPEngine::serve(YUnixChannel& channel, int hostPid) {
    // The host gone means the server has stopped: the engine goes with it, even mid-script.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != hostPid) _exit(0);
    installHandlers();
    // PHP puts back the handlers it found at start-up on every request; these are ours now.
    zend_signal_startup();
    current.channel = channel.get();
    std::string message;
    for (;;) {
        int fd = -1, bodyFd = -1;
        if (channel.receive(message, &fd, -1, &bodyFd) <= 0) _exit(0);
        if (fd < 0) {
            if (bodyFd >= 0) ::close(bodyFd);
            continue;
        }
        serveOne(message, fd, bodyFd, channel);
    }
}
