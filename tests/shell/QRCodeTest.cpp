// The terminal form of a QR code, drawn back into a picture as a terminal shows it and read by
// zbarimg.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/YException.h"
#include "shell/QRCode.h"
#include "support/QRCodeReading.h"
#include "support/TestSupport.h"

namespace {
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
        EXPECT_EQ(readTerminalQRCode(QRCode(address).toTerminalText().str(), scratch), address);
    }
}

// Lit (light) cells frame the code with four modules on every side; the half row below the last
// line is the terminal's own background.
TEST(QRCode, TerminalTextHasItsQuietZoneLit) {
    for (const char* address : addresses) {
        SCOPED_TRACE(address);
        QRCode code(address);
        int modules = code.size() + 2 * QRCode::QUIET_ZONE;
        std::vector<std::vector<TerminalCell>> lines = terminalCells(code.toTerminalText().str());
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
                const TerminalCell& cell = lines[line][column];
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
