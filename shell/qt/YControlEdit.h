#pragma once
// An edit or static text of a YDialog as a YControl.

#include <QPointer>
#include <QWidget>

#include "shell/YControl.h"

class YControlEdit : public YControl {
public:
    // `widget` is a QLineEdit or a QLabel owned by the dialog.
    explicit YControlEdit(QWidget* widget) : widget(widget) {}

    YString getText() const override;
    void setText(const YString& text) override;
    void setColor(YColor textColor, YColor backColor) override;
    YColor getBackColor() const override;
    bool isTextControl() const override { return true; }
    bool isChecked() const override { return false; }
    void setChecked(bool) override {}
    void repaint() override;

private:
    QPointer<QWidget> widget;
};
