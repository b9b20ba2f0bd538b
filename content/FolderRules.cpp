/*
 * An access file is read as plain text to learn two things about a folder: whether access
 * directives close it, and which front script its fallback or rewrite directives send paths to.
 * parse walks the lines once, tracking open sections and the conditions gathered before each
 * rewrite rule. frontScriptUrl turns the chosen script into a URL. FolderRulesCache keeps the
 * parsed result for each folder and parses again only when the file's stamp changes.
 */
#include "content/FolderRules.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <vector>

namespace {
// A file this large is no application's access file: it is not read.
constexpr int64_t MAX_FILE_SIZE = 256 * 1024;
// Folders remembered at most; the table starts afresh past it.
constexpr size_t MAX_ENTRIES = 10000;

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Blank-separated words; a word in double quotes may hold blanks.
std::vector<std::string> wordsOf(const std::string& line) {
    // For example, a "b c" d gives a, b c and d. A quote with no end takes the rest of the line,
    // and a quote inside a word stays part of it.
    std::vector<std::string> words;
    size_t at = 0;
    while (at < line.size()) {
        if (std::isspace(static_cast<unsigned char>(line[at]))) {
            ++at;
            continue;
        }
        std::string word;
        if (line[at] == '"') {
            size_t end = line.find('"', at + 1);
            word = line.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
            at = end == std::string::npos ? line.size() : end + 1;
        } else {
            size_t end = at;
            while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end]))) ++end;
            word = line.substr(at, end - at);
            at = end;
        }
        words.push_back(word);
    }
    return words;
}

// A rule pattern that every path matches: ".", "^", "^(.*)$", ".*" and the like.
bool matchesEveryPath(std::string pattern) {
    // For example, "^/?(.*)$" loses its anchors and parentheses to become "/?.*", then loses its
    // "/?" to become ".*".
    std::erase_if(pattern, [](char c) { return c == '^' || c == '$' || c == '(' || c == ')'; });
    if (pattern.rfind("/?", 0) == 0) pattern.erase(0, 2);
    return pattern.empty() || pattern == "." || pattern == ".*" || pattern == ".+";
}

// The conditions that stand before one rewrite rule.
struct Conditions {
    bool notFile = false;     // %{REQUEST_FILENAME} !-f
    bool existing = false;    // %{REQUEST_FILENAME} -f (or -d): the rule is for what exists
    bool other = false;       // anything this server cannot weigh

    void add(const std::vector<std::string>& words) {
        if (words.size() < 3) {
            other = true;
            return;
        }
        const std::string& test = words[1];
        const std::string& pattern = words[2];
        // Any fourth word holding "or", such as "[NC,OR]", joins this condition with the next, and
        // such a chain is not weighed.
        bool flagged = words.size() > 3 && lower(words[3]).find("or") != std::string::npos;
        if (flagged) other = true;
        if (test == "%{REQUEST_FILENAME}") {
            // Only "!-f" marks a front controller. "!-d" and "!-l" change nothing, while "-f",
            // "-d" and "-s" mark a rule for what exists.
            if (pattern == "!-f") notFile = true;
            else if (pattern == "!-d" || pattern == "!-l") return;
            else if (pattern == "-f" || pattern == "-d" || pattern == "-s") existing = true;
            else other = true;
            return;
        }
        // An exclusion by URL only narrows what reaches the front script.
        if (test == "%{REQUEST_URI}" && !pattern.empty() && pattern[0] == '!') return;
        other = true;
    }
};

// Sections whose directives apply to the whole folder on the servers applications are written for.
bool isConditionalSection(const std::string& name) { return name == "ifmodule" || name == "ifversion" || name == "ifdefine"; }
bool isFileSection(const std::string& name) { return name == "files" || name == "filesmatch"; }

// A front script must stay a path of this site: nothing that climbs or substitutes.
bool isUsableTarget(const std::string& target) {
    if (target.empty() || target == "-") return false;
    if (target.find("..") != std::string::npos || target.find('\\') != std::string::npos) return false;
    // "%{ENV:BASE}" (11 characters) is the one substitution allowed, and only at the start;
    // frontScriptUrl replaces it later.
    std::string rest = target.rfind("%{ENV:BASE}", 0) == 0 ? target.substr(11) : target;
    return rest.find('$') == std::string::npos && rest.find('%') == std::string::npos;
}

bool isRedirectOrRefusal(const std::string& flags) {
    std::string text = lower(flags);
    std::erase_if(text, [](char c) { return c == '[' || c == ']'; });
    std::stringstream list(text);
    std::string flag;
    while (std::getline(list, flag, ',')) {
        // Each flag is named up to its "=": "[R=301,L]" gives "r" and "l", and "r" makes the rule
        // a redirect.
        std::string name = flag.substr(0, flag.find('='));
        if (name == "r" || name == "redirect" || name == "f" || name == "forbidden" || name == "g" || name == "gone" ||
            name == "p" || name == "proxy")
            return true;
    }
    return false;
}
}

