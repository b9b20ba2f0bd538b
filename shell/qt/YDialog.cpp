/*
 * Builds a fixed-size Qt dialog from a YDialogResource. The constructor makes one widget per
 * control, converts its dialog units to pixels, records each addressed control by id and sizes the
 * window to fit them. Buttons and check boxes call the onCommand hook with their id, and the inner
 * Window turns the user's close into onDialogClose until close() marks it as closing. create()
 * must be called after construction to run onInitDialog, because a virtual call made from the base
 * constructor would not reach the override.
 */
#include "shell/qt/YDialog.h"

#include <algorithm>

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTreeView>

#include "core/YException.h"
#include "shell/qt/YControlButton.h"
#include "shell/qt/YControlEdit.h"

// Turns the user's closing (title bar, Escape) into the dialog's close hook.
class YDialog::Window : public QDialog {
public:
    explicit Window(YDialog& owner) : owner(owner) {}
    bool closing = false;

protected:
    // The hook may end the program, which closes the window from inside this event.
    void closeEvent(QCloseEvent* event) override {
        // The hook may call close(), which sets `closing`. The flag is therefore read again
        // afterwards, and the event is accepted only in that case; otherwise the window stays open
        // and the hook has decided (hiding it, by default).
        if (!closing) owner.onDialogClose();
        if (closing)
            event->accept();
        else
            event->ignore();
    }
    // Escape ends up here; without this override QDialog would hide the window and skip the hook.
    void reject() override {
        if (!closing) owner.onDialogClose();
    }

private:
    YDialog& owner;
};

YDialog::YDialog(YDialogResource dialogResource) : resource(std::move(dialogResource)), window(std::make_unique<Window>(*this)) {
    window->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint);
    window->setWindowTitle(QString::fromUtf8(resource.title));
    // The union of every control's rectangle, so a widened caption can make the window wider.
    QRect used;
    for (const YControlResource& control : resource.controls) {
        QWidget* widget = makeControl(control);
        QRect place = mapDialogRect(control.x, control.y, control.width, control.height);
        // Fonts wider than the one the table was drawn for must not clip a caption.
        bool caption = control.kind == YControlKind::Label || control.kind == YControlKind::CheckBox;
        if (caption && widget->sizeHint().width() > place.width()) place.setWidth(widget->sizeHint().width());
        widget->setGeometry(place);
        used |= place;
        // Controls with id 0 are placed but not recorded, so getControl(0) returns nullptr; if an
        // id appears twice, the later widget wins.
        if (control.id != 0) {
            widget->setObjectName(QString::number(control.id));
            controls[control.id] = widget;
        }
    }
    QSize size = mapDialogRect(0, 0, resource.width, resource.height).size();
    int margin = mapDialogRect(0, 0, 7, 0).width();
    // Example, with an average width of 7: a table 200 units wide gives (1400+2)/4 = 350 px and
    // the margin (49+2)/4 = 12 px. A caption ending at right() 355 then makes the width max(350,
    // 355+1+12) = 368.
    window->setFixedSize(std::max(size.width(), used.right() + 1 + margin), size.height());
}

YDialog::~YDialog() = default;

QWidget* YDialog::makeControl(const YControlResource& control) {
    QString text = QString::fromUtf8(control.text);
    switch (control.kind) {
    case YControlKind::Edit:
        return new QLineEdit(text, window.get());
    case YControlKind::PushButton: {
        auto* button = new QPushButton(text, window.get());
        // The dialog has no default button: Enter in a field must not start the server.
        button->setAutoDefault(false);
        // The window is the connection's context, so the lambda holding `this` is disconnected
        // when the window, owned by this dialog, is destroyed.
        QObject::connect(button, &QPushButton::clicked, window.get(), [this, id = control.id] { onCommand(id); });
        return button;
    }
    case YControlKind::CheckBox: {
        auto* box = new QCheckBox(text, window.get());
        // clicked fires only on the user's click, never on setChecked, so setting a box from code
        // runs no command.
        QObject::connect(box, &QCheckBox::clicked, window.get(), [this, id = control.id] { onCommand(id); });
        return box;
    }
    case YControlKind::Table: {
        auto* table = new QTreeView(window.get());
        table->setRootIsDecorated(false);
        table->setItemsExpandable(false);
        // Rows of one height keep a full table cheap to scroll and to fill.
        table->setUniformRowHeights(true);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setSelectionMode(QAbstractItemView::SingleSelection);
        table->setSortingEnabled(true);
        return table;
    }
    case YControlKind::Text: {
        auto* area = new QPlainTextEdit(text, window.get());
        area->setReadOnly(true);
        return area;
    }
    case YControlKind::Label:
        break;
    }
    // Label breaks out of the switch and ends here as a QLabel.
    return new QLabel(text, window.get());
}

