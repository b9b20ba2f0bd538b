/*
 * Runs the desktop window of the server. It builds the dialog from a fixed layout, binds the
 * settings to the controls through DialogFields, and starts and stops an HTTPServer over a
 * RequestDispatcher on command. The server reports back through this object as server events
 * (status lines, errors, start and stop) and as finished request records. Those reports may arrive
 * off the window thread, so widget changes go through runOnWindowThread, and records are queued
 * under a lock for a timer to move into the table. Exit saves the settings and the autostart
 * entry; while the server still runs, exit first tries bounded stop rounds on exitThread.
 */
#include "shell/MainDialog.h"

#include <algorithm>

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QStyle>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include "core/ProgramFolders.h"
#include "core/YException.h"
#include "core/YNetworkAddresses.h"
#include "core/YSystem.h"
#include "events/ErrorLog.h"
#include "shell/AutostartEntry.h"
#include "shell/PortAdvice.h"
#include "shell/QRCode.h"
#include "shell/QRCodeImage.h"
#include "shell/RequestDetails.h"
#include "shell/RequestFilter.h"
#include "shell/RequestTableModel.h"
#include "shell/SettingsFile.h"

namespace {
constexpr const char* PRODUCT_NAME = "Zorvane V0.9";
constexpr const char* WEBSITE_ADDRESS = "https://zorvane.example.org/";
constexpr const char* ERROR_STATUS = "An error occurred. Plese see log.";
constexpr const char* LISTENING_ON_ALL_ADDRESSES = "Listening on all addresses; other devices on this network can open:";
constexpr const char* NO_NETWORK_ADDRESS = "Listening on all addresses, but no network address was found.";

// Identifier 0 marks labels that no code looks up; every other control is fetched by its
// identifier through getControl.
YDialogResource dialogResource() {
    return {262, 323, "Zorvane 0.9", {
        {0, YControlKind::Label, 7, 7, 66, 8, "Webserver Host / IP"},
        {MainDialog::ID_HOST, YControlKind::Edit, 7, 18, 102, 14, ""},
        {0, YControlKind::Label, 115, 7, 14, 8, "Port"},
        {MainDialog::ID_PORT, YControlKind::Edit, 115, 18, 40, 14, ""},
        {0, YControlKind::Label, 7, 39, 50, 8, "Document Path"},
        {MainDialog::ID_DOCUMENT_PATH, YControlKind::Edit, 7, 50, 215, 14, ""},
        {MainDialog::ID_BROWSE, YControlKind::PushButton, 225, 50, 30, 14, "..."},
        {MainDialog::ID_QR_CODE, YControlKind::Label, 165, 1, 90, 48, ""},
        {MainDialog::ID_LIVE_RELOAD, YControlKind::CheckBox, 8, 69, 206, 10,
         "Live reload: pages reload when their files change"},
        {MainDialog::ID_REACHABLE, YControlKind::CheckBox, 8, 80, 206, 10,
         "Reachable from other devices on this network"},
        {MainDialog::ID_AUTOSTART, YControlKind::CheckBox, 8, 91, 206, 10,
         "Start automatically when System starts up (no NT-Service!)"},
        {MainDialog::ID_START, YControlKind::PushButton, 7, 122, 50, 14, "Start"},
        {MainDialog::ID_STOP, YControlKind::PushButton, 62, 122, 50, 14, "Stop"},
        {MainDialog::ID_STATUS, YControlKind::Label, 7, 108, 248, 8, ""},
        {MainDialog::ID_ADDRESS, YControlKind::Label, 120, 125, 135, 8, ""},
        {MainDialog::ID_USE_PORT, YControlKind::PushButton, 185, 122, 70, 14, "Use port"},
        // Its longest text, so that a wider font widens it; empty until the server listens on
        // all addresses.
        {MainDialog::ID_NETWORK_NOTE, YControlKind::Label, 7, 140, 248, 8, LISTENING_ON_ALL_ADDRESSES},
        {MainDialog::ID_NETWORK_ADDRESSES, YControlKind::Label, 7, 149, 248, 17, ""},
        {0, YControlKind::Label, 7, 171, 60, 8, "Requests"},
        {MainDialog::ID_FILTER, YControlKind::Edit, 190, 167, 140, 13, ""},
        {MainDialog::ID_REQUESTS, YControlKind::Table, 7, 182, 323, 117, ""},
        {0, YControlKind::Label, 337, 7, 100, 8, "Selected request"},
        {MainDialog::ID_DETAILS, YControlKind::Text, 337, 18, 180, 298, ""},
        {MainDialog::ID_CLEAR, YControlKind::PushButton, 280, 302, 50, 14, "Clear"},
    }};
}

// Room for a typical value or the title with its sort arrow; the target takes the rest.
void sizeColumns(QTreeView& table) {
    // One sample per column of RequestTableModel, in column order; a null entry marks the column
    // that stretches and is left unsized.
    const char* samples[] = {"88:88:88", "127.0.0.1", "DELETE", nullptr, "888", "8888888", "8888.8"};
    QFontMetrics metrics(table.font());
    int padding = metrics.horizontalAdvance("M");
    for (int column = 0; column < RequestTableModel::COLUMN_COUNT; ++column) {
        if (!samples[column]) continue;
        QString title = table.model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
        // Wide enough for the sample, or for the title plus one M of room for the sort arrow,
        // whichever is wider, then one more M. With a 10 px M, a 60 px sample and a 40 px title
        // give max(60, 50) + 10 = 70.
        int width = std::max(metrics.horizontalAdvance(samples[column]), metrics.horizontalAdvance(title) + padding) + padding;
        // The warning sign of rows with PHP messages stands in the first column.
        if (column == RequestTableModel::TIME) width += table.style()->pixelMetric(QStyle::PM_SmallIconSize) + padding;
        table.header()->resizeSection(column, width);
    }
}

// The icon shipped beside the program, the icon theme's when installed; a stock one when neither
// is there.
QIcon programIcon() {
    QIcon icon(QString::fromStdString((YSystem::getProgramDirectory() + "/zorvane.png").str()));
    // availableSizes is checked as well, since an icon made from a path that holds no image may
    // still not be null.
    if (!icon.isNull() && !icon.availableSizes().isEmpty()) return icon;
    if (QIcon::hasThemeIcon("zorvane")) return QIcon::fromTheme("zorvane");
    return QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
}
}

