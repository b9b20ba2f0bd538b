/*
 * Puts live reload's script into HTML answers as they pass through. A script's answer is checked
 * once by forAnswer, which rewrites its header lines with a larger Content-Length and returns a
 * filter. The body then goes through write, or feed, piece by piece, and end, or finish, closes
 * it. A LivePage keeps two pieces of state: the bytes held back and whether the script has gone.
 * of runs the same filter over a whole page at once.
 */
#include "content/LivePage.h"

#include <cstdlib>
#include <strings.h>

#include "http/HTTPResponse.h"
#include "http/LiveFeed.h"

namespace {
constexpr char BODY_END[] = "</body";
// Six: sizeof counts the closing NUL. The ">" is left out so that "</body " and "</BODY>" both
// match.
constexpr size_t BODY_END_LENGTH = sizeof BODY_END - 1;

// A changed stylesheet is swapped in place, so that the page keeps its scroll position, its form
// input and its script state (a page without stylesheets of this site ignores it, unless its own
// styles import one); any other change reloads the page. The stream reconnects by itself
// after a restart of the server.
const char SCRIPT_START[] = R"(<script>/* Zorvane live reload */(function(){
if(window.zorvaneLive||!window.EventSource)return;window.zorvaneLive=true;
function imports(){var styles=document.querySelectorAll("style");for(var i=0;i<styles.length;i++)if(/@import/i.test(styles[i].textContent))return true;return false;}
function swap(path){var links=document.querySelectorAll('link[rel~="stylesheet"]'),mine=[],all=[];
for(var i=0;i<links.length;i++){var url=new URL(links[i].href,location.href);if(url.origin!==location.origin)continue;
all.push(links[i]);if(decodeURIComponent(url.pathname)===path)mine.push(links[i]);}
var chosen=mine.length?mine:all;if(!chosen.length)return !imports();
chosen.forEach(function(old){var url=new URL(old.href,location.href);url.searchParams.set("zorvane-live",Date.now());
var link=old.cloneNode();link.href=url.href;link.onload=link.onerror=function(){old.remove();};old.after(link);});return true;}
new EventSource(")";
// SCRIPT_START ends inside the EventSource URL string and this closes it; script() puts
// LiveFeed::PATH between them.
const char SCRIPT_END[] = R"(").addEventListener("change",function(event){
if(/\.css$/i.test(event.data)&&swap(event.data))return;location.reload();});})();</script>)";

// Steps from one '<' to the next and compares case-insensitively. A '<' with fewer than six bytes
// after it is never a match, so a tail such as "</bo" waits for more input.
size_t findBodyEnd(const std::string& text) {
    for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1))
        if (text.size() - at >= BODY_END_LENGTH && strncasecmp(text.data() + at, BODY_END, BODY_END_LENGTH) == 0) return at;
    return std::string::npos;
}

// The colon must follow the name directly, so "Content-Type-Options:" is not taken for
// "Content-Type". `length` is the name's character count.
bool startsWithName(const YString& line, const char* name, size_t length) {
    return line.length() > length && strncasecmp(line.c_str(), name, length) == 0 && line.c_str()[length] == ':';
}

// Only valid after startsWithName has matched the same length.
const char* valueOf(const YString& line, size_t nameLength) {
    const char* value = line.c_str() + nameLength + 1;
    while (*value == ' ' || *value == '\t') ++value;
    return value;
}
}

const std::string& LivePage::script() {
    static const std::string text = std::string(SCRIPT_START) + LiveFeed::PATH + SCRIPT_END;
    return text;
}

bool LivePage::suits(const std::vector<YString>& headerLines, unsigned status) {
    // Answers below 200, and 204 and 304 answers, carry no body to change.
    if (status < 200 || status == 204 || status == 304) return false;
    bool html = false;
    for (const YString& line : headerLines) {
        if (startsWithName(line, "content-encoding", 16)) return false;
        // When Content-Type appears twice, the last line decides.
        if (startsWithName(line, "content-type", 12)) html = isPageType(valueOf(line, 12));
    }
    return html;
}

bool LivePage::isPageType(const char* type) { return strncasecmp(type, "text/html", 9) == 0; }

std::unique_ptr<LivePage> LivePage::forAnswer(HTTPResponse& response) {
    std::vector<YString> lines = response.getHeaderLines();
    if (!suits(lines, response.getStatus().code)) return nullptr;
    // Every line is added back in its order; only Content-Length changes. For example,
    // "Content-Length: 1000" becomes 1000 plus the script's size.
    response.clearHeaders();
    for (YString& line : lines) {
        if (startsWithName(line, "content-length", 14)) {
            // A value that is not a number reads as 0, so the new length is the script's size
            // alone.
            unsigned long long length = std::strtoull(valueOf(line, 14), nullptr, 10);
            line = YFormattedString("Content-Length: %llu", length + script().size());
        }
        response.addHeaderLine(line.c_str());
    }
    return std::make_unique<LivePage>();
}

std::string LivePage::of(const char* page, size_t length) {
    std::string out;
    out.reserve(length + script().size());
    LivePage filter;
    filter.feed(page, length, out);
    filter.finish(out);
    return out;
}

void LivePage::feed(const char* data, size_t length, std::string& out) {
    if (placed) {
        out.append(data, length);
        return;
    }
    held.append(data, length);
    size_t at = findBodyEnd(held);
    if (at != std::string::npos) {
        out.append(held, 0, at).append(script()).append(held, at, std::string::npos);
        held.clear();
        placed = true;
        return;
    }
    // The end of what came may be the start of "</body": it waits for the next piece.
    size_t keep = std::min(held.size(), BODY_END_LENGTH - 1);
    out.append(held, 0, held.size() - keep);
    held.erase(0, held.size() - keep);
}

void LivePage::write(HTTPResponse& response, const char* data, size_t length) {
    std::string out;
    feed(data, length, out);
    response.write(out.data(), out.size());
}

void LivePage::end(HTTPResponse& response) {
    std::string out;
    finish(out);
    response.write(out.data(), out.size());
}

void LivePage::finish(std::string& out) {
    out.append(held);
    held.clear();
    // Marked as placed, so a second call adds nothing more.
    if (!placed) out.append(script());
    placed = true;
}
