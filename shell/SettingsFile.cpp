#include "shell/SettingsFile.h"

#include <cstdlib>

#include "core/YException.h"
#include "core/YInitFile.h"

bool loadSettingsFile(ServerSettings& settings, const char* fileName) {
    bool read = false;
    try {
        YInitFile file;
        file.open(fileName, "=");
        settings.host = file.getValue("httpHost");
        settings.port = static_cast<uint32_t>(std::strtoul(file.getValue("httpPort").c_str(), nullptr, 10));
        settings.documentPath = file.getValue("docPath");
        read = true;
    } catch (const YFileNotFoundException&) {
    }
    if (settings.host.isEmpty()) settings.host = "localhost";
    if (settings.port == 0) settings.port = 80;
    if (settings.documentPath.isEmpty()) settings.documentPath = YSystem::getCurrentDirectory().replace('\\', '/');
    return read;
}

void saveSettingsFile(const ServerSettings& settings, const char* fileName) {
    YInitFile file;
    file.putValue("httpHost", settings.host);
    file.putValue("httpPort", settings.port);
    file.putValue("docPath", settings.documentPath);
    file.save(fileName, "=");
}

YString absoluteDocumentPath(const YString& path) {
    if (path.startsWith("/")) return path;
    return YSystem::getCurrentDirectory() + "/" + path;
}
