#pragma once
// The narrow interface through which the server reports start, stop and leveled log lines.
// Levels: -1 error, 0 server information, 1 status line, 2 per request, 3 protocol trace.

class YException;

class ServerEvents {
public:
    virtual void serverStarted() = 0;
    virtual void serverStopped() = 0;
    virtual void logMessage(const char* text, int level) = 0;

protected:
    ~ServerEvents() = default;
};

// Registers the sink (not owned; nullptr clears it, and returns once no thread is inside the
// old sink). Lines above `maxLevel` are not delivered,
// so callers can skip building them (see isLogged).
void setServerEvents(ServerEvents* sink, int maxLevel = 3);
// Whether a line at `level` would reach a sink.
bool isLogged(int level);
void logMessage(const char* text, int level);
void logException(const YException& e);
void notifyServerStarted();
void notifyServerStopped();
