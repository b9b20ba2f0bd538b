/*
 * Holds the named statuses the server answers with and a table of 37 known codes. lookupStatus
 * scans the table for a code and copies its row. Each reason points to a string literal, so a
 * copied status keeps a valid reason for the whole run.
 */
#include "http/HTTPStatus.h"

const HTTPStatus HTTPStatus::OK{200, "OK"};
const HTTPStatus HTTPStatus::NO_CONTENT{204, "No Content"};
const HTTPStatus HTTPStatus::PARTIAL_CONTENT{206, "Partial Content"};
const HTTPStatus HTTPStatus::MOVED_PERMANENTLY{301, "Moved Permanently"};
const HTTPStatus HTTPStatus::MOVED_TEMPORARILY{302, "Moved Temporarily"};
const HTTPStatus HTTPStatus::NOT_MODIFIED{304, "Not Modified"};
const HTTPStatus HTTPStatus::BAD_REQUEST{400, "Bad Request"};
const HTTPStatus HTTPStatus::FORBIDDEN{403, "Forbidden"};
const HTTPStatus HTTPStatus::NOT_FOUND{404, "Not Found"};
const HTTPStatus HTTPStatus::REQUEST_TIMEOUT{408, "Request Timeout"};
const HTTPStatus HTTPStatus::REQUEST_ENTITY_TOO_LARGE{413, "Request Entity Too Large"};
const HTTPStatus HTTPStatus::REQUEST_URI_TOO_LONG{414, "Request-URI Too Long"};
const HTTPStatus HTTPStatus::RANGE_NOT_SATISFIABLE{416, "Requested Range Not Satisfiable"};
const HTTPStatus HTTPStatus::INTERNAL_SERVER_ERROR{500, "Internal Server Error"};
const HTTPStatus HTTPStatus::NOT_IMPLEMENTED{501, "Not Implemented"};
const HTTPStatus HTTPStatus::GATEWAY_TIMEOUT{504, "Gateway Timeout"};

namespace {
// Codes are unique, so the order of the linear scan never changes the result. The named constants
// above are separate objects with their own copy of each reason text.
const HTTPStatus statusTable[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Moved Temporarily"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Request Entity Too Large"},
    {414, "Request-URI Too Long"},
    {415, "Unsupported Media Type"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
};
}

void lookupStatus(unsigned code, HTTPStatus& out) {
    for (const HTTPStatus& row : statusTable)
        if (row.code == code) {
            out = row;
            return;
        }
    // An unknown code keeps its number: 418 yields {418, "Unknown status"}, while 404 matches its
    // row and yields "Not Found".
    out = HTTPStatus{code, "Unknown status"};
}
