#pragma once
// A fixed-size dialog window built from a control table in dialog units, with the hooks the
// shell overrides: set-up, commands from buttons and menus, and the user closing the window.

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <QDialog>
#include <QIcon>
#include <QRect>

#include "shell/YWindowContext.h"

// Text: several lines of read-only text the user can select and copy. Table: rows of columns
// from a model the owner sets, sorted by clicking a column's title.
enum class YControlKind { Label, Edit, PushButton, CheckBox, Text, Table };

// Position and size in dialog units (a quarter of the font's average character width, an
// eighth of its height); id 0 for controls nobody addresses.
struct YControlResource {
    int id;
    YControlKind kind;
    int x, y, width, height;
    const char* text;
};

struct YDialogResource {
    int width, height;
    const char* title;
    std::vector<YControlResource> controls;
};

class YDialog : public YWindowContext {
public:
    explicit YDialog(YDialogResource resource);
    virtual ~YDialog();
    YDialog(const YDialog&) = delete;
    YDialog& operator=(const YDialog&) = delete;

    // Runs the set-up hook once; the window stays hidden until the set-up shows it.
    void create();

    std::unique_ptr<YControl> createEdit(int id, const YString& name) override;
    std::unique_ptr<YControl> createButton(int id, const YString& name) override;

    QDialog* getWindow() const;
    // The widget of control `id`, or nullptr.
    QWidget* getControl(int id) const;
    void showWindow();
    void hideWindow();
    void setForegroundWindow();
    bool isWindowVisible() const;
    void setWindowText(const char* text);
    void setIcon(const QIcon& icon);
    // Hides the window for good: a later close by the user is not turned into a hide.
    void close();

    // Runs `call` on the window thread: at once when called there, otherwise queued. Never
    // waits for the window thread; queued calls die with the window.
    void runOnWindowThread(std::function<void()> call);
    // Queues the command for the window thread.
    void postCommand(int id);
    // Dialog units to pixels with the window's font.
    QRect mapDialogRect(int x, int y, int width, int height) const;

protected:
    virtual void onInitDialog() {}
    virtual void onCommand(int) {}
    virtual void onDialogClose() { hideWindow(); }

private:
    class Window;
    QWidget* makeControl(const YControlResource& control);
    QWidget* requireControl(int id) const;

    YDialogResource resource;
    std::unique_ptr<Window> window;
    std::map<int, QWidget*> controls;
    bool positioned = false;
};
