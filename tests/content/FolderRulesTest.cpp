// What applications' access files say, as they ship them: one row per file.

#include <gtest/gtest.h>

#include "content/FolderRules.h"

namespace {
// One access file's text with the two results expected from it.
struct RulesCase {
    const char* name;
    const char* text;
    // True only where the whole folder is denied to everyone; a denial narrowed to some files, or
    // lifted for one address or one file, expects false.
    bool closed;
    // Relative targets resolve against the folder URL or a RewriteBase: "index.php" under "/app/"
    // gives "/app/index.php", and under RewriteBase /blog/ gives "/blog/index.php".
    const char* frontScriptUrl;  // for a folder served at "/app/"; "" for none
};

// A front script needs the rewrite engine on and a rule sending every request that is not an
// existing file to one script. Rows expecting "" show what fails: the engine never switched on, a
// redirect flag, a pattern for some paths only, a target climbing with "..", an extra cookie
// condition, or conditions attached to a different rule.
const RulesCase rulesCases[] = {
    {"a wiki's data folder, both server generations",
     "## no access to the data directory\n"
     "<IfModule mod_authz_core.c>\n    Require all denied\n</IfModule>\n"
     "<IfModule !mod_authz_core.c>\n    Order allow,deny\n    Deny from all\n</IfModule>\n",
     true, ""},
    {"the older form alone", "order allow,deny\ndeny from all\n", true, ""},
    {"denied for some files only",
     "<Files ~ \"^([\\._]ht|README$|VERSION$|COPYING$)\">\n  Require all denied\n</Files>\n"
     "#RewriteEngine on\n#RewriteRule ^_media/(.*) lib/exe/fetch.php?media=$1 [QSA,L]\n",
     false, ""},
    {"denied but for one address", "Order Deny,Allow\nDeny from all\nAllow from 127.0.0.1\n", false, ""},
    {"denied but for one file", "Require all denied\n<Files \"ok.php\">\nRequire all granted\n</Files>\n", false, ""},
    {"a blog's rules",
     "# BEGIN WordPress\n<IfModule mod_rewrite.c>\nRewriteEngine On\nRewriteBase /app/\n"
     "RewriteRule ^index\\.php$ - [L]\nRewriteCond %{REQUEST_FILENAME} !-f\nRewriteCond %{REQUEST_FILENAME} !-d\n"
     "RewriteRule . /app/index.php [L]\n</IfModule>\n# END WordPress\n",
     false, "/app/index.php"},
    {"a framework's rules, relative",
     "<IfModule mod_rewrite.c>\n    Options -MultiViews -Indexes\n    RewriteEngine On\n"
     "    RewriteCond %{HTTP:Authorization} .\n    RewriteRule .* - [E=HTTP_AUTHORIZATION:%{HTTP:Authorization}]\n"
     "    RewriteCond %{REQUEST_FILENAME} !-d\n    RewriteCond %{REQUEST_URI} (.+)/$\n    RewriteRule ^ %1 [L,R=301]\n"
     "    RewriteCond %{REQUEST_FILENAME} !-d\n    RewriteCond %{REQUEST_FILENAME} !-f\n    RewriteRule ^ index.php [L]\n"
     "</IfModule>\n",
     false, "/app/index.php"},
    {"existing files first, then everything",
     "RewriteEngine On\nRewriteCond %{REQUEST_URI}::$0 ^(/.+)/(.*)::\\2$\nRewriteRule .* - [E=BASE:%1]\n"
     "RewriteCond %{ENV:REDIRECT_STATUS} =\"\"\nRewriteRule ^index\\.php(?:/(.*)|$) %{ENV:BASE}/$1 [R=301,L]\n"
     "RewriteCond %{REQUEST_FILENAME} -f\nRewriteRule ^ - [L]\nRewriteRule ^ %{ENV:BASE}/index.php [L]\n",
     false, "/app/index.php"},
    {"an exclusion by URL",
     "RewriteEngine on\nRewriteCond %{REQUEST_FILENAME} !-f\nRewriteCond %{REQUEST_FILENAME} !-d\n"
     "RewriteCond %{REQUEST_URI} !=/favicon.ico\nRewriteRule ^ index.php [L]\n",
     false, "/app/index.php"},
    {"a fallback resource", "FallbackResource /app/index.html\n", false, "/app/index.html"},
    {"a relative rule under a base", "RewriteEngine On\nRewriteBase /blog/\nRewriteCond %{REQUEST_FILENAME} !-f\n"
     "RewriteRule ^(.*)$ index.php [QSA,L]\n", false, "/blog/index.php"},
    {"the engine never switched on", "RewriteCond %{REQUEST_FILENAME} !-f\nRewriteRule . /app/index.php [L]\n", false, ""},
    {"a redirect is no front script", "RewriteEngine On\nRewriteCond %{REQUEST_FILENAME} !-f\nRewriteRule . /app/ [R=302,L]\n",
     false, ""},
    {"a rule for some paths only", "RewriteEngine On\nRewriteCond %{REQUEST_FILENAME} !-f\n"
     "RewriteRule ^api/(.*)$ api.php?route=$1 [L]\n", false, ""},
    {"a target that climbs", "RewriteEngine On\nRewriteCond %{REQUEST_FILENAME} !-f\nRewriteRule . ../other/index.php [L]\n",
     false, ""},
    {"a rule that also needs a cookie", "RewriteEngine On\nRewriteCond %{REQUEST_FILENAME} !-f\n"
     "RewriteCond %{HTTP_COOKIE} beta\nRewriteRule . index.php [L]\n", false, ""},
    {"conditions belong to one rule only", "RewriteEngine On\nRewriteCond %{REQUEST_FILENAME} !-f\n"
     "RewriteRule ^old$ new.php [L]\nRewriteRule . index.php [L]\n", false, ""},
};
}  // namespace

TEST(FolderRules, ReadsWhatApplicationsShip) {
    for (const RulesCase& row : rulesCases) {
        SCOPED_TRACE(row.name);
        // Both results come from one parse of the text.
        FolderRules rules = FolderRules::parse(row.text);
        EXPECT_EQ(rules.closed, row.closed);
        // frontScriptUrl is called only when a front script was found; every row uses the folder
        // URL "/app/", which is why the table's absolute targets sit under it.
        std::string front = rules.frontScript.isEmpty() ? "" : rules.frontScriptUrl("/app/").str();
        EXPECT_EQ(front, row.frontScriptUrl);
    }
}
