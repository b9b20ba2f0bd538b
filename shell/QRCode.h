#pragma once
// A QR code of a text (an address for a phone to open), and its form for a terminal.

#include <vector>

#include "core/YString.h"

class QRCode {
public:
    // Light modules every reader wants around the code, on each side.
    static constexpr int QUIET_ZONE = 4;

    // Throws YException when the text does not fit in a QR code.
    explicit QRCode(const YString& text);

    // Modules per side, without the quiet zone.
    int size() const { return width; }
    // Whether the module at column x, row y is dark; the quiet zone (negative or past the
    // size) is light.
    bool isDark(int x, int y) const;
    // The code with its quiet zone for a terminal that draws light characters on a dark
    // background: a light module is a lit half of a character cell, two rows of modules to a
    // line ("█" both, "▀" the upper, "▄" the lower, " " none). Each line ends with "\n".
    YString toTerminalText() const;

private:
    int width = 0;
    std::vector<bool> dark;
};
