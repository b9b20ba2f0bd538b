#pragma once
// A QR code as a picture for the dialog.

#include <QImage>

#include "shell/QRCode.h"

// Dark modules black on white, the quiet zone included, each module `modulePixels` pixels square.
QImage qrCodeImage(const QRCode& code, int modulePixels);
