/*
 * Forwards the YControl calls to a QLineEdit or a QLabel and tells them apart with qobject_cast.
 * For any other widget, or one the dialog has already destroyed, the text reads as empty and the
 * calls have no effect.
 */
#include "shell/qt/YControlEdit.h"

#include <QLabel>
#include <QLineEdit>
#include <QPalette>

#include "shell/qt/YColorConversion.h"

YString YControlEdit::getText() const {
    if (!widget) return YString();
    if (auto* edit = qobject_cast<QLineEdit*>(widget.data())) return edit->text().toStdString();
    if (auto* label = qobject_cast<QLabel*>(widget.data())) return label->text().toStdString();
    return YString();
}

void YControlEdit::setText(const YString& text) {
    if (!widget) return;
    QString value = QString::fromStdString(text.str());
    if (auto* edit = qobject_cast<QLineEdit*>(widget.data())) edit->setText(value);
    // A widget is only ever one of the two kinds, so at most one of these casts succeeds.
    if (auto* label = qobject_cast<QLabel*>(widget.data())) label->setText(value);
}

void YControlEdit::setColor(YColor textColor, YColor backColor) {
    if (!widget) return;
    QPalette palette = widget->palette();
    palette.setColor(widget->foregroundRole(), toQColor(textColor));
    palette.setColor(widget->backgroundRole(), toQColor(backColor));
    widget->setPalette(palette);
    // A QLabel does not paint its background role unless auto-fill is on, so without this line the
    // back colour would not show.
    widget->setAutoFillBackground(true);
}

YColor YControlEdit::getBackColor() const {
    if (!widget) return 0;
    return fromQColor(widget->palette().color(widget->backgroundRole()));
}

void YControlEdit::repaint() {
    if (widget) widget->update();
}