void YDialog::create() { onInitDialog(); }

QRect YDialog::mapDialogRect(int x, int y, int width, int height) const {
    QFontMetrics metrics(window->font());
    // The advance of the 52 letters divided by 26 is twice the average width; adding 1 and halving
    // rounds it. Example: 364 / 26 = 14, and (14 + 1) / 2 = 7.
    int averageWidth = (metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 + 1) / 2;
    int lineHeight = metrics.height();
    // Both conversions round to the nearest pixel. Example: 10 units at width 7 give (70+2)/4 = 18
    // px; 14 units at line height 16 give (224+4)/8 = 28 px.
    auto horizontal = [averageWidth](int units) { return (units * averageWidth + 2) / 4; };
    auto vertical = [lineHeight](int units) { return (units * lineHeight + 4) / 8; };
    return QRect(horizontal(x), vertical(y), horizontal(width), vertical(height));
}

QWidget* YDialog::requireControl(int id) const {
    QWidget* widget = getControl(id);
    if (!widget) throw YException(YFormattedString("The dialog has no control %d", id));
    return widget;
}

std::unique_ptr<YControl> YDialog::createEdit(int id, const YString&) {
    QWidget* widget = requireControl(id);
    // A QLabel passes as well, because YControlEdit serves static texts too.
    if (!qobject_cast<QLineEdit*>(widget) && !qobject_cast<QLabel*>(widget))
        throw YException(YFormattedString("Control %d is not a text control", id));
    return std::make_unique<YControlEdit>(widget);
}

std::unique_ptr<YControl> YDialog::createButton(int id, const YString&) {
    auto* button = qobject_cast<QAbstractButton*>(requireControl(id));
    if (!button) throw YException(YFormattedString("Control %d is not a button", id));
    return std::make_unique<YControlButton>(button);
}

QDialog* YDialog::getWindow() const { return window.get(); }

QWidget* YDialog::getControl(int id) const {
    auto found = controls.find(id);
    return found == controls.end() ? nullptr : found->second;
}

void YDialog::showWindow() {
    // The window is centred on its first show only; later shows keep wherever the user moved it.
    if (!positioned) {
        if (QScreen* screen = window->screen()) {
            QRect frame(QPoint(), window->size());
            frame.moveCenter(screen->availableGeometry().center());
            window->move(frame.topLeft());
        }
        // Set even when no screen is known, so a later show does not try again.
        positioned = true;
    }
    window->show();
}

void YDialog::hideWindow() { window->hide(); }

void YDialog::setForegroundWindow() {
    window->raise();
    window->activateWindow();
}

bool YDialog::isWindowVisible() const { return window->isVisible(); }

void YDialog::setWindowText(const char* text) { window->setWindowTitle(QString::fromUtf8(text)); }

void YDialog::setIcon(const QIcon& icon) { window->setWindowIcon(icon); }

void YDialog::close() {
    // Set before close() so that closeEvent accepts at once and does not call the hook.
    window->closing = true;
    window->close();
}

void YDialog::runOnWindowThread(std::function<void()> call) {
    // On the window thread the call runs before this returns. Otherwise it is queued with the
    // window as context, so Qt drops it if the window is destroyed first.
    if (QThread::currentThread() == window->thread()) return call();
    QMetaObject::invokeMethod(window.get(), std::move(call), Qt::QueuedConnection);
}

void YDialog::postCommand(int id) {
    // This always queues, even on the window thread, so onCommand runs only after the current
    // event handler has returned.
    QMetaObject::invokeMethod(window.get(), [this, id] { onCommand(id); }, Qt::QueuedConnection);
}
