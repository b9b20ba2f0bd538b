#include "shell/AutostartEntry.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/YException.h"
#include "core/YFile.h"
#include "core/YSystem.h"

namespace {
// Only an absolute XDG_CONFIG_HOME counts; anything else falls back to ~/.config.
YString configDirectory() {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    if (configHome && configHome[0] == '/') return configHome;
    const char* home = std::getenv("HOME");
    return YString(home ? home : "") + "/.config";
}

// Inside double quotes of an Exec value '"', '`', '$' and '\' take a backslash, '%' is doubled,
// and the desktop file's own string escaping doubles every backslash once more.
YString quoteExecArgument(const YString& argument) {
    YString quoted = "\"";
    for (size_t i = 0; i < argument.length(); ++i) {
        char c = argument[i];
        if (c == '"' || c == '`' || c == '$') quoted += "\\\\";
        if (c == '\\') quoted += "\\\\\\";
        if (c == '%') quoted += '%';
        quoted += c;
    }
    return quoted + "\"";
}
}

YString AutostartEntry::filePath() { return configDirectory() + "/autostart/zorvane.desktop"; }

bool AutostartEntry::exists() { return YSystem::existsFile(filePath().c_str()); }

YString AutostartEntry::desktopEntry(const YString& programPath) {
    YString entry = "[Desktop Entry]\nType=Application\nName=Zorvane\n"
                    "Comment=Personal web server\n";
    entry += "Exec=" + quoteExecArgument(programPath) + " -autostart\n";
    // The icon beside a program run from its own folder; the icon theme's name for an installed one.
    YString besideProgram = YSystem::extractPath(programPath) + "zorvane.png";
    entry += "Icon=" + (YSystem::existsFile(besideProgram.c_str()) ? besideProgram : YString("zorvane")) + "\n";
    entry += "Terminal=false\nX-GNOME-Autostart-enabled=true\n";
    return entry;
}

void AutostartEntry::write(const YString& programPath) {
    YString path = filePath();
    std::error_code error;
    std::filesystem::create_directories(YSystem::extractPath(path).str(), error);
    if (error) throw YException(YString("Cannot create the autostart directory: ") + error.message().c_str());
    YFile file;
    file.create(path.c_str(), false);
    YString text = desktopEntry(programPath);
    text.str().pop_back();  // writeln ends the last line
    file.writeln(text);
    file.close();
}

void AutostartEntry::remove() {
    YString path = filePath();
    if (std::remove(path.c_str()) != 0 && errno != ENOENT)
        throw YException(systemErrorText("Cannot remove the autostart entry", errno));
}
