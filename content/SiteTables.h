#pragma once
// The cfg tables: virtual directories, MIME types, script handlers and front scripts.

#include <vector>

#include "content/ProgramFiles.h"
#include "core/PropertyMap.h"
#include "core/YString.h"

class MimeTable {
public:
    MimeTable() = default;
    explicit MimeTable(const char* fileName) { load(fileName); }
    // Empties the table and reads the file; a missing file leaves it empty.
    void load(const char* fileName);
    // The type of a lower-cased extension, or "text/plain".
    const YString& getMimeType(const YString& extension) const;
    const PropertyMap& getTypes() const { return types; }

private:
    YString defaultType = "text/plain";
    PropertyMap types;
};

struct SiteTables {
    // Reads cfg/vdir.txt, converts the document path's backslashes in place, reads
    // cfg/mime.txt and cfg/cgi.txt. A file that cannot be opened leaves its table empty.
    // `own` are the files no request may reach.
    void load(YString& documentPath, const char* directory = "cfg",
              const ProgramFiles& own = ProgramFiles::ofThisProgram());
    // Whether `path`, a file below `root`, is one of the program's own files.
    bool isProgramFile(const YString& root, const YString& path) const;
    static void loadVirtualDirectories(const char* fileName, PropertyMap& table);
    static void loadScriptHandlers(const char* fileName, PropertyMap& table);
    // "prefix;script": lower-cased prefixes with a leading "/", scripts as URL paths. Lines whose
    // script is no plain path of the site are skipped.
    static void loadFrontScripts(const char* fileName, PropertyMap& table);
    // Whether `script` can name a front script: a path from the site's root that does not climb.
    static bool isFrontScriptPath(const YString& script);

    PropertyMap virtualDirectories;
    MimeTable mimeTypes;
    PropertyMap scriptHandlers;
    // Scripts that answer the paths below a prefix that name no file or folder.
    PropertyMap frontScripts;

private:
    const ProgramFiles* programFiles = nullptr;
    // The document root and the virtual directories' targets that may hold program files.
    std::vector<YString> guardedRoots;
};

// Handler text that sends a script to the PHP bridge.
inline constexpr const char* PHP_HANDLER = "PHPBuildIn";