MainDialog::MainDialog(bool startAtOnce, bool withTray)
    : YDialog(dialogResource()), startAtOnce(startAtOnce), withTray(withTray) {
    // The owner is set here, before onInitDialog makes any bindings.
    fields.setOwner(this);
    dispatcher.setConfigDirectory(ProgramFolders::ofThisProgram().namedConfigDirectory());
    // Only status lines and errors change what the user sees; the rest is not even built.
    setServerEvents(this, 1);
    setRequestSink(this, true);
}

MainDialog::~MainDialog() {
    // No server thread may enter the sink once its widgets start to go.
    setRequestSink(nullptr);
    setServerEvents(nullptr);
    // Waits for an exit round that may still be inside its stop call, since that round calls back
    // into this object.
    exitThread.join();
    // Fields are dropped here, while the variables they point into are still whole.
    fields.clear();
}

void MainDialog::loadSettings() {
    loadSettingsFile(settings);
    // The entry's presence is the setting, whether or not cfg/init.txt exists.
    autostart = AutostartEntry::exists();
    // Set last, so if loadSettingsFile throws the flag stays false and saveSettings never writes
    // over the file or the entry.
    settingsLoaded = true;
}

void MainDialog::saveSettings() {
    // Settings that could not be read are never written over the file or the entry.
    if (!settingsLoaded) return;
    // The controls' values are copied into settings and autostart first, so what gets saved is
    // what the dialog shows.
    fields.updateVariables();
    try {
        saveSettingsFile(settings);
    } catch (const YException& e) {
        reportNotSaved(YFormattedString("The settings could not be saved to %s: %s", settingsFilePath().c_str(),
                                        e.toString().c_str()));
    }
    // Tried apart from the settings file, so a file that cannot be written still lets the entry
    // change, and each failure is reported on its own.
    try {
        if (autostart)
            AutostartEntry::write(YSystem::getProgramPath());
        else
            AutostartEntry::remove();
    } catch (const YException& e) {
        reportNotSaved(YFormattedString("The autostart entry %s could not be changed: %s", AutostartEntry::filePath().c_str(),
                                        e.toString().c_str()));
    }
}

