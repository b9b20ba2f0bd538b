#pragma once
// Starting with the user's session: an XDG autostart file whose presence is the setting.

#include "core/YString.h"

class AutostartEntry {
public:
    // $XDG_CONFIG_HOME/autostart/zorvane.desktop, ~/.config/autostart/ when that is unset.
    static YString filePath();
    static bool exists();
    // Writes the entry that runs `programPath` with -autostart; throws YException.
    static void write(const YString& programPath);
    // Removes the entry; a missing one is no error. Throws YException for other failures.
    static void remove();
    // The file's text, with the program path quoted for the Exec key.
    static YString desktopEntry(const YString& programPath);
};
