// PHP applications as their authors ship them, on the real program with its shipped settings:
// pretty URLs through a front script, private folders closed by their access files.

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "e2e/ConsoleProgram.h"
#include "support/TestSupport.h"

namespace {
// What the front script saw, one "NAME=value" line each; "-" for a variable it did not get.
const char* const SHOW_REQUEST =
    "<?php foreach (['REQUEST_METHOD', 'REQUEST_URI', 'QUERY_STRING', 'SCRIPT_NAME', 'SCRIPT_FILENAME', 'PHP_SELF',\n"
    "'PATH_INFO', 'SERVER_NAME'] as $k) echo $k, '=', $_SERVER[$k] ?? '-', \"\\n\";\n"
    "echo 'BODY=', file_get_contents('php://input'), \"\\n\";";

// Every path under /blog/ that names neither a file (!-f) nor a folder (!-d) is sent to
// /blog/index.php. A request for index.php itself passes unchanged under the first rule. The rules
// sit inside an IfModule section, so the tests below pass only if the program applies what that
// section holds.
const char* const BLOG_RULES =
    "# BEGIN WordPress\n<IfModule mod_rewrite.c>\nRewriteEngine On\nRewriteBase /blog/\n"
    "RewriteRule ^index\\.php$ - [L]\nRewriteCond %{REQUEST_FILENAME} !-f\nRewriteCond %{REQUEST_FILENAME} !-d\n"
    "RewriteRule . /blog/index.php [L]\n</IfModule>\n# END WordPress\n";

// One request to the front script. `expected` holds only the first three lines the script prints.
// The loop adds the remaining lines, which are the same for every row apart from SERVER_NAME and
// BODY.
struct FrontCase {
    const char* name;
    const char* request;  // request line and fields, without the final empty line
    const char* body;
    const char* expected;  // the body of the answer
};
}  // namespace

