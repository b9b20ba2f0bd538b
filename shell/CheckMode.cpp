/*
 * Implements the --check mode. It loads the settings file as the server would, makes the document
 * path absolute, checks the tables in the named configuration directory and prints each warning,
 * loads a Site from the same settings and directory and prints its folder rules, then resolves
 * every further argument as a GET target. Each target is described by parsing a one-line request
 * into an HTTPRequest built on an unconnected socket and naming the Route that resolve picks, so
 * no port is bound and nothing is served.
 */
#include "shell/CheckMode.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "content/Route.h"
#include "content/Site.h"
#include "content/TableCheck.h"
#include "core/YException.h"
#include "core/YSocket.h"
#include "http/HTTPRequest.h"
#include "http/HTTPRequestReader.h"
#include "http/HTTPResponse.h"
#include "shell/SettingsFile.h"
#include "shell/Usage.h"

namespace {

// How the server would answer a GET of `url` (a path, or an absolute URL).
std::string describe(const Site& site, const char* url) {
    // The response and request exist only so the parser has something to fill; describe never
    // sends anything through the unconnected socket.
    YSocket unconnected;
    HTTPResponse response(unconnected);
    HTTPRequest request(response);
    try {
        // Only a request line, with no header fields. A parse failure is printed as a 400 line for
        // that URL instead of ending the whole check.
        HTTPRequestReader::parse({YFormattedString("GET %s HTTP/1.1", url)}, request);
    } catch (const YException& e) {
        return std::string("400 Bad Request: ") + e.toString().c_str();
    }
    Route route = resolve(site, Target::of(request));
    // Added to the script and file answers only, and it names the rules file that brought in the
    // front script.
    std::string front = route.viaFrontScript ? std::string(" (front script, named in ") + route.rulesFile.c_str() + ")" : "";
    switch (route.kind) {
        case Route::Kind::SCRIPT:
            if (route.handler == PHP_HANDLER)
                return std::string("script ") + route.scriptFileName.c_str() + ", run by PHP" + front;
            return std::string("script ") + route.scriptFileName.c_str() + ", run by " + route.handler.c_str() + front;
        case Route::Kind::STATIC_FILE:
            return std::string("file ") + route.scriptFileName.c_str() + ", " + route.mimeType.c_str() + front;
        case Route::Kind::FORBIDDEN:
            // An empty rulesFile means the refusal came from an access file, not from a named
            // rules file.
            if (route.rulesFile.isEmpty()) return "403 Forbidden (an access file)";
            return std::string("403 Forbidden (closed by ") + route.rulesFile.c_str() + ")";
        case Route::Kind::REDIRECT:
            return std::string("301 Moved Permanently to ") + route.location.c_str();
        case Route::Kind::REFUSED:
            return "501 Not Implemented";
        case Route::Kind::NOT_FOUND:
            break;
    }
    // NOT_FOUND falls out of the switch and lands here; scriptFileName then names what was looked
    // for.
    return std::string("404 Not Found (") + route.scriptFileName.c_str() + ")";
}
}

int runCheck(int argc, char** argv, const ProgramFolders& folders) {
    printFolders(stdout, folders);
    ServerSettings settings;
    try {
        loadSettingsFile(settings);
    } catch (const YException& e) {
        std::printf("Cannot read %s: %s\n", settingsFilePath().c_str(), e.toString().c_str());
        return 1;
    }
    // Made absolute before Site::load, so the printed path and the routes below use the same root.
    settings.documentPath = absoluteDocumentPath(settings.documentPath);
    std::printf("Document path: %s\n", settings.documentPath.c_str());
    YString directory = folders.namedConfigDirectory();
    // The warnings alone decide the exit code: any one of them makes runCheck return 1, though the
    // site is still loaded and the URLs still described.
    std::vector<TableWarning> warnings = checkTables(directory.c_str());
    for (const TableWarning& warning : warnings) std::printf("%s\n", warning.toString().c_str());
    if (warnings.empty()) {
        const char* d = directory.c_str();
        std::printf("All lines of %s/vdir.txt, %s/mime.txt, %s/cgi.txt and %s/front.txt are usable.\n", d, d, d, d);
    }
    std::shared_ptr<const Site> site = Site::load(settings, directory.c_str());
    for (const YString& line : listFolderRules(*site)) std::printf("%s\n", line.c_str());
    for (int i = 1; i < argc; ++i) {
        // The mode flag may stand anywhere among the URLs and is skipped; every other argument is
        // described as a URL.
        if (std::strcmp(argv[i], "--check") == 0) continue;
        std::printf("%s: %s\n", argv[i], describe(*site, argv[i]).c_str());
    }
    return warnings.empty() ? 0 : 1;
}
