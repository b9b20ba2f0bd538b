/*
 * Draws a QR code as a grayscale image that starts all white, so the quiet zone needs no drawing
 * and only dark modules are filled black.
 */
#include "shell/QRCodeImage.h"

#include <algorithm>

QImage qrCodeImage(const QRCode& code, int modulePixels) {
    // A 21-module code with a quiet zone of 4 on each side spans 29 modules, so at 4 pixels each
    // the image is 116 pixels square.
    int modules = code.size() + 2 * QRCode::QUIET_ZONE;
    QImage image(modules * modulePixels, modules * modulePixels, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    for (int y = 0; y < code.size(); ++y)
        for (int x = 0; x < code.size(); ++x) {
            if (!code.isDark(x, y)) continue;
            int left = (x + QRCode::QUIET_ZONE) * modulePixels;
            int top = (y + QRCode::QUIET_ZONE) * modulePixels;
            for (int row = top; row < top + modulePixels; ++row)
                std::fill_n(image.scanLine(row) + left, modulePixels, 0);
        }
    return image;
}
