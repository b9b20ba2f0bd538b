#include "shell/QRCode.h"

#include <cerrno>
#include <memory>
#include <qrencode.h>

#include "core/YException.h"

namespace {
// Medium error correction: a terminal's gaps between lines or a reflection on the screen still
// leave a code that reads.
constexpr QRecLevel CORRECTION = QR_ECLEVEL_M;
}

QRCode::QRCode(const YString& text) {
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(QRcode_encodeString(text.c_str(), 0, CORRECTION, QR_MODE_8, 1),
                                                         &QRcode_free);
    if (!code) throw YException(systemErrorText("Cannot make a QR code of the text", errno));
    width = code->width;
    dark.resize(static_cast<size_t>(width) * width);
    for (size_t i = 0; i < dark.size(); ++i) dark[i] = code->data[i] & 1;
}

bool QRCode::isDark(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= width) return false;
    return dark[static_cast<size_t>(y) * width + x];
}

YString QRCode::toTerminalText() const {
    static const char* const cells[2][2] = {{" ", "▄"}, {"▀", "█"}};
    int first = -QUIET_ZONE;
    int end = width + QUIET_ZONE;
    YString text;
    for (int y = first; y < end; y += 2) {
        for (int x = first; x < end; ++x) {
            bool upperLit = !isDark(x, y);
            // Past the quiet zone is the terminal's own background.
            bool lowerLit = y + 1 < end && !isDark(x, y + 1);
            text += cells[upperLit][lowerLit];
        }
        text += '\n';
    }
    return text;
}
