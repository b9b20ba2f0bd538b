#pragma once
// The program's own files: its settings (cfg/), its temporary files and PHP sessions (tmp/), its
// logs and the program itself, beside it or in the user's folders where it is installed. No
// request may reach them, even where the document root or a virtual directory contains them.

#include <string>
#include <vector>

#include "core/ProgramFolders.h"
#include "core/YString.h"

class ProgramFiles {
public:
    // The files of the program `programPath` in `programDirectory`.
    ProgramFiles(const YString& programDirectory, const YString& programPath);
    // Those of a program whose files lie in `folders`.
    explicit ProgramFiles(const ProgramFolders& folders);
    // Those of the running program.
    static const ProgramFiles& ofThisProgram();

    // Whether anything below `root` may be a program file (or lie inside one), so that paths
    // below it need checking. Cheap roots beside the program's files skip the check.
    bool mayBeBelow(const YString& root) const;
    // Whether `path`, with its links resolved, is a program file or lies inside one.
    bool contains(const YString& path) const;

private:
    std::vector<std::string> paths;
};
