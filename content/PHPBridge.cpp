#include "content/PHPBridge.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include <main/php.h>
#include <main/SAPI.h>
#include <main/php_main.h>
#include <main/php_variables.h>
#include <Zend/zend_signal.h>
extern "C" {  // this header of PHP's does not say so itself
#include <ext/standard/basic_functions.h>
}

#include "core/YException.h"
#include "core/YFaultGuard.h"
#include "core/YTicketLock.h"
#include "core/YSystem.h"
#include "events/ServerEvents.h"
#include "http/HTTPRequest.h"
#include "http/HTTPResponse.h"

// Everything below that PHP calls, or that calls PHP, keeps objects with destructors out of the
// frames PHP may longjmp over, and lets no C++ exception reach PHP's C frames.

namespace {
std::mutex usersLock;
int users = 0;
std::atomic<bool> running{false};
// One PHP request at a time: the engine's globals are process globals. Requests take their turns
// in arrival order, so none waits much longer than the queue ahead of it.
YTicketLock requestLock;
std::string configDirectory = "cfg";

HTTPRequest* currentRequest() { return static_cast<HTTPRequest*>(SG(server_context)); }

size_t writeOutput(const char* text, size_t length) {
    HTTPRequest* request = currentRequest();
    if (!request) return length;
    bool clientGone = false;
    try {
        request->response.write(text, length);
    } catch (...) {
        clientGone = true;
    }
    if (!clientGone) return length;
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
}

int sendHeaders(sapi_headers_struct* headers) {
    HTTPRequest* request = currentRequest();
    if (!request) return SAPI_HEADER_SENT_SUCCESSFULLY;
    bool failed = false;
    try {
        copyHeaderLines(*headers, request->response);
        request->response.setStatus(static_cast<unsigned>(headers->http_response_code));
        // PHP writes the body right after the header block; without one, closing sends it.
        request->response.setBodyFollows(true);
        request->response.writeHeaders(true);
        request->response.setBodyFollows(false);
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

void registerServerVariables(zval* array) {
    HTTPRequest* request = currentRequest();
    if (!request) return;
    const HTTPRequest& r = *request;
    const struct {
        const char* name;
        const char* value;
    } variables[] = {
        {"PHP_SELF", r.scriptName.c_str()},
        {"SCRIPT_NAME", r.scriptName.c_str()},
        {"SCRIPT_FILENAME", r.scriptFileName.c_str()},
        {"SERVER_ADDR", r.serverAddr.c_str()},
        {"SERVER_PORT", r.serverPort.c_str()},
        {"SERVER_NAME", r.serverHost.c_str()},
        {"SERVER_PROTOCOL", r.protocol.c_str()},
        {"SERVER_SOFTWARE", "Zorvane V0.9"},
        {"QUERY_STRING", r.queryString.c_str()},
        {"REQUEST_URI", r.requestUri.c_str()},
        {"REQUEST_METHOD", r.method.c_str()},
        {"REMOTE_ADDR", r.remoteAddr.c_str()},
        {"REMOTE_PORT", r.remotePort.c_str()},
        {"DOCUMENT_ROOT", r.documentRoot.c_str()},
        // The Host field as sent: with the port, so that scripts build working URLs.
        {"HTTP_HOST", r.hostWithPort.c_str()},
        {"HTTP_USER_AGENT", r.userAgent.c_str()},
        {"HTTP_ACCEPT", r.getHeader("ACCEPT").c_str()},
        {"HTTP_ACCEPT_ENCODING", r.getHeader("ACCEPT-ENCODING").c_str()},
        {"HTTP_ACCEPT_LANGUAGE", r.getHeader("ACCEPT-LANGUAGE").c_str()},
        {"HTTP_ACCEPT_CHARSET", r.getHeader("ACCEPT-CHARSET").c_str()},
        {"HTTP_KEEP_ALIVE", r.getHeader("KEEP-ALIVE").c_str()},
        {"HTTP_CONNECTION", r.getHeader("CONNECTION").c_str()},
        {"HTTP_REFERER", r.getHeader("REFERER").c_str()},
    };
    for (const auto& variable : variables) php_register_variable(variable.name, variable.value, array);
}

// Defaults that php.ini may still override. PHP's hard timeout ends the whole process when a
// script has not stopped two CPU seconds after its time limit; the CPU timer counts every
// thread of the server, so a script waiting in a slow call would take the server down with it.
void iniDefaults(HashTable* configuration) {
    zval value;
    ZVAL_NEW_STR(&value, zend_string_init("0", 1, 1));
    zend_hash_str_update(configuration, "hard_timeout", sizeof "hard_timeout" - 1, &value);
}

zend_module_entry moduleEntry = {
    STANDARD_MODULE_HEADER,
    "Zorvane",
    nullptr,  // functions
    nullptr,  // module start-up
    nullptr,  // module shut-down
    nullptr,  // request start-up
    nullptr,  // request shut-down
    nullptr,  // information
    nullptr,  // version
    STANDARD_MODULE_PROPERTIES,
};

int moduleStartup(sapi_module_struct* module) {
    return php_module_startup(module, &moduleEntry) == FAILURE ? FAILURE : SUCCESS;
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
}

struct ScriptRun {
    zend_file_handle* handle;
    bool started;
};

// Runs inside the fault guard. Its own bail-out frame keeps PHP's longjmp from crossing the guard.
void startAndExecute(void* data) {
    auto* run = static_cast<ScriptRun*>(data);
    zend_try {
        if (php_request_startup() == SUCCESS) {
            run->started = true;
            php_execute_script(run->handle);
        }
    } zend_end_try();
}

void destroyHandle(void* handle) {
    zend_try {
        zend_destroy_file_handle(static_cast<zend_file_handle*>(handle));
    } zend_end_try();
}

void shutdownRequest(void*) {
    zend_try {
        php_request_shutdown(nullptr);
    } zend_end_try();
}

// Shut-down runs the script's shutdown functions and destructors first; once one of them has
// faulted, they are dropped so that the next attempt gets to the rest.
void dropScriptCode(void*) {
    CG(unclean_shutdown) = 1;
    zend_try {
        php_free_shutdown_functions();
    } zend_end_try();
}

void reportFaultOf(const YFaultGuard::Fault& fault) {
    char message[1024];
    if (fault.kind == YFaultGuard::STACK_OVERFLOW)
        snprintf(message, sizeof message, "PHP has encountered a Stack overflow");
    else if (fault.kind == YFaultGuard::ACCESS_VIOLATION)
        snprintf(message, sizeof message, "PHP has encountered an Access Violation at %p", fault.address);
    else
        snprintf(message, sizeof message, "PHP has encountered an Unhandled Exception Code %d at %p", fault.signal,
                 fault.address);
    PHPBridge::reportFault(message, static_cast<unsigned>(std::strlen(message)));
}

struct PendingReport {
    YFaultGuard::Fault fault;
};

// For a fault whose bail-out frames are gone: the report gets a frame of its own, since
// writing it may end the request (a client that has gone).
void reportInFrame(void* data) {
    zend_try {
        reportFaultOf(static_cast<PendingReport*>(data)->fault);
    } zend_end_try();
}

// A fault while shutting down (in a shutdown function or destructor of the script, say) is
// reported too: otherwise the client would get no answer at all. The request is then shut down
// again, so that its memory and output are released before the next one.
void shutDownInGuard() {
    constexpr int ATTEMPTS = 3;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        PendingReport report{YFaultGuard::run(shutdownRequest, nullptr)};
        if (report.fault.kind == YFaultGuard::NONE) return;
        if (attempt == 0) YFaultGuard::run(reportInFrame, &report);
        YFaultGuard::run(dropScriptCode, nullptr);
    }
}

// One request from start-up to shut-down. A fault inside PHP leaves its state half-way, so the
// request is shut down as after a fatal error (unclean, without running destructors), in guards
// of its own.
__attribute__((noinline)) void runScript(HTTPRequest& request) {
    fillRequestInfo(request);
    zend_file_handle handle;
    zend_stream_init_filename(&handle, request.scriptFileName.c_str());
    handle.primary_script = true;
    ScriptRun run{&handle, false};
    zend_try {
        JMP_BUF* frame = EG(bailout);
        YFaultGuard::Fault fault = YFaultGuard::run(startAndExecute, &run);
        if (fault.kind != YFaultGuard::NONE) {
            // The fault skipped the bail-out frames PHP had opened below this one.
            EG(bailout) = frame;
            CG(unclean_shutdown) = 1;
            reportFaultOf(fault);
        } else if (!run.started) {
            logMessage("PHP could not start the request.", -1);
            SG(sapi_headers).http_response_code = 500;
        }
    } zend_end_try();
    YFaultGuard::run(destroyHandle, &handle);
    shutDownInGuard();
    // A fault may have left it pointing into a frame that is gone; between requests it is empty.
    EG(bailout) = nullptr;
    SG(server_context) = nullptr;
}
}

void PHPBridge::setConfigDirectory(const char* directory) {
    std::lock_guard<std::mutex> lock(usersLock);
    if (users == 0) configDirectory = directory;
}

bool PHPBridge::isRunning() { return running; }

void PHPBridge::start() {
    std::lock_guard<std::mutex> lock(usersLock);
    if (users++ > 0) return;
    module.php_ini_path_override = configDirectory.data();
    module.php_ini_ignore_cwd = 1;
#if defined(__SANITIZE_ADDRESS__)
    // PHP loads extensions with RTLD_DEEPBIND, which the address sanitizer's runtime refuses
    // outright: a sanitizer build reads our php.ini only, not the system's extension list.
    module.php_ini_ignore = 1;
#endif
    module.ini_defaults = iniDefaults;
    zend_signal_startup();
    sapi_startup(&module);
    if (sapi_module.startup(&sapi_module) == FAILURE) {
        logMessage("PHP could not be started; PHP scripts are answered with an error.", -1);
        sapi_shutdown();
        return;
    }
    // The engine would otherwise change the whole process's directory to each script's folder,
    // under the feet of the other threads.
    SG(options) |= SAPI_OPTION_NO_CHDIR;
    running = true;
}

void PHPBridge::stop() {
    std::lock_guard<std::mutex> lock(usersLock);
    if (users == 0 || --users > 0 || !running) return;
    std::lock_guard<YTicketLock> requests(requestLock);
    if (sapi_module.shutdown) sapi_module.shutdown(&sapi_module);
    sapi_shutdown();
    running = false;
}

void PHPBridge::execute(HTTPRequest& request) {
    // A missing script is a missing page, not a PHP warning with status 200.
    if (!YSystem::existsFile(request.scriptFileName.c_str())) {
        request.response.sendError(HTTPStatus::NOT_FOUND, request.scriptName.c_str(), false);
        return;
    }
    std::lock_guard<YTicketLock> lock(requestLock);
    if (!isRunning()) throw YException("PHP is not running.", -1);
    runScript(request);
}

void PHPBridge::reportFault(const char* message, unsigned length) {
    logMessage(message, -1);
    HTTPRequest* request = currentRequest();
    if (!request) return;
    if (!SG(headers_sent)) {
        request->response.setSendHeadersFirst(true);
        copyHeaderLines(SG(sapi_headers), request->response);
        request->response.setStatus(HTTPStatus::INTERNAL_SERVER_ERROR);
        SG(headers_sent) = 1;
    }
    writeOutput(message, length);
}
