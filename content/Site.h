#pragma once
// Everything that decides how targets are answered: the document root and the tables, read once
// per start and shared, const, by every thread; and the applications' access files, read as they
// come and again when they change.

#include <memory>

#include "content/FolderRules.h"
#include "content/SiteTables.h"
#include "core/ServerSettings.h"

struct Site {
    // Reads the tables from `configDirectory`; a missing table file leaves its table empty.
    // `own` are the files no request may reach; it must outlive the site.
    static std::shared_ptr<const Site> load(const ServerSettings& settings, const char* configDirectory,
                                            const ProgramFiles& own = ProgramFiles::ofThisProgram());

    // With "/" separators.
    YString documentRoot;
    SiteTables tables;
    FolderRulesCache folderRules;
    // Pages get live reload's script.
    bool liveReload = false;
};
