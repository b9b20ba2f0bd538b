#pragma once
// Everything that decides how targets are answered and stays fixed while the server runs: the
// document root and the three tables. Read once per start and shared, const, by every thread.

#include <memory>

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
};
