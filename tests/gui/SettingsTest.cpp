// cfg/init.txt with its gaps filled, and the autostart entry under a private config directory.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "core/YException.h"
#include "core/YSystem.h"
#include "shell/AutostartEntry.h"
#include "shell/SettingsFile.h"
#include "support/TestSupport.h"

namespace {
// Sets an environment variable for one scope and puts the old value back.
class ScopedEnvironment {
public:
    // The old value is copied into a std::string because the pointer getenv returns may be
    // overwritten by a later setenv. A null value unsets the variable rather than setting it to an
    // empty string, which lets callers test "unset" and "" as separate cases.
    ScopedEnvironment(const char* name, const char* value) : name(name) {
        if (const char* old = std::getenv(name)) previous = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Puts back whatever was there at construction, or unsets the variable if it had no value
    // then. Scopes that nest therefore undo in reverse order, and an inner scope for the same
    // variable restores the outer scope's value.
    ~ScopedEnvironment() {
        if (previous)
            setenv(name, previous->c_str(), 1);
        else
            unsetenv(name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the string literals used here
    // do.
    const char* name;
    std::optional<std::string> previous;
};

// One row of the load table: the text written to init.txt and the host, port and document path
// expected once the loader has filled the gaps.
struct LoadCase {
    const char* name;
    const char* file;
    const char* host;
    uint32_t port;
    const char* documentPath;  // nullptr: the current directory
};
// The rows show the defaults: a port that is letters, zero or empty becomes 80, and an empty or
// absent host becomes "localhost".
const LoadCase loadCases[] = {
    {"only a port", "httpPort=8081\n", "localhost", 8081, nullptr},
    {"all three", "httpHost=127.0.0.1\nhttpPort=9000\ndocPath=www\n", "127.0.0.1", 9000, "www"},
    {"letters as port", "httpHost=h\nhttpPort=abc\ndocPath=/srv\n", "h", 80, "/srv"},
    {"zero as port", "httpPort=0\n", "localhost", 80, nullptr},
    {"empty values", "httpHost=\nhttpPort=\ndocPath=\n", "localhost", 80, nullptr},
};
}

// Every row rewrites the same init.txt. The host starts as "stale", so a row without httpHost
// proves the loader puts "localhost" there instead of keeping the earlier value.
TEST(SettingsFile, LoadsAndFillsTheGaps) {
    TempDirectory directory;
    for (const LoadCase& row : loadCases) {
        SCOPED_TRACE(row.name);
        std::string path = directory.write("init.txt", row.file);
        ServerSettings settings;
        settings.host = "stale";
        // True whenever the file could be read, whatever it holds; even the all-empty row returns
        // true.
        EXPECT_TRUE(loadSettingsFile(settings, path.c_str()));
        EXPECT_EQ(settings.host, row.host);
        EXPECT_EQ(settings.port, row.port);
        EXPECT_EQ(settings.documentPath, row.documentPath ? YString(row.documentPath) : YSystem::getCurrentDirectory());
        // No row mentions an admin address, so it always comes out as the default.
        EXPECT_EQ(settings.adminAddress, DEFAULT_ADMIN_ADDRESS);
    }
}

// Unlike a file that exists, a missing one returns false and leaves the host as it was. The zero
// port and empty path are still replaced by 80 and the current directory, so the gaps are filled
// even when nothing was read.
TEST(SettingsFile, MissingFileKeepsWhatWasThereAndFillsTheRest) {
    TempDirectory directory;
    ServerSettings settings;
    settings.host = "kept";
    settings.port = 0;
    settings.documentPath = "";
    EXPECT_FALSE(loadSettingsFile(settings, directory.file("absent.txt").c_str()));
    EXPECT_EQ(settings.host, "kept");
    EXPECT_EQ(settings.port, 80u);
    EXPECT_EQ(settings.documentPath, YSystem::getCurrentDirectory());
}

// The comment, the unknown key foo, the old httpPort value and the line without '=' all disappear.
// Saving rewrites the file from the settings rather than merging into it.
TEST(SettingsFile, SaveWritesExactlyTheThreeKeys) {
    TempDirectory directory;
    std::string path = directory.write("init.txt", "# mine\nfoo=bar\nhttpPort=1\nlonely line\n");
    ServerSettings settings;
    settings.host = "";
    settings.port = 8080;
    settings.documentPath = "C:\\web";
    saveSettingsFile(settings, path.c_str());
    EXPECT_EQ(readFile(path), "httpHost=\nhttpPort=8080\ndocPath=C:\\web\n");

    // The empty host comes back as its default; the path keeps the separators it was saved with.
    ServerSettings loaded;
    // An empty host was written as "httpHost=" and reads back as "localhost", so an empty host
    // does not survive a save and load.
    loadSettingsFile(loaded, path.c_str());
    EXPECT_EQ(loaded.host, "localhost");
    EXPECT_EQ(loaded.documentPath, "C:\\web");
}

// Switches that are on are written as "=1" lines after the three keys. The earlier test, with both
// switches off, wrote no such lines.
TEST(SettingsFile, SwitchesThatAreOnAreSavedAndReadBack) {
    TempDirectory directory;
    std::string path = directory.file("init.txt");
    ServerSettings settings;
    settings.port = 8080;
    settings.documentPath = "www";
    settings.liveReload = true;
    settings.reachableFromNetwork = true;
    saveSettingsFile(settings, path.c_str());
    EXPECT_EQ(readFile(path), "httpHost=localhost\nhttpPort=8080\ndocPath=www\nliveReload=1\nreachableFromNetwork=1\n");
    ServerSettings loaded;
    loadSettingsFile(loaded, path.c_str());
    EXPECT_TRUE(loaded.liveReload);
    EXPECT_TRUE(loaded.reachableFromNetwork);

    // Anything but 1 is off, as is a file written before the switches existed.
    directory.write("init.txt", "httpPort=8080\nliveReload=yes\n");
    // This reloads into the same object whose switches were true. Both come back false, so the
    // loader clears an absent or non-1 switch rather than keeping the earlier value.
    loadSettingsFile(loaded, path.c_str());
    EXPECT_FALSE(loaded.liveReload);
    EXPECT_FALSE(loaded.reachableFromNetwork);
}

// With XDG_CONFIG_HOME pointing at the temporary directory, the entry lives at
// autostart/zorvane.desktop below it. Removing an entry that does not exist must not throw.
TEST(AutostartEntry, IsWrittenAndRemovedUnderTheConfigDirectory) {
    TempDirectory directory;
    ScopedEnvironment config("XDG_CONFIG_HOME", directory.path().c_str());
    std::string expected = directory.file("autostart/zorvane.desktop");
    EXPECT_EQ(AutostartEntry::filePath(), expected.c_str());
    EXPECT_FALSE(AutostartEntry::exists());
    EXPECT_NO_THROW(AutostartEntry::remove());

    // A program path holding a space is written double-quoted on the Exec line, followed by
    // -autostart. The file must begin with the [Desktop Entry] group and then Type=Application.
    AutostartEntry::write("/opt/my apps/zorvane");
    EXPECT_TRUE(AutostartEntry::exists());
    std::string text = readFile(expected);
    EXPECT_NE(text.find("\nExec=\"/opt/my apps/zorvane\" -autostart\n"), std::string::npos) << text;
    EXPECT_EQ(text.rfind("[Desktop Entry]\nType=Application\n", 0), 0u) << text;

    // The second write goes to the same path, so one remove is enough to leave no entry. A further
    // remove still does not throw.
    AutostartEntry::write("/opt/my apps/zorvane");
    AutostartEntry::remove();
    EXPECT_FALSE(AutostartEntry::exists());
    EXPECT_NO_THROW(AutostartEntry::remove());
}

// An unset, empty or relative XDG_CONFIG_HOME is ignored each time, and the entry goes under
// HOME/.config instead.
TEST(AutostartEntry, FallsBackToTheHomeConfigDirectory) {
    TempDirectory directory;
    ScopedEnvironment home("HOME", directory.path().c_str());
    for (const char* configHome : {static_cast<const char*>(nullptr), "", "relative/config"}) {
        SCOPED_TRACE(configHome ? configHome : "unset");
        ScopedEnvironment config("XDG_CONFIG_HOME", configHome);
        EXPECT_EQ(AutostartEntry::filePath(), directory.file(".config/autostart/zorvane.desktop").c_str());
    }
}

struct ExecCase {
    const char* name;
    const char* programPath;
    const char* execLine;
};
// After C++ unescaping, the quote and dollar row expects Exec="/a\\"b\\$c/zorvane" -autostart,
// with two backslashes before each of " and $. One backslash in the path becomes four, and a
// percent sign is doubled.
const ExecCase execCases[] = {
    {"plain", "/usr/bin/zorvane", "Exec=\"/usr/bin/zorvane\" -autostart"},
    {"quote and dollar", "/a\"b$c/zorvane", "Exec=\"/a\\\\\"b\\\\$c/zorvane\" -autostart"},
    {"backslash", "/a\\b/zorvane", "Exec=\"/a\\\\\\\\b/zorvane\" -autostart"},
    {"percent", "/100%/zorvane", "Exec=\"/100%%/zorvane\" -autostart"},
};

// desktopEntry only builds the text, touching no file. The Exec line is searched between line
// feeds, so it must stand as a whole line.
TEST(AutostartEntry, QuotesTheProgramPathForTheExecKey) {
    for (const ExecCase& row : execCases) {
        SCOPED_TRACE(row.name);
        std::string entry = AutostartEntry::desktopEntry(row.programPath).str();
        EXPECT_NE(entry.find(std::string("\n") + row.execLine + "\n"), std::string::npos) << entry;
    }
}

// Putting a non-empty directory at the entry's path makes removal fail, and remove must report
// that with a YException instead of returning quietly.
TEST(AutostartEntry, ReportsARemovalThatFails) {
    TempDirectory directory;
    ScopedEnvironment config("XDG_CONFIG_HOME", directory.path().c_str());
    // A non-empty directory where the file should be cannot be removed.
    directory.write("autostart/zorvane.desktop/inside", "x");
    EXPECT_THROW(AutostartEntry::remove(), YException);
}