TEST(Applications, AFrontScriptAnswersPathsThatNameNothing) {
    TempDirectory root;
    root.write("blog/index.php", SHOW_REQUEST);
    root.write("blog/.htaccess", BLOG_RULES);
    root.write("blog/style.css", "body{}");
    Program program(consoleArguments(root.path()));
    unsigned port = program.waitForPort();
    ASSERT_NE(port, 0u);
    // The absolute path that must come back as SCRIPT_FILENAME: the script that ran, not a file
    // named by the URL.
    std::string script = root.file("blog/index.php");
    const FrontCase rows[] = {
        {"a pretty path with a query", "GET /blog/2026/hello-world/?replytocom=5 HTTP/1.1\r\nHost: example.test:8080",
         "", "REQUEST_METHOD=GET\nREQUEST_URI=/blog/2026/hello-world/?replytocom=5\nQUERY_STRING=replytocom=5\n"},
        {"a path that is not ASCII", "GET /blog/%D0%BF%D1%80%D0%B8%D0%B2%D0%B5%D1%82-%D0%BC%D0%B8%D1%80/ HTTP/1.1\r\nHost: h",
         "", "REQUEST_METHOD=GET\nREQUEST_URI=/blog/%D0%BF%D1%80%D0%B8%D0%B2%D0%B5%D1%82-%D0%BC%D0%B8%D1%80/\nQUERY_STRING=\n"},
        {"a POST keeps method and body",
         "POST /blog/wp-json/posts HTTP/1.1\r\nHost: h\r\nContent-Type: application/json\r\nContent-Length: 11",
         "{\"a\":\"b c\"}", "REQUEST_METHOD=POST\nREQUEST_URI=/blog/wp-json/posts\nQUERY_STRING=\n"},
        {"a missing stylesheet", "GET /blog/theme/gone.css HTTP/1.1\r\nHost: h", "",
         "REQUEST_METHOD=GET\nREQUEST_URI=/blog/theme/gone.css\nQUERY_STRING=\n"},
    };
    for (const FrontCase& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row's request lacks its closing empty line, so it is added here before the body. In
        // the POST row, Content-Length 11 is the length of the JSON body.
        std::string answer = httpExchange(port, std::string(row.request) + "\r\n\r\n" + row.body);
        EXPECT_EQ(statusLineOf(answer), "HTTP/1.1 200 OK");
        // SERVER_NAME is expected without the port: "Host: example.test:8080" gives
        // "example.test", and every other row sends "Host: h".
        std::string host = std::string(row.request).find("example.test") != std::string::npos ? "example.test" : "h";
        // SCRIPT_NAME and PHP_SELF name the front script and PATH_INFO stays empty, while
        // REQUEST_URI (checked in `expected`) keeps the path the client sent. The rewrite is
        // therefore internal, with no redirect.
        EXPECT_EQ(responseBody(answer), std::string(row.expected) + "SCRIPT_NAME=/blog/index.php\nSCRIPT_FILENAME=" +
                                            script + "\nPHP_SELF=/blog/index.php\nPATH_INFO=\nSERVER_NAME=" + host +
                                            "\nBODY=" + row.body + "\n");
    }
    // What exists is served as it is; other folders keep their 404.
    EXPECT_EQ(responseBody(httpExchange(port, "GET /blog/style.css HTTP/1.1\r\n\r\n")), "body{}");
    // /elsewhere has no access file of its own, so the rules in /blog do not reach it.
    EXPECT_EQ(statusLineOf(httpExchange(port, "GET /elsewhere/page HTTP/1.1\r\n\r\n")), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(program.stop(SIGTERM), 0) << program.errors();
}

// A wiki keeps its pages and settings in folders its access files close.
TEST(Applications, FoldersClosedByTheirAccessFilesStayPrivate) {
    TempDirectory root;
    root.write("wiki/doku.php", "<?php echo 'wiki';");
    root.write("wiki/.htaccess", "<Files ~ \"^([\\._]ht|README$|VERSION$|COPYING$)\">\n  Require all denied\n</Files>\n");
    root.write("wiki/VERSION", "2024");
    // Both IfModule branches deny, so everything below data/ is expected to answer 403 whichever
    // branch the program takes.
    root.write("wiki/data/.htaccess",
               "<IfModule mod_authz_core.c>\n    Require all denied\n</IfModule>\n"
               "<IfModule !mod_authz_core.c>\n    Order allow,deny\n    Deny from all\n</IfModule>\n");
    root.write("wiki/data/pages/start.txt", "secret page source");
    root.write("wiki/conf/.htaccess", "order allow,deny\ndeny from all\n");
    root.write("wiki/conf/local.php", "<?php $conf['password'] = 'x';");
    // The name "database" starts with "data". A 200 here shows that closing data/ does not close a
    // sibling that only shares the prefix.
    root.write("wiki/database/a.txt", "a sibling");
    Program program(consoleArguments(root.path()));
    unsigned port = program.waitForPort();
    ASSERT_NE(port, 0u);
    // "/wiki/data" without a slash answers 403 rather than a redirect. "/wiki/DATA" answers 404
    // because names are compared with case, so it matches neither the closed folder nor any file.
    const struct {
        const char* target;
        const char* status;
    } rows[] = {
        {"/wiki/data/pages/start.txt", "HTTP/1.1 403 Forbidden"},
        {"/wiki/data/pages/", "HTTP/1.1 403 Forbidden"},
        {"/wiki/data", "HTTP/1.1 403 Forbidden"},
        {"/wiki/DATA/pages/start.txt", "HTTP/1.1 404 Not Found"},
        {"/wiki/conf/local.php", "HTTP/1.1 403 Forbidden"},
        {"/wiki/data/.htaccess", "HTTP/1.1 403 Forbidden"},
        {"/wiki/.htaccess", "HTTP/1.1 403 Forbidden"},
        {"/wiki/database/a.txt", "HTTP/1.1 200 OK"},
        {"/wiki/VERSION", "HTTP/1.1 200 OK"},
        {"/wiki/doku.php", "HTTP/1.1 200 OK"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.target);
        std::string answer = httpExchange(port, std::string("GET ") + row.target + " HTTP/1.1\r\n\r\n");
        EXPECT_EQ(statusLineOf(answer), row.status);
        // Whatever the status, no answer may carry the text of the closed files: "secret" comes
        // from start.txt and "password" from local.php.
        EXPECT_EQ(answer.find("secret"), std::string::npos);
        EXPECT_EQ(answer.find("password"), std::string::npos);
    }
    EXPECT_EQ(program.stop(SIGTERM), 0) << program.errors();
}
