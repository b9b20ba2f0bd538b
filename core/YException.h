#pragma once
// Failures of the support layer and the server: a message and a code (-1 for the system's own).

#include <exception>

#include "core/YString.h"

class YException : public std::exception {
public:
    YException(YString message, int code = -1) : message(std::move(message)), code(code) {}
    const char* what() const noexcept override { return message.c_str(); }
    const YString& toString() const { return message; }
    int getCode() const { return code; }

private:
    YString message;
    int code;
};

// Socket failures; code -5 is the receive timeout.
class YSocketException : public YException {
public:
    static constexpr int RECEIVE_TIMEOUT = -5;
    using YException::YException;
};

// A listening socket that could not be bound; keeps the system's reason (EADDRINUSE, EACCES …)
// so that the user can be told what to do.
class YBindException : public YException {
public:
    YBindException(YString message, int systemError) : YException(std::move(message)), systemError(systemError) {}
    int getSystemError() const { return systemError; }

private:
    int systemError;
};

class YFileNotFoundException : public YException {
public:
    using YException::YException;
};

class YEOFException : public YException {
public:
    using YException::YException;
};

// Builds the message "<what>: <strerror(errno)>" at the boundary where a POSIX call failed.
YString systemErrorText(const char* what, int error);
