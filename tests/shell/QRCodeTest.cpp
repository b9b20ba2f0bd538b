// The terminal form of a QR code, drawn back into a picture as a terminal shows it and read by
// zbarimg.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/YException.h"
#include "shell/QRCode.h"
#include "support/TestSupport.h"

namespace {
// Pixels of one module, and of the terminal's background drawn around the text.
constexpr int SCALE = 8;
constexpr int BACKGROUND = 3 * SCALE;

struct Cell {
    bool upperLit;
    bool lowerLit;
};

// The text split into lines of cells; a character that is none of the four fails the test.
std::vector<std::vector<Cell>> cellsOf(const std::string& text) {
    const std::pair<std::string, Cell> glyphs[] = {
        {" ", {false, false}}, {"▀", {true, false}}, {"▄", {false, true}}, {"█", {true, true}}};
    std::vector<std::vector<Cell>> lines(1);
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
            ADD_FAILURE() << "unexpected byte at " << at;
            return {};
        }
    }
    if (!lines.back().empty()) ADD_FAILURE() << "the last line has no line end";
    lines.pop_back();
    return lines;
}

// A grey picture of the lines on a light-on-dark terminal: a cell is one module wide and two
// high, lit halves white, the rest and the surrounding background black.
std::string writeTerminalPicture(const std::vector<std::vector<Cell>>& lines, const TempDirectory& scratch) {
    size_t columns = lines.empty() ? 0 : lines[0].size();
    int width = static_cast<int>(columns) * SCALE + 2 * BACKGROUND;
    int height = static_cast<int>(lines.size()) * 2 * SCALE + 2 * BACKGROUND;
    std::string pixels(static_cast<size_t>(width) * height, '\0');
    for (size_t line = 0; line < lines.size(); ++line)
        for (size_t column = 0; column < lines[line].size(); ++column)
            for (int half = 0; half < 2; ++half) {
                bool lit = half == 0 ? lines[line][column].upperLit : lines[line][column].lowerLit;
                if (!lit) continue;
                int top = BACKGROUND + (static_cast<int>(line) * 2 + half) * SCALE;
                int left = BACKGROUND + static_cast<int>(column) * SCALE;
                for (int y = top; y < top + SCALE; ++y) pixels.replace(static_cast<size_t>(y) * width + left, SCALE, SCALE, '\xff');
            }
    std::string path = scratch.file("terminal.pgm");
    std::ofstream(path, std::ios::binary) << "P5\n" << width << " " << height << "\n255\n" << pixels;
    return path;
}

std::string decode(const std::string& picture) {
    int exitCode = -1;
    std::string text = runCommand("zbarimg --raw -q --nodbus '" + picture + "'", &exitCode);
    EXPECT_EQ(exitCode, 0) << "zbarimg found no code in " << picture;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

const char* const addresses[] = {
    "http://192.168.1.5:8080/",
    "http://10.0.0.1:80/",
    "http://192.168.100.200:65535/",
    "http://[2001:db8:85a3::8a2e:370:7334]:8080/",
    "http://[fd12:3456:789a:1:21e:c2ff:fe00:4a5b]:65535/",
};
}

TEST(QRCode, TerminalTextReadsBackAsTheAddress) {
    TempDirectory scratch;
    for (const char* address : addresses) {
        SCOPED_TRACE(address);
        QRCode code(address);
        std::vector<std::vector<Cell>> lines = cellsOf(code.toTerminalText().str());
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(decode(writeTerminalPicture(lines, scratch)), address);
    }
}

// Lit (light) cells frame the code with four modules on every side; the half row below the last
// line is the terminal's own background.
TEST(QRCode, TerminalTextHasItsQuietZoneLit) {
    for (const char* address : addresses) {
        SCOPED_TRACE(address);
        QRCode code(address);
        int modules = code.size() + 2 * QRCode::QUIET_ZONE;
        std::vector<std::vector<Cell>> lines = cellsOf(code.toTerminalText().str());
        ASSERT_EQ(static_cast<int>(lines.size()), (modules + 1) / 2);
        for (size_t line = 0; line < lines.size(); ++line) {
            SCOPED_TRACE(line);
            ASSERT_EQ(static_cast<int>(lines[line].size()), modules);
            for (int column = 0; column < modules; ++column) {
                int upper = static_cast<int>(line) * 2;
                auto quiet = [&](int row) {
                    return row < QRCode::QUIET_ZONE || row >= modules - QRCode::QUIET_ZONE || column < QRCode::QUIET_ZONE ||
                           column >= modules - QRCode::QUIET_ZONE;
                };
                const Cell& cell = lines[line][column];
                if (quiet(upper)) {
                    EXPECT_TRUE(cell.upperLit) << "column " << column;
                }
                if (upper + 1 == modules) {
                    EXPECT_FALSE(cell.lowerLit) << "column " << column;
                } else if (quiet(upper + 1)) {
                    EXPECT_TRUE(cell.lowerLit) << "column " << column;
                }
            }
        }
    }
}

TEST(QRCode, TextTooLongForAnyCodeIsRefused) {
    EXPECT_THROW(QRCode(std::string(3000, 'a')), YException);
}
