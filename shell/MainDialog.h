#pragma once
// The program's one window: the configuration dialog with its tray icon and menu. It owns the
// server, is its events sink, loads and saves the settings and checks its fields on Start.

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <QString>

#include "core/ServerSettings.h"
#include "core/YThread.h"
#include "events/RequestLog.h"
#include "events/ServerEvents.h"
#include "content/RequestDispatcher.h"
#include "http/HTTPServer.h"
#include "shell/DialogFields.h"
#include "shell/qt/YControlButton.h"
#include "shell/qt/YDialog.h"

class QMenu;
class QModelIndex;
class QSystemTrayIcon;
class QTimer;
class QTreeView;
class RequestFilter;
class RequestTableModel;

class MainDialog : public YDialog, public ServerEvents, public RequestSink, public YRunable {
public:
    enum Id {
        ID_CONFIGURATION = 1000,
        ID_START = 1001,
        ID_HOST = 1002,
        ID_PORT = 1003,
        ID_DOCUMENT_PATH = 1004,
        ID_STATUS = 1007,
        ID_STOP = 1008,
        ID_AUTOSTART = 1009,
        ID_BROWSE = 1010,
        ID_ADDRESS = 1011,
        ID_USE_PORT = 1012,
        ID_REQUESTS = 1013,
        ID_CLEAR = 1014,
        ID_DETAILS = 1015,
        ID_LIVE_RELOAD = 1020,
        ID_REACHABLE = 1021,
        ID_NETWORK_NOTE = 1022,
        ID_NETWORK_ADDRESSES = 1023,
        ID_QR_CODE = 1024,
        ID_FILTER = 1030,
        ID_EXIT = 1099,
        ID_WEBSITE = 1100,
        ID_OPEN_BROWSER = 1101,
        ID_SHOW_REQUESTS = 1102,
    };
    // Rows the request view keeps; older ones scroll out.
    static constexpr int REQUEST_ROWS = 1000;
    static constexpr int REQUEST_BATCH_MS = 250;
    static constexpr int TOOLTIP_LENGTH = 63;
    static constexpr int EXIT_ROUNDS = 3;
    static constexpr long EXIT_WAIT_MS = 5000;

    // `startAtOnce`: the program was started with -autostart (stay hidden, serve at once).
    // `withTray`: the desktop has a notification area; without one the dialog is the main
    // window and closing it ends the program.
    MainDialog(bool startAtOnce, bool withTray);
    ~MainDialog() override;

    void loadSettings();
    void saveSettings();
    // The user's session ends: save, drop the tray icon, quit; the server is not stopped first.
    void endSession();

    // ServerEvents: any thread; widgets are reached on the window thread only.
    void serverStarted() override;
    void serverStopped() override;
    void logMessage(const char* text, int level) override;
    // RequestSink: any thread; rows reach the view in batches on the window thread.
    void requestDone(const RequestRecord& record) override;
    // Moves the waiting rows into the view (the batch timer calls it).
    void flushRequests();

    // The exit thread: one waiting stop, then the exit command goes back to the window thread.
    void run() override;

    bool hasExited() const { return exited; }
    QString getTrayTip() const;
    const YString& getStatusText() const { return statusText; }
    const HTTPServer& getServer() const { return server; }
    // The address the site is served at, as the browser gets it.
    QString siteAddress() const;

protected:
    void onInitDialog() override;
    void onCommand(int id) override;
    void onDialogClose() override;

    // Message boxes and the folder browser; tests replace them.
    virtual void showMessage(const char* text, const char* title);
    virtual void showException(const YException& e);
    // An empty text when the user cancelled.
    virtual QString chooseFolder();
    // Ends the window message loop.
    virtual void quitApplication();
    // Opens the address in the user's browser.
    virtual void openAddress(const QString& address);
    // The URLs other devices on the network could use at `port`; tests give their own.
    virtual std::vector<YString> findNetworkAddresses(unsigned port) const;

private:
    void createTrayIcon(const QIcon& icon);
    void setTrayTip(const YString& text);
    void deleteTrayIcon();
    void showStatus(const YString& text);
    void reportNotSaved(const YString& text);
    void startServer();
    void stopServer();
    void browseDocumentPath();
    void setUpRequestView();
    // The details pane shows the request of `row` (of the sorted, filtered view), or nothing.
    void showDetailsOf(const QModelIndex& row);
    // Offers a free port beside the status line; gives the advice for the message.
    YString offerPort(const YBindException& e, const ServerSettings& tried);
    void useOfferedPort();
    void showAddress(bool running);
    void setUpNetworkView();
    // While the server listens on all addresses: the note, the addresses as links and the QR
    // code of the first; hidden otherwise.
    void showNetworkAccess(bool running);
    // The QR code of `text` in its place; none for an empty text.
    void showQRCode(const YString& text);
    void requestExit();
    void exitNow();

    DialogFields fields;
    RequestDispatcher dispatcher;
    HTTPServer server{dispatcher};
    ServerSettings settings;
    bool autostart = false;
    YControlButton startButton;
    YControlButton stopButton;
    YString statusText;
    std::atomic<unsigned> exitAttempts{0};
    std::atomic<bool> exitRoundRunning{false};
    std::unique_ptr<QMenu> trayItems;
    QTreeView* requestView = nullptr;
    RequestTableModel* requestRows = nullptr;
    RequestFilter* requestFilter = nullptr;
    QTimer* requestTimer = nullptr;
    std::mutex requestsLock;
    std::vector<RequestRecord> pendingRequests;
    uint32_t offeredPort = 0;
    QSystemTrayIcon* trayIcon = nullptr;
    bool startAtOnce;
    bool withTray;
    bool settingsLoaded = false;
    bool exited = false;
    YThread exitThread;
};
