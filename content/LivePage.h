#pragma once
// Live reload's script in HTML answers: it goes before the page's first "</body" (in any letter
// case), or at the end of a page that has none, and the answer's Content-Length grows by its size.

#include <memory>
#include <string>
#include <vector>

#include "core/YString.h"

class HTTPResponse;

class LivePage {
public:
    // The script as it goes into pages.
    static const std::string& script();
    // Whether an answer with these header lines and status is a page to put the script in: an
    // HTML type, no content coding (compressed bytes cannot be searched), a status with a body.
    static bool suits(const std::vector<YString>& headerLines, unsigned status);
    // Whether a Content-Type value names an HTML page.
    static bool isPageType(const char* type);
    // Before a script's header block goes out: the filter for its body, with its Content-Length
    // raised; none when the answer is no page.
    static std::unique_ptr<LivePage> forAnswer(HTTPResponse& response);
    // A whole page with the script put in.
    static std::string of(const char* page, size_t length);

    // A page passing through in pieces: what to send of `data`, held back or with the script.
    void feed(const char* data, size_t length, std::string& out);
    // The end of the page: what was held back, and the script if it has not gone yet.
    void finish(std::string& out);
    // The same, written to `response` (a script's output as it streams). Throw YSocketException.
    void write(HTTPResponse& response, const char* data, size_t length);
    void end(HTTPResponse& response);

private:
    std::string held;
    bool placed = false;
};
