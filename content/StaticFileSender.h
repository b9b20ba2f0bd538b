#pragma once
// HTTP dates for the static file sender (HTTPResponse::sendFile lives in StaticFileSender.cpp).

#include <ctime>

#include "core/YString.h"

// The fixed-length RFC 1123 form in GMT with English names, e.g. "Sat, 01 Jan 2000 00:00:00 GMT".
YString formatHttpDate(time_t when);
