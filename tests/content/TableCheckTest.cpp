/*
 * Tests the configuration-table checker: checkTables reads the table files of one folder and
 * returns a warning for each line it would skip or cannot use, and toString turns each warning
 * into path, line number and message. One test writes broken tables into a temporary folder and
 * compares the full list in order. The other expects no warnings at all for the tables in the
 * source tree's cfg folder.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/TableCheck.h"
#include "support/TestSupport.h"

// Each kind of line the server skips or cannot use, named with its file and line; good lines,
// comments and empty lines give nothing.
TEST(TableCheck, ListsEveryUnusableLineWithItsPlace) {
    TempDirectory cfg;
    cfg.makeDirectory("pictures");
    cfg.write("vdir.txt", "# folders\n/pictures/;" + cfg.file("pictures") + "\n/docs " + cfg.file("pictures") +
                              "\n\n/gone/;" + cfg.file("gone") + "\n");
    cfg.write("mime.txt", "text/html html htm\nimage/gif\n  # comment\n");
    cfg.write("cgi.txt", ".php;PHPBuildIn\n.sh;sh\n.pl;zorvane-no-such-interpreter -w\n.py python3\n ;sh\n.x;\n");
    cfg.write("front.txt", "/blog/;/blog/index.php\n/shop/ /shop/index.php\n/up/;/../index.php\n");
    std::vector<std::string> got;
    for (const TableWarning& warning : checkTables(cfg.path().c_str())) got.push_back(warning.toString().str());
    const std::string base = cfg.path() + "/";
    std::vector<std::string> expected = {
        base + "vdir.txt:3: no ';' between the name and the folder: line skipped",
        base + "vdir.txt:5: folder not found: " + cfg.file("gone"),
        base + "mime.txt:2: MIME type without extensions: image/gif",
        base + "cgi.txt:3: interpreter not found in PATH: zorvane-no-such-interpreter",
        base + "cgi.txt:4: no ';' between the keys and the handler: line skipped",
        base + "cgi.txt:5: no script keys before ';'",
        base + "cgi.txt:6: no handler after ';'",
        base + "front.txt:2: no ';' between the prefix and the front script: line skipped",
        base + "front.txt:3: the front script must be a path from the site's root, such as /blog/index.php: "
               "/../index.php: line skipped",
    };
    EXPECT_EQ(got, expected);
}

TEST(TableCheck, TheShippedTablesAreUsable) {
    std::vector<std::string> got;
    for (const TableWarning& warning : checkTables(ZORVANE_SOURCE_DIR "/cfg")) got.push_back(warning.toString().str());
    EXPECT_EQ(got, std::vector<std::string>{});
}
