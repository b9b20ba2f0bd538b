#pragma once
// The engine host: the program started again with an internal argument. Single-threaded, it
// starts PHP once and forks an engine whenever the server asks for one; the engines share its
// opcode cache. It ends when the server closes the control channel or goes away, and its
// engines end with it.

struct PHPEngineHost {
    static constexpr const char* ARGUMENT = "--php-engine-host";

    // The host's whole life. argv: program, ARGUMENT, config directory; the control channel to
    // the server is descriptor 3. Never returns to the program's own start-up.
    [[noreturn]] static void run(int argc, char** argv);
};
