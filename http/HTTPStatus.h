#pragma once
// A status code with its constant reason text, and the fixed status table.

#include <cstdint>

struct HTTPStatus {
    uint32_t code;
    const char* reason;

    static const HTTPStatus OK;
    static const HTTPStatus NO_CONTENT;
    static const HTTPStatus PARTIAL_CONTENT;
    static const HTTPStatus MOVED_PERMANENTLY;
    static const HTTPStatus MOVED_TEMPORARILY;
    static const HTTPStatus NOT_MODIFIED;
    static const HTTPStatus BAD_REQUEST;
    static const HTTPStatus FORBIDDEN;
    static const HTTPStatus NOT_FOUND;
    static const HTTPStatus REQUEST_TIMEOUT;
    static const HTTPStatus REQUEST_ENTITY_TOO_LARGE;
    static const HTTPStatus REQUEST_URI_TOO_LONG;
    static const HTTPStatus RANGE_NOT_SATISFIABLE;
    static const HTTPStatus INTERNAL_SERVER_ERROR;
    static const HTTPStatus NOT_IMPLEMENTED;
    static const HTTPStatus GATEWAY_TIMEOUT;
};

// The table's row for `code`; a code outside the table keeps its number with "Unknown status".
void lookupStatus(unsigned code, HTTPStatus& out);