// The user is told, not left to find old settings at the next start.
void MainDialog::reportNotSaved(const YString& text) {
    // Goes to the error log and also to the status line and the tray tip.
    appendErrorLog(text.c_str());
    showStatus(text);
}

void MainDialog::onInitDialog() {
    try {
        // Any failure here, reading the settings included, is shown and ends the program through
        // exitNow. Settings that were not loaded are never written back.
        loadSettings();
        QIcon icon = programIcon();
        setIcon(icon);
        setWindowText(PRODUCT_NAME);
        if (withTray) createTrayIcon(icon);
        startButton = YControlButton(qobject_cast<QAbstractButton*>(getControl(ID_START)));
        stopButton = YControlButton(qobject_cast<QAbstractButton*>(getControl(ID_STOP)));
        // Stays disabled until serverStarted enables it.
        stopButton.setEnabled(false);
        setUpRequestView();
        setUpNetworkView();
        fields.bindText(ID_HOST, settings.host);
        fields.bindUnsigned(ID_PORT, settings.port);
        fields.bindText(ID_DOCUMENT_PATH, settings.documentPath);
        // The status label is bound like a text field so that showStatus can set it through
        // updateControl. Being read-only keeps its empty text from failing validate, even though
        // text fields start out required.
        fields.bindText(ID_STATUS, statusText);
        fields.bindCheckBox(ID_LIVE_RELOAD, settings.liveReload);
        fields.bindCheckBox(ID_REACHABLE, settings.reachableFromNetwork);
        fields.bindCheckBox(ID_AUTOSTART, autostart);
        fields.setReadOnly(ID_STATUS, true);
        fields.setRequired(ID_HOST, true);
        // The host is already required as a text field; the port becomes required here and counts
        // as empty when its text reads as 0.
        fields.setRequired(ID_PORT, true);
        fields.updateControls();
        // Without a tray icon a hidden window could never be reached again.
        if (!startAtOnce || !withTray) showWindow();
        // Starts through the same command as the Start button, validation included.
        if (startAtOnce) onCommand(ID_START);
    } catch (const YException& e) {
        showException(e);
        exitNow();
    }
}

void MainDialog::createTrayIcon(const QIcon& icon) {
    trayItems = std::make_unique<QMenu>();
    auto addItem = [this](int id, const char* text) {
        // Each menu item goes to onCommand with its identifier, the same path the dialog's buttons
        // take.
        QObject::connect(trayItems->addAction(text), &QAction::triggered, getWindow(), [this, id] { onCommand(id); });
    };
    addItem(ID_OPEN_BROWSER, "Open in Browser");
    addItem(ID_CONFIGURATION, "Configuration");
    addItem(ID_SHOW_REQUESTS, "Requests");
    addItem(ID_WEBSITE, "Website of Zorvane");
    trayItems->addSeparator();
    addItem(ID_EXIT, "Exit Zorvane V0.9");

    // Parented to the window, so Qt deletes the icon with the window. The menu stays owned by
    // trayItems, since setting it as the context menu does not transfer ownership.
    trayIcon = new QSystemTrayIcon(icon, getWindow());
    trayIcon->setContextMenu(trayItems.get());
    setTrayTip(PRODUCT_NAME);
    QObject::connect(trayIcon, &QSystemTrayIcon::activated, getWindow(), [this](QSystemTrayIcon::ActivationReason reason) {
        // Only a double click opens the window; every other activation is ignored.
        if (reason != QSystemTrayIcon::DoubleClick) return;
        showWindow();
        setForegroundWindow();
    });
    trayIcon->show();
}

