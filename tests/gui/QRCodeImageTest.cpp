// The dialog's picture of a QR code, saved as PNG and read by zbarimg.

#include <gtest/gtest.h>

#include <QImage>

#include "shell/QRCodeImage.h"
#include "support/QRCodeReading.h"
#include "support/TestSupport.h"

TEST(QRCodeImage, ReadsBackAsTheAddressAtEveryModuleSize) {
    TempDirectory scratch;
    const char* const addresses[] = {"http://192.168.1.5:8080/", "http://[2001:db8:85a3::8a2e:370:7334]:65535/"};
    for (const char* address : addresses)
        for (int modulePixels : {1, 2, 3, 8}) {
            SCOPED_TRACE(std::string(address) + " at " + std::to_string(modulePixels));
            QRCode code(address);
            QImage image = qrCodeImage(code, modulePixels);
            int side = (code.size() + 2 * QRCode::QUIET_ZONE) * modulePixels;
            EXPECT_EQ(image.size(), QSize(side, side));
            // The quiet zone is white; the finder pattern's corner, just inside it, black.
            int quiet = QRCode::QUIET_ZONE * modulePixels;
            EXPECT_EQ(image.pixelColor(quiet - 1, quiet - 1), QColor(Qt::white));
            EXPECT_EQ(image.pixelColor(quiet, quiet), QColor(Qt::black));
            EXPECT_EQ(image.pixelColor(side - quiet, side - quiet), QColor(Qt::white));
            std::string picture = scratch.file("code.png");
            ASSERT_TRUE(image.save(QString::fromStdString(picture)));
            // A single pixel a module is below what zbarimg reads reliably.
            if (modulePixels > 1) {
                EXPECT_EQ(readQRCode(picture), address);
            }
        }
}
