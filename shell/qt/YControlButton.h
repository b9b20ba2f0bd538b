#pragma once
// A push button or check box of a YDialog as a YControl.

#include <QAbstractButton>
#include <QPointer>

#include "shell/YControl.h"

class YControlButton : public YControl {
public:
    YControlButton() = default;
    // `button` is owned by the dialog.
    explicit YControlButton(QAbstractButton* button) : button(button) {}

    YString getText() const override;
    void setText(const YString& text) override;
    // Buttons keep the style's colours.
    void setColor(YColor, YColor) override {}
    YColor getBackColor() const override;
    bool isTextControl() const override { return false; }
    bool isChecked() const override { return button && button->isChecked(); }
    void setChecked(bool checked) override;
    void repaint() override;

    void setEnabled(bool enabled);
    bool isEnabled() const { return button && button->isEnabled(); }

private:
    QPointer<QAbstractButton> button;
};
