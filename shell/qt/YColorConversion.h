/*
 * Converts between YColor, packed as 0x00BBGGRR with red in the low byte, and QColor; alpha and
 * the top byte are dropped.
 */
#pragma once
// 0x00BBGGRR colours to and from QColor.

#include <QColor>

#include "shell/YControl.h"

inline QColor toQColor(YColor color) { return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF); }

inline YColor fromQColor(const QColor& color) {
    return static_cast<YColor>(color.red()) | static_cast<YColor>(color.green()) << 8 |
           static_cast<YColor>(color.blue()) << 16;
}
