#pragma once
// The header block at the start of a CGI program's standard output: lines ended by CR LF or a
// bare LF, up to the first empty line. "Status:" and "Location:" choose the status; every other
// line passes on as written.

#include <vector>

#include "core/YString.h"
#include "http/HTTPStatus.h"

class CGIHeaderBlock {
public:
    static constexpr size_t MAX_SIZE = 65536;
    enum class State { INCOMPLETE, COMPLETE, MALFORMED };

    // Takes the next output bytes; gives how many of them belong to the header block (the rest
    // is body). Takes nothing more once the block is complete or malformed.
    size_t feed(const char* data, size_t length);
    State getState() const { return state; }
    // The response's status; its reason text lives as long as this object.
    HTTPStatus getStatus() const { return HTTPStatus{code, reason.c_str()}; }
    // The header lines other than Status, in order, without their line ends.
    const std::vector<YString>& getLines() const { return lines; }

private:
    bool takeLine(YString line);
    bool takeStatus(const YString& value);

    State state = State::INCOMPLETE;
    YString partial;
    size_t size = 0;
    std::vector<YString> lines;
    unsigned code = 200;
    YString reason = "OK";
    bool hasStatus = false;
};