void MainDialog::setTrayTip(const YString& text) {
    // Cut to TOOLTIP_LENGTH characters after UTF-8 decoding, so a long error line fits in the tip.
    if (trayIcon) trayIcon->setToolTip(QString::fromUtf8(text.c_str()).left(TOOLTIP_LENGTH));
}

QString MainDialog::getTrayTip() const { return trayIcon ? trayIcon->toolTip() : QString(); }

void MainDialog::deleteTrayIcon() {
    // Only hidden here; the icon itself is deleted with its parent window.
    if (trayIcon) trayIcon->hide();
}

void MainDialog::onCommand(int id) {
    try {
        switch (id) {
        case ID_CONFIGURATION:
            showWindow();
            setForegroundWindow();
            break;
        case ID_START:
            startServer();
            break;
        case ID_STOP:
            stopServer();
            break;
        case ID_BROWSE:
            browseDocumentPath();
            break;
        case ID_EXIT:
            requestExit();
            break;
        case ID_WEBSITE:
            openAddress(WEBSITE_ADDRESS);
            break;
        case ID_OPEN_BROWSER:
            openAddress(siteAddress());
            break;
        case ID_SHOW_REQUESTS:
            showWindow();
            setForegroundWindow();
            requestView->scrollToBottom();
            break;
        case ID_CLEAR:
            requestRows->clear();
            // An invalid index empties the details pane, since the selected row is gone.
            showDetailsOf(QModelIndex());
            break;
        case ID_USE_PORT:
            useOfferedPort();
            break;
        default:
            break;
        }
    } catch (const YException& e) {
        ::logMessage(e.toString().c_str(), -1);
        // A failed command is logged at level -1 and also shown in a message box.
        showException(e);
    }
}

void MainDialog::startServer() {
    // Validation comes before the controls are read, so text that fails it never reaches settings.
    if (!fields.validate()) {
        showMessage("Please check marked fields.", "Information");
        return;
    }
    fields.updateVariables();
    // The variables are updated even when the server already runs; a second start does nothing
    // more.
    if (server.isRunning()) return;
    ::logMessage("Webserver starting ...", 1);
    // The server's workers and the scripts they run need an absolute document root.
    ServerSettings serverSettings = settings;
    // Only the copy handed to the server is made absolute; the dialog keeps, and later saves, the
    // path as it was typed.
    serverSettings.documentPath = absoluteDocumentPath(settings.documentPath);
    server.setSettings(serverSettings);
    try {
        server.start();
    } catch (const YBindException& e) {
        // A bind failure may offer a free port through the Use port button. Any advice text is
        // added to the error; with no advice the original exception is rethrown unchanged.
        YString advice = offerPort(e, serverSettings);
        if (advice.isEmpty()) throw;
        throw YException(e.toString() + " " + advice);
    }
}

YString MainDialog::offerPort(const YBindException& e, const ServerSettings& tried) {
    PortAdvice advice = advisePort(tried, e.getSystemError());
    // Kept for useOfferedPort; a value of 0 leaves the button hidden.
    offeredPort = advice.freePort;
    if (offeredPort != 0) {
        auto* button = qobject_cast<QAbstractButton*>(getControl(ID_USE_PORT));
        button->setText(QString("Use port %1").arg(offeredPort));
        button->show();
    }
    return advice.text;
}

