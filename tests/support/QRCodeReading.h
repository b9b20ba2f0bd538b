#pragma once
// QR codes read back as a phone would: the terminal form drawn into a picture as a terminal
// shows it, and any picture read by zbarimg.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/TestSupport.h"

// One character of the terminal form: which of its halves is lit.
struct TerminalCell {
    bool upperLit;
    bool lowerLit;
};

// The lines of the terminal form as cells; a character that is none of " ▀▄█", or a last line
// without its line end, fails the test.
inline std::vector<std::vector<TerminalCell>> terminalCells(const std::string& text) {
    const std::pair<std::string, TerminalCell> glyphs[] = {
        {" ", {false, false}}, {"▀", {true, false}}, {"▄", {false, true}}, {"█", {true, true}}};
    std::vector<std::vector<TerminalCell>> lines(1);
    for (size_t at = 0; at < text.size();) {
        if (text[at] == '\n') {
            lines.emplace_back();
            ++at;
            continue;
        }
        bool known = false;
        for (const auto& [glyph, cell] : glyphs) {
            if (text.compare(at, glyph.size(), glyph) != 0) continue;
            lines.back().push_back(cell);
            at += glyph.size();
            known = true;
            break;
        }
        if (!known) {
            ADD_FAILURE() << "unexpected byte at " << at << " of:\n" << text;
            return {};
        }
    }
    if (!lines.back().empty()) ADD_FAILURE() << "the last line has no line end";
    lines.pop_back();
    return lines;
}

// A grey picture (PGM) of the cells on a light-on-dark terminal: a cell one module wide and two
// high, a module 8 pixels square, lit halves white, the rest and a border of the terminal's
// background black. Returns `path`.
inline std::string drawTerminalCells(const std::vector<std::vector<TerminalCell>>& lines, const std::string& path) {
    constexpr int SCALE = 8;
    constexpr int BACKGROUND = 3 * SCALE;
    size_t columns = lines.empty() ? 0 : lines[0].size();
    int width = static_cast<int>(columns) * SCALE + 2 * BACKGROUND;
    int height = static_cast<int>(lines.size()) * 2 * SCALE + 2 * BACKGROUND;
    std::string pixels(static_cast<size_t>(width) * height, '\0');
    for (size_t line = 0; line < lines.size(); ++line)
        for (size_t column = 0; column < lines[line].size() && column < columns; ++column)
            for (int half = 0; half < 2; ++half) {
                bool lit = half == 0 ? lines[line][column].upperLit : lines[line][column].lowerLit;
                if (!lit) continue;
                int top = BACKGROUND + (static_cast<int>(line) * 2 + half) * SCALE;
                size_t left = BACKGROUND + column * SCALE;
                for (int y = top; y < top + SCALE; ++y) pixels.replace(static_cast<size_t>(y) * width + left, SCALE, SCALE, '\xff');
            }
    std::ofstream(path, std::ios::binary) << "P5\n" << width << " " << height << "\n255\n" << pixels;
    return path;
}

// The text of the QR code zbarimg finds in the picture; "" when it finds none.
inline std::string readQRCode(const std::string& picture) {
    int exitCode = -1;
    std::string text = runCommand("zbarimg --raw -q --nodbus '" + picture + "'", &exitCode);
    if (exitCode != 0) return "";
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// The text of a QR code in its terminal form, drawn and read.
inline std::string readTerminalQRCode(const std::string& text, const TempDirectory& scratch) {
    return readQRCode(drawTerminalCells(terminalCells(text), scratch.file("terminal.pgm")));
}
