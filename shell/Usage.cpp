/*
 * Prints what the program says about its command line to a stream the caller picks. printUsage
 * writes the usage forms, printFolders the folders taken from a ProgramFolders, and printHelp puts
 * them together: the version line, then the usage, then the flag list, then the folders. No state
 * is kept between calls; each function writes straight to `out`.
 */
#include "shell/Usage.h"

// The second line of the literal continues the first form, indented to line up under its options,
// so `--no-request-log` reads as one more option of the plain form.
void printUsage(std::FILE* out) {
    std::fputs("Usage: zorvane [--console] [--host H] [--port P] [--root DIR] [--live] [--lan] [-v]\n"
               "               [--no-request-log]\n"
               "       zorvane -autostart\n"
               "       zorvane --check [URL ...]\n"
               "       zorvane --help | -h | --version\n",
               out);
}

void printFolders(std::FILE* out, const ProgramFolders& folders) {
    // The heading names the layout in use: the user's own folders when installed, otherwise the
    // folders beside the program.
    std::fprintf(out, "Folders in use (%s):\n",
                 folders.installed ? "installed; the user's own folders" : "run from its own folder");
    std::fprintf(out, "  settings and tables  %s/ (init.txt, vdir.txt, mime.txt, cgi.txt, front.txt, php.ini)\n",
                 folders.configDirectory.c_str());
    std::fprintf(out, "  logs                 %s/ (error.log, php_error.log)\n", folders.logDirectory.c_str());
    std::fprintf(out, "  PHP sessions         %s/\n", folders.sessionDirectory().c_str());
    std::fprintf(out, "  request bodies       %s/\n", folders.temporaryDirectory.c_str());
    // The data folder is the one main makes the current directory before serving, which is why
    // relative document paths and CGI programs start there.
    std::fprintf(out, "  relative paths from  %s/ (document path; CGI programs start here)\n", folders.dataDirectory.c_str());
}

void printHelp(std::FILE* out, const ProgramFolders& folders) {
    // PROGRAM_VERSION fills the `%s`, so the help opens with the program's name and version.
    std::fprintf(out, "%s: a personal web server. It serves a folder over HTTP: static files, PHP scripts\n"
                      "and CGI programs (Perl, Python, shell).\n\n", PROGRAM_VERSION);
    printUsage(out);
    // fputs rather than fprintf: the text is no format string, so every character, a `%` included,
    // is printed as written.
    std::fputs("\n"
               "Without options it opens its window and tray icon (console mode without a display).\n\n"
               "  --console         serve without any window; status, requests and errors go to\n"
               "                    standard error; SIGINT or SIGTERM stops it\n"
               "  --host H          host name or IP address to listen on, for this run only\n"
               "  --port P          port, for this run only; 0 takes a free one and prints it\n"
               "  --root DIR        the folder to serve, for this run only; relative to the\n"
               "                    directory the program is started in\n"
               "  --live            live reload, for this run only: open pages reload when their\n"
               "                    files change, stylesheets are swapped in place\n"
               "  --lan             reachable from other devices on this network, for this run\n"
               "                    only: listens on all addresses whatever the host, and prints\n"
               "                    those others can use, with a QR code of the first\n"
               "  -v                also print the details and the request and response heads\n"
               "  --no-request-log  print no line per request\n"
               "  -autostart        start hidden and serving at once (as the autostart entry does)\n"
               "  --check [URL ...] start nothing: name the folders in use, list the unusable lines\n"
               "                    of the tables, the folders that access files close or hand to\n"
               "                    a front script, and how each URL would be answered; exit 0\n"
               "                    when every line is usable\n"
               "  -h, --help        print this text\n"
               "  --version         print the version\n\n"
               "Settings are read from init.txt (host, port, folder, live reload, reachable from\n"
               "the network), the tables from vdir.txt, mime.txt, cgi.txt and front.txt, PHP's\n"
               "settings from php.ini. Errors go to error.log, PHP's messages to php_error.log.\n\n",
               out);
    // The folders come last, after the text that names the files kept in them.
    printFolders(out, folders);
}
