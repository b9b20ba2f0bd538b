#include "shell/SettingsFile.h"

#include <cstdlib>

#include "core/ProgramFolders.h"
#include "core/YException.h"
#include "core/YInitFile.h"

// "cfg/init.txt" in the current directory for a program run from its own folder, as always.
YString settingsFilePath() { return ProgramFolders::ofThisProgram().namedConfigDirectory() + "/init.txt"; }

bool loadSettingsFile(ServerSettings& settings, const char* fileName) {
    bool read = false;
    try {
        YInitFile file;
        file.open(fileName ? fileName : settingsFilePath().c_str(), "=");
        settings.host = file.getValue("httpHost");
        settings.port = static_cast<uint32_t>(std::strtoul(file.getValue("httpPort").c_str(), nullptr, 10));
        settings.documentPath = file.getValue("docPath");
        settings.liveReload = file.getValue("liveReload") == "1";
        settings.reachableFromNetwork = file.getValue("reachableFromNetwork") == "1";
        read = true;
    } catch (const YFileNotFoundException&) {
    }
    if (settings.host.isEmpty()) settings.host = "localhost";
    if (settings.port == 0) settings.port = 80;
    if (settings.documentPath.isEmpty()) {
        const ProgramFolders& folders = ProgramFolders::ofThisProgram();
        // Installed, never the program's own folder or the bare data folder.
        settings.documentPath = folders.installed ? folders.dataDirectory + "/www" : YSystem::getCurrentDirectory().replace('\\', '/');
    }
    return read;
}

void saveSettingsFile(const ServerSettings& settings, const char* fileName) {
    YInitFile file;
    file.putValue("httpHost", settings.host);
    file.putValue("httpPort", settings.port);
    file.putValue("docPath", settings.documentPath);
    // A switch that is off is left out: the file of someone who never used one stays as it was.
    if (settings.liveReload) file.putValue("liveReload", 1u);
    if (settings.reachableFromNetwork) file.putValue("reachableFromNetwork", 1u);
    file.save(fileName ? fileName : settingsFilePath().c_str(), "=");
}

YString absoluteDocumentPath(const YString& path) {
    if (path.startsWith("/")) return path;
    return YSystem::getCurrentDirectory() + "/" + path;
}
