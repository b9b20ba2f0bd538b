#pragma once
// A dialog control as the form fields see it; the windowing layer provides the real ones.

#include <cstdint>

#include "core/YString.h"

// Colours as 0x00BBGGRR.
using YColor = uint32_t;

class YControl {
public:
    virtual ~YControl() = default;

    virtual YString getText() const = 0;
    virtual void setText(const YString& text) = 0;
    virtual void setColor(YColor textColor, YColor backColor) = 0;
    virtual YColor getBackColor() const = 0;
    // Edits (and static texts) are coloured when wrong; buttons never are.
    virtual bool isTextControl() const = 0;
    virtual bool isChecked() const = 0;
    virtual void setChecked(bool checked) = 0;
    // Redraws the whole control, background included.
    virtual void repaint() = 0;
};