void MainDialog::useOfferedPort() {
    // There is nothing to use unless the last bind failure found a free port.
    if (offeredPort == 0) return;
    settings.port = offeredPort;
    fields.updateControl(ID_PORT);
    getControl(ID_USE_PORT)->hide();
    // Starts again at once with the new port, through the same validation as a click on Start.
    startServer();
}

void MainDialog::stopServer() {
    if (!server.isRunning()) return;
    ::logMessage("Webserver stopping ...", 1);
    // Only asks the server to stop; the buttons change later, when serverStopped is called.
    server.requestStop();
}

void MainDialog::browseDocumentPath() {
    QString folder = chooseFolder();
    // A cancelled folder dialog returns an empty string and leaves the path as it was.
    if (folder.isEmpty()) return;
    settings.documentPath = folder.toStdString();
    fields.updateControl(ID_DOCUMENT_PATH);
}

void MainDialog::onDialogClose() {
    // Without a tray icon a closed window could not be brought back, so closing it exits.
    if (withTray)
        hideWindow();
    else
        requestExit();
}

void MainDialog::requestExit() {
    if (exited) return;
    // A round under way posts the exit command itself when it is done.
    if (exitRoundRunning) return;
    // While the server still runs, up to EXIT_ROUNDS rounds on exitThread each stop it with a wait
    // of EXIT_WAIT_MS, keeping the window thread free. Each round posts ID_EXIT, which brings the
    // call back here. Once the rounds run out or the server is no longer running, exitNow ends the
    // program.
    if (exitAttempts < EXIT_ROUNDS && server.isRunning()) {
        exitRoundRunning = true;
        exitThread.start(*this);
        return;
    }
    exitNow();
}

void MainDialog::run() {
    // Counted first, so a round whose stop throws still counts toward EXIT_ROUNDS.
    ++exitAttempts;
    try {
        server.stop(EXIT_WAIT_MS);
    } catch (...) {
    }
    // Cleared before posting, so the posted ID_EXIT is not ignored as if a round were still under
    // way.
    exitRoundRunning = false;
    postCommand(ID_EXIT);
}

void MainDialog::exitNow() {
    // Saved before the window closes, while the controls still hold the user's values.
    saveSettings();
    deleteTrayIcon();
    close();
    // Once exited is set, later exit requests and endSession do nothing.
    exited = true;
    quitApplication();
}

void MainDialog::endSession() {
    if (exited) return;
    // Ends at once, without the stop rounds that requestExit would run.
    exitNow();
}

void MainDialog::serverStarted() {
    // The buttons are changed only on the window thread, since server events may arrive on
    // another.
    runOnWindowThread([this] {
        startButton.setEnabled(false);
        stopButton.setEnabled(true);
    });
    showAddress(true);
    showNetworkAccess(true);
    ::logMessage("Webserver running ...", 1);
}

void MainDialog::serverStopped() {
    runOnWindowThread([this] {
        startButton.setEnabled(true);
        stopButton.setEnabled(false);
    });
    showAddress(false);
    showNetworkAccess(false);
    ::logMessage("Webserver stopped", 1);
}

void MainDialog::logMessage(const char* text, int level) {
    // Level 1 is a status line. Level -1 is an error: it goes to the error log, and the status
    // line only points to the log. All other levels are dropped.
    if (level == 1) return showStatus(text);
    if (level != -1) return;
    appendErrorLog(text);
    showStatus(ERROR_STATUS);
}

void MainDialog::showStatus(const YString& text) {
    // text is captured by value because the lambda may run after this call has returned.
    runOnWindowThread([this, text] {
        statusText = text;
        fields.updateControl(ID_STATUS);
        setTrayTip(text);
    });
}

void MainDialog::showMessage(const char* text, const char* title) {
    QMessageBox::information(getWindow(), QString::fromUtf8(title), QString::fromUtf8(text));
}

void MainDialog::showException(const YException& e) {
    QMessageBox::warning(getWindow(), "Error", QString::fromUtf8(e.toString().c_str()));
}

