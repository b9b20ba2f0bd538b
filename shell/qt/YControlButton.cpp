/*
 * Forwards the YControl calls to a Qt button held through QPointer. Once the dialog has destroyed
 * the button, each call does nothing and the getters return an empty text or 0.
 */
#include "shell/qt/YControlButton.h"

#include "shell/qt/YColorConversion.h"

YString YControlButton::getText() const { return button ? YString(button->text().toStdString()) : YString(); }

void YControlButton::setText(const YString& text) {
    if (button) button->setText(QString::fromStdString(text.str()));
}

YColor YControlButton::getBackColor() const {
    return button ? fromQColor(button->palette().color(button->backgroundRole())) : 0;
}

void YControlButton::setChecked(bool checked) {
    if (button) button->setChecked(checked);
}

void YControlButton::repaint() {
    if (button) button->update();
}

void YControlButton::setEnabled(bool enabled) {
    if (button) button->setEnabled(enabled);
}
