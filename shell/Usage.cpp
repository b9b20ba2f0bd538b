#include "shell/Usage.h"

void printUsage(std::FILE* out) {
    std::fputs("Usage: zorvane [--console] [--host H] [--port P] [--root DIR] [-v] [--no-request-log]\n"
               "       zorvane -autostart\n"
               "       zorvane --check [URL ...]\n"
               "       zorvane --help | -h | --version\n",
               out);
}

void printHelp(std::FILE* out) {
    std::fprintf(out, "%s: a personal web server. It serves a folder over HTTP: static files, PHP scripts\n"
                      "and CGI programs (Perl, Python, shell).\n\n", PROGRAM_VERSION);
    printUsage(out);
    std::fputs("\n"
               "Without options it opens its window and tray icon (console mode without a display).\n\n"
               "  --console         serve without any window; status, requests and errors go to\n"
               "                    standard error; SIGINT or SIGTERM stops it\n"
               "  --host H          host name or IP address to listen on, for this run only\n"
               "  --port P          port, for this run only; 0 takes a free one and prints it\n"
               "  --root DIR        the folder to serve, for this run only; relative to the\n"
               "                    directory the program is started in\n"
               "  -v                also print the details and the request and response heads\n"
               "  --no-request-log  print no line per request\n"
               "  -autostart        start hidden and serving at once (as the autostart entry does)\n"
               "  --check [URL ...] start nothing: list the unusable lines of the tables in cfg/, the\n"
               "                    folders that access files close or hand to a front script, and\n"
               "                    how each URL would be answered; exit 0 when every line is usable\n"
               "  -h, --help        print this text\n"
               "  --version         print the version\n\n"
               "Settings are read from cfg/ beside the program: init.txt (host, port, folder),\n"
               "vdir.txt, mime.txt, cgi.txt, front.txt and php.ini. Errors go to error.log,\n"
               "PHP's messages to php_error.log.\n",
               out);
}