QString MainDialog::chooseFolder() { return QFileDialog::getExistingDirectory(getWindow(), "Select Document Path"); }

void MainDialog::quitApplication() { QCoreApplication::exit(0); }

void MainDialog::openAddress(const QString& address) { QDesktopServices::openUrl(QUrl(address)); }

QString MainDialog::siteAddress() const {
    // While the server runs, this is its bound port, which differs from settings.port when that is
    // 0; otherwise it is the configured port.
    unsigned port = server.isRunning() ? server.getBoundPort() : settings.port;
    return QString::fromUtf8(YNetworkAddresses::url(settings.host, port).c_str());
}

std::vector<YString> MainDialog::findNetworkAddresses(unsigned port) const {
    return YNetworkAddresses::siteUrls(YNetworkAddresses::ofThisMachine(), port);
}

void MainDialog::setUpNetworkView() {
    auto* addresses = qobject_cast<QLabel*>(getControl(ID_NETWORK_ADDRESSES));
    addresses->setTextFormat(Qt::RichText);
    addresses->setWordWrap(true);
    addresses->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QObject::connect(addresses, &QLabel::linkActivated, getWindow(), [this](const QString& link) { openAddress(link); });
    qobject_cast<QLabel*>(getControl(ID_QR_CODE))->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    showNetworkAccess(false);
}

void MainDialog::showNetworkAccess(bool running) {
    runOnWindowThread([this, running] {
        // Reads the settings the server runs with, not the dialog's, so a changed check box shows
        // no addresses until the next start.
        bool listening = running && server.getSettings().reachableFromNetwork;
        std::vector<YString> urls;
        if (listening) urls = findNetworkAddresses(server.getBoundPort());
        QString note;
        // When not listening on all addresses, the note and the links are empty, and showQRCode
        // clears the image.
        if (listening) note = urls.empty() ? NO_NETWORK_ADDRESS : LISTENING_ON_ALL_ADDRESSES;
        qobject_cast<QLabel*>(getControl(ID_NETWORK_NOTE))->setText(note);
        QStringList links;
        // Each address becomes its own link, which the label's linkActivated handler opens.
        for (const YString& url : urls) links << QString("<a href=\"%1\">%1</a>").arg(QString::fromUtf8(url.c_str()));
        qobject_cast<QLabel*>(getControl(ID_NETWORK_ADDRESSES))->setText(links.join("&nbsp;&nbsp; "));
        showQRCode(urls.empty() ? YString() : urls.front());
    });
}

void MainDialog::showQRCode(const YString& text) {
    auto* label = qobject_cast<QLabel*>(getControl(ID_QR_CODE));
    label->clear();
    label->setToolTip(QString());
    if (text.isEmpty()) return;
    QRCode code(text);
    // Whole pixels a module, as large as the place allows: a phone reads it off the screen.
    int modules = code.size() + 2 * QRCode::QUIET_ZONE;
    // Modules include a quiet zone on each side. A code of 33 modules in all, shown in a label 100
    // by 144 pixels, gets 100 / 33 = 3 pixels a module. A label smaller than the code still gets 1
    // pixel a module.
    int modulePixels = std::max(1, std::min(label->width(), label->height()) / modules);
    label->setPixmap(QPixmap::fromImage(qrCodeImage(code, modulePixels)));
    label->setToolTip(QString("QR code of %1").arg(QString::fromUtf8(text.c_str())));
}

void MainDialog::showAddress(bool running) {
    runOnWindowThread([this, running] {
        auto* label = qobject_cast<QLabel*>(getControl(ID_ADDRESS));
        label->setText(running ? QString("<a href=\"%1\">%1</a>").arg(siteAddress()) : QString());
        // Once the server runs, the last port offer no longer applies.
        if (running) getControl(ID_USE_PORT)->hide();
    });
}

