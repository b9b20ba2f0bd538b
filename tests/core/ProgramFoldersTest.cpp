// Where the program's files live: beside a program run from its own folder, in the user's XDG
// folders for one installed as a package lays it out.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "core/ProgramFolders.h"
#include "core/YException.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {
// An environment of exactly these variables.
ProgramFolders::Environment environmentOf(const std::map<std::string, std::string>& variables) {
    // The lambda holds its own copy of the map, so the c_str pointers it hands out stay valid as
    // long as the Environment does; an unset name gives nullptr, as getenv does.
    return [variables](const char* name) -> const char* {
        auto found = variables.find(name);
        return found == variables.end() ? nullptr : found->second.c_str();
    };
}
}

// One layout to try: the program file and an optional share folder are made below a fresh
// temporary root, and installed is the answer locate must give.
struct LocateCase {
    const char* name;
    const char* program;       // below the temporary root
    const char* shareFolder;   // made below the root ("" for none)
    bool installed;
};
const LocateCase locateCases[] = {
    {"a build folder", "build/zorvane", "", false},
    {"bin without a share folder", "usr/bin/zorvane", "", false},
    {"bin with its share folder", "usr/bin/zorvane", "usr/share/zorvane", true},
    {"share folder but no bin", "opt/zorvane/zorvane", "opt/share/zorvane", false},
    {"bin under another prefix", "opt/z/bin/zorvane", "opt/z/share/zorvane", true},
};

TEST(ProgramFolders, InstalledMeansBinBesideShareZorvane) {
    for (const LocateCase& row : locateCases) {
        SCOPED_TRACE(row.name);
        TempDirectory root;
        root.write(row.program, "ELF");
        if (*row.shareFolder) root.makeDirectory(row.shareFolder);
        // HOME is set in every row so that an installed layout has a home to put its config under.
        ProgramFolders folders = ProgramFolders::locate(root.file(row.program), environmentOf({{"HOME", "/home/u"}}));
        EXPECT_EQ(folders.installed, row.installed);
        std::string directory = fs::path(root.file(row.program)).parent_path().string();
        // Run from its own folder, everything sits beside the program file and
        // namedConfigDirectory stays the relative name cfg.
        if (!row.installed) {
            EXPECT_EQ(folders.configDirectory, directory + "/cfg");
            EXPECT_EQ(folders.logDirectory, directory);
            EXPECT_EQ(folders.temporaryDirectory, directory + "/tmp");
            EXPECT_EQ(folders.dataDirectory, directory);
            EXPECT_EQ(folders.moduleDirectory, directory);
            EXPECT_EQ(folders.namedConfigDirectory(), "cfg");
        } else {
            // Installed, the prefix is the folder above bin, for example root/opt/z for
            // opt/z/bin/zorvane, and the config moves below $HOME/.config, where
            // namedConfigDirectory gives the absolute path.
            std::string prefix = fs::path(directory).parent_path().string();
            EXPECT_EQ(folders.shareDirectory, prefix + "/share/zorvane");
            EXPECT_EQ(folders.moduleDirectory, prefix + "/lib/zorvane");
            EXPECT_EQ(folders.configDirectory, "/home/u/.config/zorvane");
            EXPECT_EQ(folders.namedConfigDirectory(), "/home/u/.config/zorvane");
        }
    }
}

TEST(ProgramFolders, InstalledFollowsTheXdgVariablesWhenAbsolute) {
    TempDirectory root;
    root.write("usr/bin/zorvane", "ELF");
    root.makeDirectory("usr/share/zorvane");
    // Each absolute XDG variable is used as a base with zorvane appended; the error log and the
    // session folder are then derived inside the state and cache folders.
    ProgramFolders set = ProgramFolders::locate(root.file("usr/bin/zorvane"),
                                                environmentOf({{"HOME", "/home/u"},
                                                               {"XDG_CONFIG_HOME", "/x/config"},
                                                               {"XDG_STATE_HOME", "/x/state"},
                                                               {"XDG_CACHE_HOME", "/x/cache"},
                                                               {"XDG_DATA_HOME", "/x/data"}}));
    EXPECT_EQ(set.configDirectory, "/x/config/zorvane");
    EXPECT_EQ(set.logDirectory, "/x/state/zorvane");
    EXPECT_EQ(set.errorLogPath(), "/x/state/zorvane/error.log");
    EXPECT_EQ(set.temporaryDirectory, "/x/cache/zorvane");
    EXPECT_EQ(set.sessionDirectory(), "/x/cache/zorvane/sessions");
    EXPECT_EQ(set.dataDirectory, "/x/data/zorvane");
    // Empty or relative values do not count: the defaults of the base directory rules apply.
    for (const char* value : {"", "relative/dir"}) {
        SCOPED_TRACE(value);
        ProgramFolders fallback = ProgramFolders::locate(
            root.file("usr/bin/zorvane"), environmentOf({{"HOME", "/home/u"},
                                                         {"XDG_CONFIG_HOME", value},
                                                         {"XDG_STATE_HOME", value},
                                                         {"XDG_CACHE_HOME", value},
                                                         {"XDG_DATA_HOME", value}}));
        // With HOME=/home/u the fallbacks are .config, .local/state, .cache and .local/share below
        // it.
        EXPECT_EQ(fallback.configDirectory, "/home/u/.config/zorvane");
        EXPECT_EQ(fallback.logDirectory, "/home/u/.local/state/zorvane");
        EXPECT_EQ(fallback.temporaryDirectory, "/home/u/.cache/zorvane");
        EXPECT_EQ(fallback.dataDirectory, "/home/u/.local/share/zorvane");
    }
}

