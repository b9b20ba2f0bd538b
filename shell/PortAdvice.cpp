#include "shell/PortAdvice.h"

#include <cerrno>

#include "core/YPortUsage.h"

namespace {
constexpr uint32_t FIRST_USER_PORT = 1024;
// Where to look for a free port when a privileged one was refused.
constexpr uint32_t USUAL_USER_PORT = 8080;

YString whoHolds(uint32_t port) {
    YPortHolder holder = YPortUsage::findListener(static_cast<uint16_t>(port));
    if (holder.pid > 0) return YFormattedString("Port %u is in use by %s (PID %d).", port, holder.name.c_str(), holder.pid);
    return YFormattedString("Port %u is in use by another program.", port);
}
}

PortAdvice advisePort(const ServerSettings& settings, int systemError) {
    PortAdvice advice;
    uint32_t from = settings.port + 1;
    if (systemError == EADDRINUSE) {
        advice.text = whoHolds(settings.port);
    } else if (systemError == EACCES && settings.port < FIRST_USER_PORT) {
        advice.text = YFormattedString("Ports below %u need administrator rights.", FIRST_USER_PORT);
        from = USUAL_USER_PORT;
    } else {
        return advice;
    }
    // A server reachable from the network needs the port free on every address.
    advice.freePort = YPortUsage::nextFreePort(settings.reachableFromNetwork ? "::" : settings.host.c_str(), from);
    if (advice.freePort != 0) advice.text.append(YFormattedString(" Port %u is free.", advice.freePort).c_str());
    return advice;
}