void MainDialog::setUpRequestView() {
    auto* address = qobject_cast<QLabel*>(getControl(ID_ADDRESS));
    address->setTextFormat(Qt::RichText);
    address->setOpenExternalLinks(true);
    getControl(ID_USE_PORT)->hide();

    // Both models are parented to the window, so Qt deletes them with it.
    requestRows = new RequestTableModel(REQUEST_ROWS, getWindow());
    requestFilter = new RequestFilter(getWindow());
    requestFilter->setSourceModel(requestRows);
    requestView = qobject_cast<QTreeView*>(getControl(ID_REQUESTS));
    // The view shows the filter model, so a view row must be mapped to the source before recordAt
    // is called, as showDetailsOf does.
    requestView->setModel(requestFilter);
    QHeaderView* header = requestView->header();
    // Arrival order until a column's title is clicked; a third click goes back to it.
    header->setSortIndicatorClearable(true);
    header->setSortIndicator(-1, Qt::AscendingOrder);
    header->setStretchLastSection(false);
    // Only the target column stretches; the others get fixed widths from sizeColumns.
    header->setSectionResizeMode(RequestTableModel::TARGET, QHeaderView::Stretch);
    sizeColumns(*requestView);
    QObject::connect(requestView->selectionModel(), &QItemSelectionModel::currentRowChanged, getWindow(),
                     [this](const QModelIndex& row) { showDetailsOf(row); });

    auto* filter = qobject_cast<QLineEdit*>(getControl(ID_FILTER));
    filter->setPlaceholderText("Filter: text, 4xx, 5xx");
    filter->setClearButtonEnabled(true);
    QObject::connect(filter, &QLineEdit::textChanged, getWindow(), [this](const QString& text) { requestFilter->setFilterText(text); });

    auto* details = qobject_cast<QPlainTextEdit*>(getControl(ID_DETAILS));
    details->setPlaceholderText("The request line and header fields, the answer's, and the PHP messages of the selected request");

    requestTimer = new QTimer(getWindow());
    QObject::connect(requestTimer, &QTimer::timeout, getWindow(), [this] { flushRequests(); });
    // Queued records are moved into the table in batches every REQUEST_BATCH_MS, never one at a
    // time from the reporting thread.
    requestTimer->start(REQUEST_BATCH_MS);
}

void MainDialog::requestDone(const RequestRecord& record) {
    // The lock is shared only with flushRequests, which empties the queue on the window thread.
    std::lock_guard<std::mutex> hold(requestsLock);
    // With more than twice REQUEST_ROWS pending, the oldest REQUEST_ROWS are dropped. If
    // REQUEST_ROWS were 500, the 1001st record would trim the queue to 501.
    pendingRequests.push_back(record);
    // Rows the view would drop at once are not kept.
    if (pendingRequests.size() > 2 * static_cast<size_t>(REQUEST_ROWS))
        pendingRequests.erase(pendingRequests.begin(), pendingRequests.begin() + REQUEST_ROWS);
}

void MainDialog::flushRequests() {
    std::vector<RequestRecord> batch;
    {
        std::lock_guard<std::mutex> hold(requestsLock);
        // Swapped so the lock is held only for the swap, not while rows are added.
        batch.swap(pendingRequests);
    }
    if (batch.empty() || !requestRows) return;
    QScrollBar* bar = requestView->verticalScrollBar();
    // Checked before appending, so being at the bottom means the user was following the newest
    // rows.
    bool following = bar->value() == bar->maximum();
    requestRows->append(batch);
    // A user reading older rows is not pulled away from them.
    if (following) requestView->scrollToBottom();
}

void MainDialog::showDetailsOf(const QModelIndex& row) {
    auto* details = qobject_cast<QPlainTextEdit*>(getControl(ID_DETAILS));
    if (!row.isValid()) return details->clear();
    // recordAt takes a row of the source model, hence mapToSource for a sorted or filtered view.
    details->setPlainText(requestDetails(requestRows->recordAt(requestFilter->mapToSource(row).row())));
}
