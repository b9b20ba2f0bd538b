#pragma once
// What an application's `.htaccess` says that this server honours: a folder closed to every
// request (its private data and settings), and a front script that answers the paths naming no
// file or folder (pretty URLs). Every other directive is ignored.

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core/YString.h"
#include "core/YSystem.h"

struct FolderRules {
    static constexpr const char* FILE_NAME = ".htaccess";

    // "Require all denied" or "Deny from all", with nothing that lets anyone in.
    bool closed = false;
    // The target of a front-controller rule as written ("/blog/index.php", "index.php", with
    // "%{ENV:BASE}" replaced by the folder's URL); empty when there is none.
    YString frontScript;
    // A base for relative targets ("RewriteBase /blog/"); empty when not given.
    YString rewriteBase;

    // Reads the text of a `.htaccess` file.
    static FolderRules parse(const std::string& text);
    // The front script as a URL path, for the folder served at `folderUrl` (ending in "/").
    YString frontScriptUrl(const YString& folderUrl) const;
};

// The rules of many folders, read once and again only when their file changes. Shared by every
// thread that resolves targets.
class FolderRulesCache {
public:
    // The rules of `folder` (no final "/"); null when it has no readable `.htaccess`.
    std::shared_ptr<const FolderRules> of(const std::string& folder) const;

private:
    struct Entry {
        YFileStamp stamp;
        std::shared_ptr<const FolderRules> rules;
    };
    mutable std::mutex lock;
    mutable std::unordered_map<std::string, Entry> entries;
};
