#pragma once
// Everything that decides how targets are answered and stays fixed while the server runs: the
// document root and the three tables. Read once per start and shared, const, by every thread.

#include <memory>

#include "content/SiteTables.h"
#include "core/ServerSettings.h"

struct Site {
    // Reads the tables from `configDirectory`; a missing table file leaves its table empty.
    static std::shared_ptr<const Site> load(const ServerSettings& settings, const char* configDirectory);

    // With "/" separators.
    YString documentRoot;
    SiteTables tables;
};
