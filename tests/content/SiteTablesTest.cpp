/*
 * Checks how SiteTables::load reads vdir.txt, mime.txt and cgi.txt from one config directory into
 * three tables, and how it rewrites the document path it is given. Each test writes only the files
 * it needs into a temporary directory through the load helper. It then either lists a map in its
 * iteration order or looks up MIME types. The cases cover comment and blank lines, CR LF endings,
 * lines without a separator, duplicate keys, files that are missing, and a load that replaces what
 * an earlier load put in the table.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "content/SiteTables.h"
#include "support/TestSupport.h"

namespace {
using Entries = std::vector<std::pair<std::string, std::string>>;

// Copies the map's entries in iteration order, so the expected vectors check order as well as
// content.
Entries enumerate(PropertyMap& map) {
    Entries entries;
    for (const auto& entry : map) entries.emplace_back(entry.key.str(), entry.value.str());
    return entries;
}

struct LoadedTables {
    SiteTables tables;
    YString documentPath;
};

// Loads the tables from a cfg directory holding the given files ("" leaves a file out).
void load(LoadedTables& loaded, const std::string& vdir, const std::string& mime, const std::string& cgi,
          const char* documentPath = "/srv/www") {
    TempDirectory cfg;
    if (!vdir.empty()) cfg.write("vdir.txt", vdir);
    if (!mime.empty()) cfg.write("mime.txt", mime);
    if (!cgi.empty()) cfg.write("cgi.txt", cgi);
    loaded.documentPath = documentPath;
    loaded.tables.load(loaded.documentPath, cfg.path().c_str());
}
}

// Expected results: "Icons/" becomes "/icons/", and "\t/Docs " is trimmed and lower-cased. A '#'
// inside a line is not a comment, and a line without ';' is dropped. The second "/Icons/" line
// (with CR) replaces the value "C:\www\pics" yet stays in the first position.
TEST(SiteTables, VirtualDirectoriesAreLowerCasedWithSlashesAndKeepFirstPosition) {
    LoadedTables loaded;
    load(loaded,
         "# virtual directories\n"
         "   # note\n"
         "\n"
         "Icons/;C:\\www\\pics\n"
         "\t/Docs ; /srv/docs \t\n"
         "/a#b;/hash\n"
         "no separator here\n"
         "/Icons/;/data/pics\r\n",
         "", "");
    EXPECT_EQ(enumerate(loaded.tables.virtualDirectories),
              (Entries{{"/icons/", "/data/pics"}, {"/docs", "/srv/docs"}, {"/a#b", "/hash"}}));
}

// "txt" is defined twice, and the later "text/markdown" wins. "GIF" is stored as written, so
// looking up "gif" falls back to "text/plain". A line with only a type adds nothing, and "#x y" is
// a comment, so "x" and "y" are unknown.
TEST(SiteTables, MimeTypesSplitAtBlanksAndTabsAndLaterLinesWin) {
    LoadedTables loaded;
    load(loaded, "",
         "# comment\n"
         "  #x y\n"
         "\n"
         "text/html html htm\n"
         "image/png\t\tpng   \tPNG\n"
         "text/plain txt\n"
         "text/markdown txt md\n"
         "image/gif GIF\n"
         "application/only-a-type\n"
         "text/css css\r\n",
         "");
    const MimeTable& mime = loaded.tables.mimeTypes;
    struct Row {
        const char* extension;
        const char* type;
    };
    const Row rows[] = {
        {"html", "text/html"},  {"htm", "text/html"},      {"png", "image/png"}, {"txt", "text/markdown"},
        {"md", "text/markdown"}, {"gif", "text/plain"},    {"css", "text/css"},  {"x", "text/plain"},
        {"", "text/plain"},     {"y", "text/plain"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.extension);
        EXPECT_EQ(mime.getMimeType(row.extension), row.type);
    }
    // Stored as written: the upper-case entries exist but a lower-cased lookup never meets them.
    EXPECT_NE(mime.getTypes().find("GIF"), nullptr);
    // Eight keys: html, htm, png, PNG, txt, md, GIF, css.
    EXPECT_EQ(mime.getTypes().size(), 8u);
}

// load clears the table before reading. After the second file "html" is gone, and loading a
// missing file leaves the table with no entries.
TEST(SiteTables, MimeTableLoadEmptiesTheTableFirst) {
    TempDirectory cfg;
    MimeTable table(cfg.write("first.txt", "text/html html\n").c_str());
    EXPECT_EQ(table.getMimeType("html"), "text/html");
    table.load(cfg.write("second.txt", "text/css css\n").c_str());
    EXPECT_EQ(table.getMimeType("html"), "text/plain");
    EXPECT_EQ(table.getMimeType("css"), "text/css");
    table.load(cfg.file("missing.txt").c_str());
    EXPECT_EQ(table.getTypes().size(), 0u);
}

// Blank-separated keys before ';' share one handler, and blanks around ';' are trimmed. The second
// ".pl" line replaces "perl -w" at its first position. ".PY" and ".py" stay separate keys, and
// ".cgi" without ';' is dropped.
TEST(SiteTables, ScriptHandlersTakeEveryKeyOfTheListInFileOrder) {
    LoadedTables loaded;
    load(loaded, "", "",
         "# handlers\n"
         "   # note\n"
         "\n"
         ".php .php5;PHPBuildIn\n"
         ".pl;perl -w\n"
         ".PY   .py ; python3\n"
         ".cgi\n"
         "/cgi-bin/;sh\r\n"
         ".pl;perl\n");
    EXPECT_EQ(enumerate(loaded.tables.scriptHandlers), (Entries{{".php", "PHPBuildIn"},
                                                                {".php5", "PHPBuildIn"},
                                                                {".pl", "perl"},
                                                                {".PY", "python3"},
                                                                {".py", "python3"},
                                                                {"/cgi-bin/", "sh"}}));
}

// Each missing file only empties its own table. The document path "C:\www\site" comes back with
// forward slashes.
TEST(SiteTables, MissingFilesLeaveTheirTablesEmptyAndTheOthersLoad) {
    LoadedTables onlyMime;
    load(onlyMime, "", "text/html html\n", "", "C:\\www\\site");
    EXPECT_EQ(onlyMime.tables.virtualDirectories.size(), 0u);
    EXPECT_EQ(onlyMime.tables.scriptHandlers.size(), 0u);
    EXPECT_EQ(onlyMime.tables.mimeTypes.getMimeType("html"), "text/html");
    EXPECT_EQ(onlyMime.documentPath, "C:/www/site");

    LoadedTables none;
    load(none, "", "", "");
    EXPECT_EQ(none.tables.mimeTypes.getMimeType("html"), "text/plain");
    EXPECT_EQ(none.tables.virtualDirectories.size(), 0u);
    EXPECT_EQ(none.tables.scriptHandlers.size(), 0u);
}

TEST(SiteTables, ShippedTablesLoad) {
    SiteTables tables;
    YString documentPath = "/srv/www";
    // Reads the cfg directory from the source tree, whose location ZORVANE_SOURCE_DIR supplies at
    // build time.
    tables.load(documentPath, ZORVANE_SOURCE_DIR "/cfg");
    EXPECT_EQ(tables.mimeTypes.getMimeType("html"), "text/html");
    EXPECT_EQ(tables.mimeTypes.getMimeType("png"), "image/png");
    EXPECT_EQ(tables.scriptHandlers.get(".php"), PHP_HANDLER);
}