FolderRules FolderRules::parse(const std::string& text) {
    FolderRules rules;
    std::vector<std::string> sections;
    bool denied = false, allowed = false;
    bool rewriting = false, existingPasses = false;
    Conditions conditions;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> words = wordsOf(line);
        if (words.empty() || words[0][0] == '#') continue;
        std::string directive = lower(words[0]);
        // A closing tag pops the innermost section by position, not by name, and one with no open
        // section is ignored.
        if (directive.rfind("</", 0) == 0) {
            if (!sections.empty()) sections.pop_back();
            continue;
        }
        if (directive[0] == '<') {
            std::string name = directive.substr(1);
            if (!name.empty() && name.back() == '>') name.pop_back();
            sections.push_back(name);
            continue;
        }
        // With no open section, all_of is true, so top-level lines count for the whole folder; one
        // Files section around a line makes it false.
        bool wholeFolder = std::all_of(sections.begin(), sections.end(), isConditionalSection);
        bool inFileSection = std::any_of(sections.begin(), sections.end(), isFileSection);
        std::string argument = words.size() > 1 ? lower(words[1]) : "";
        if (directive == "require") {
            bool deniesAll = argument == "all" && words.size() > 2 && lower(words[2]) == "denied";
            // "Require all denied" at top level sets denied, while "Require not ..." neither
            // closes nor opens the folder.
            if (deniesAll && wholeFolder) denied = true;
            // Someone is let in, to the folder or to some of its files: it is not closed.
            if (!deniesAll && argument != "not" && (wholeFolder || inFileSection)) allowed = true;
            continue;
        }
        if (directive == "deny" && argument == "from" && words.size() > 2 && lower(words[2]) == "all") {
            if (wholeFolder) denied = true;
            continue;
        }
        if (directive == "allow" && argument == "from") {
            if (wholeFolder || inFileSection) allowed = true;
            continue;
        }
        if (!wholeFolder) continue;
        if (directive == "fallbackresource") {
            // The first usable FallbackResource wins, and it also beats any later rewrite rule,
            // since frontScript is set only while empty.
            if (words.size() > 1 && argument != "disabled" && rules.frontScript.isEmpty() && isUsableTarget(words[1]))
                rules.frontScript = words[1];
        } else if (directive == "rewriteengine") {
            rewriting = argument == "on";
        } else if (directive == "rewritebase") {
            if (words.size() > 1 && isUsableTarget(words[1])) rules.rewriteBase = words[1];
        } else if (directive == "rewritecond") {
            conditions.add(words);
        } else if (directive == "rewriterule") {
            if (rewriting && words.size() >= 3 && !conditions.other && matchesEveryPath(words[1])) {
                // The query part is dropped, so "index.php?q=$1" still yields "index.php".
                std::string target = words[2].substr(0, words[2].find('?'));
                std::string flags = words.size() > 3 ? words[3] : "";
                // "What exists is served as it is" before a rule with no conditions is the same
                // front controller written the other way round.
                if (target == "-" && conditions.existing) existingPasses = true;
                // For example, "RewriteCond %{REQUEST_FILENAME} !-f" followed by "RewriteRule .
                // index.php [L]" sets notFile, so index.php becomes the front script. Likewise,
                // "RewriteCond %{REQUEST_FILENAME} -f" before "RewriteRule ^ - [L]", then a bare
                // "RewriteRule ^ index.php [L]", reaches it through existingPasses.
                bool front = conditions.notFile || (existingPasses && !conditions.existing);
                if (front && !isRedirectOrRefusal(flags) && isUsableTarget(target) && rules.frontScript.isEmpty())
                    rules.frontScript = target;
            }
            // Conditions belong to the next rule only, whether or not that rule was taken.
            conditions = Conditions();
        }
    }
    // An Allow, or a Require that does not deny, anywhere (even in a Files section) keeps the
    // folder open.
    rules.closed = denied && !allowed;
    return rules;
}

// With folderUrl "/blog/", both "%{ENV:BASE}index.php" and "%{ENV:BASE}/index.php" give
// "/blog/index.php", and "/index.php" is kept as it is. A plain "index.php" gives
// "/blog/index.php", or "/app/index.php" under RewriteBase "/app".
YString FolderRules::frontScriptUrl(const YString& folderUrl) const {
    const std::string& script = frontScript.str();
    if (script.rfind("%{ENV:BASE}", 0) == 0) {
        std::string rest = script.substr(11);
        std::string base = folderUrl.str();
        if (!base.empty() && base.back() == '/') base.pop_back();
        return YString(base + (rest.rfind('/', 0) == 0 ? rest : "/" + rest));
    }
    if (!script.empty() && script[0] == '/') return frontScript;
    std::string base = rewriteBase.isEmpty() ? folderUrl.str() : rewriteBase.str();
    if (base.empty() || base.back() != '/') base += '/';
    return YString(base + script);
}

std::shared_ptr<const FolderRules> FolderRulesCache::of(const std::string& folder) const {
    std::string path = folder + "/" + FolderRules::FILE_NAME;
    YFileStamp stamp;
    // No stamp, or a file over 256 KiB, means no rules, and the caller gets nullptr.
    if (!YSystem::fileStamp(path.c_str(), stamp) || stamp.size > MAX_FILE_SIZE) return nullptr;
    {
        std::lock_guard<std::mutex> hold(lock);
        auto found = entries.find(folder);
        // Comparing stamps catches a changed file, and an equal stamp reuses the parsed rules
        // without reading.
        if (found != entries.end() && found->second.stamp == stamp) return found->second.rules;
    }
    std::ifstream file(path);
    if (!file) return nullptr;
    std::stringstream text;
    text << file.rdbuf();
    // Parsing runs outside the lock, so two threads that miss at once both parse, and the later
    // store wins.
    auto rules = std::make_shared<const FolderRules>(FolderRules::parse(text.str()));
    std::lock_guard<std::mutex> hold(lock);
    // Past the limit the whole table is dropped, while shared pointers already handed out stay
    // valid.
    if (entries.size() >= MAX_ENTRIES) entries.clear();
    entries[folder] = Entry{stamp, rules};
    return rules;
}
