/*
 * Builds the shared, const site from the settings; loading the tables also turns the document
 * root's backslashes into "/", in place.
 */
#include "content/Site.h"

std::shared_ptr<const Site> Site::load(const ServerSettings& settings, const char* configDirectory,
                                       const ProgramFiles& own) {
    auto site = std::make_shared<Site>();
    site->documentRoot = settings.documentPath;
    site->liveReload = settings.liveReload;
    site->tables.load(site->documentRoot, configDirectory, own);
    return site;
}