// First start copies what was shipped; later starts add what a newer version ships and keep
// every file the user has, edited or not.
TEST(ProgramFolders, PrepareCopiesShippedFilesWithoutOverwritingTheUsers) {
    TempDirectory root, home;
    root.write("usr/bin/zorvane", "ELF");
    root.write("usr/share/zorvane/cfg/init.txt", "docPath=www\n");
    root.write("usr/share/zorvane/cfg/mime.txt", "text/html html\n");
    root.write("usr/share/zorvane/www/index.html", "sample");
    // Only HOME is given, and it points at a second temporary folder, so every XDG default lands
    // inside home.
    ProgramFolders folders = ProgramFolders::locate(root.file("usr/bin/zorvane"), environmentOf({{"HOME", home.path()}}));
    // The first prepare copies the cfg files to the config folder and www to the data folder, and
    // it makes the state and cache/sessions folders even though nothing ships into them.
    folders.prepare();
    EXPECT_EQ(readFile(home.file(".config/zorvane/init.txt")), "docPath=www\n");
    EXPECT_EQ(readFile(home.file(".local/share/zorvane/www/index.html")), "sample");
    EXPECT_TRUE(fs::is_directory(home.file(".local/state/zorvane")));
    EXPECT_TRUE(fs::is_directory(home.file(".cache/zorvane/sessions")));

    // Between the two calls the user edits mime.txt and the site's index.html and deletes
    // init.txt, while the package gains front.txt and www/new.html.
    home.write(".config/zorvane/mime.txt", "text/plain txt\n");
    home.write(".local/share/zorvane/www/index.html", "mine");
    fs::remove(home.file(".config/zorvane/init.txt"));
    root.write("usr/share/zorvane/cfg/front.txt", "# new\n");
    root.write("usr/share/zorvane/www/new.html", "new");
    // The second prepare copies only the cfg files missing from the config folder, so the deleted
    // init.txt comes back and front.txt arrives, while edited files stay as they are.
    folders.prepare();
    EXPECT_EQ(readFile(home.file(".config/zorvane/mime.txt")), "text/plain txt\n");
    EXPECT_EQ(readFile(home.file(".config/zorvane/init.txt")), "docPath=www\n");
    EXPECT_EQ(readFile(home.file(".config/zorvane/front.txt")), "# new\n");
    EXPECT_EQ(readFile(home.file(".local/share/zorvane/www/index.html")), "mine");
    // The site is the user's once copied: nothing is added to it.
    EXPECT_FALSE(fs::exists(home.file(".local/share/zorvane/www/new.html")));
}

TEST(ProgramFolders, PrepareReportsAFolderItCannotMake) {
    TempDirectory root, home;
    root.write("usr/bin/zorvane", "ELF");
    root.makeDirectory("usr/share/zorvane/cfg");
    // A plain file named .config stands where the config folder's parent must be, so making
    // .config/zorvane fails and prepare must throw YException.
    home.write(".config", "a file where the folder should be");
    ProgramFolders folders = ProgramFolders::locate(root.file("usr/bin/zorvane"), environmentOf({{"HOME", home.path()}}));
    EXPECT_THROW(folders.prepare(), YException);
}

// Run from its own folder, nothing is made or copied: the build has laid it out.
TEST(ProgramFolders, PrepareLeavesAProgramRunFromItsOwnFolderAlone) {
    TempDirectory root;
    root.write("build/zorvane", "ELF");
    // An empty environment, without even HOME, is enough for a program run from its own folder.
    ProgramFolders folders = ProgramFolders::locate(root.file("build/zorvane"), environmentOf({}));
    folders.prepare();
    EXPECT_FALSE(fs::exists(root.file("build/cfg")));
    EXPECT_FALSE(fs::exists(root.file("build/tmp")));
}
