// The configuration dialog under Qt's offscreen platform, with a real server on loopback.

#include <gtest/gtest.h>

#include <filesystem>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <netinet/in.h>
#include <optional>
#include <regex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTreeView>

#include "core/YSystem.h"
#include "shell/MainDialog.h"
#include "shell/RequestTableModel.h"
#include "support/QRCodeReading.h"
#include "support/TestSupport.h"

// Failures show Qt's texts as text.
void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
// Joins the list with " | " between braces, so a failed comparison of menu items or of a column
// shows every entry.
void PrintTo(const QStringList& texts, std::ostream* out) { *out << '{' << texts.join(" | ").toStdString() << '}'; }

namespace {
// The dialog with its message boxes, folder browser and quit recorded instead of shown.
class TestDialog : public MainDialog {
public:
    using MainDialog::MainDialog;
    // Exposes the protected command handler, so tests can press a button by its id without a
    // click.
    void command(int id) { onCommand(id); }
    QLineEdit* edit(int id) const { return qobject_cast<QLineEdit*>(getControl(id)); }
    QAbstractButton* button(int id) const { return qobject_cast<QAbstractButton*>(getControl(id)); }
    QString status() const { return qobject_cast<QLabel*>(getControl(ID_STATUS))->text(); }
    // A field counts as marked when its edit's base colour is pure red.
    bool isMarked(int id) const { return edit(id)->palette().color(QPalette::Base) == QColor(255, 0, 0); }
    // Null when the dialog has no tray icon; choose below needs one to exist.
    QMenu* trayMenu() const {
        auto* icon = getWindow()->findChild<QSystemTrayIcon*>();
        return icon ? icon->contextMenu() : nullptr;
    }
    // Chooses the tray menu item with `text`, as the user would.
    void choose(const char* text) {
        // Triggers the first action whose text matches exactly. When no item matches, the test
        // fails instead of crashing.
        for (QAction* action : trayMenu()->actions())
            if (action->text() == text) return action->trigger();
        ADD_FAILURE() << "no menu item " << text;
    }

    std::vector<std::pair<std::string, std::string>> messages;
    std::vector<std::string> exceptions;
    QString folder;
    int quits = 0;

protected:
    // The overrides below record instead of showing or acting, so the dialog runs without a user
    // and the test can inspect what it asked for.
    void showMessage(const char* text, const char* title) override { messages.emplace_back(text, title); }
    void showException(const YException& e) override { exceptions.push_back(e.toString().str()); }
    // Returns whatever the test put in folder, as if the user had picked it.
    QString chooseFolder() override { return folder; }
    void quitApplication() override { ++quits; }
    // Records the address instead of opening a browser.
    void openAddress(const QString& address) override { opened.push_back(address.toStdString()); }
    // Addresses from the documentation ranges, never connected to; none when `noNetwork`.
    std::vector<YString> findNetworkAddresses(unsigned port) const override {
        // Lets a test see the dialog when no network address is found.
        if (noNetwork) return {};
        // One IPv4 and one bracketed IPv6 address, both carrying the server's port, so the tests
        // can check the link list and that the QR code shows the first.
        return {YFormattedString("http://198.51.100.7:%u/", port), YFormattedString("http://[2001:db8::7]:%u/", port)};
    }

public:
    bool noNetwork = false;
    QLabel* label(int id) const { return qobject_cast<QLabel*>(getControl(id)); }
    std::vector<std::string> opened;
    QTreeView* requests() const { return qobject_cast<QTreeView*>(getControl(ID_REQUESTS)); }
    // The rows as the view shows them: sorted and filtered.
    int rowCount() const { return requests()->model()->rowCount(); }
    // Goes through the view's model, so row means the sorted and filtered row, not the order of
    // arrival.
    QVariant cell(int row, int column, int role) const { return requests()->model()->index(row, column).data(role); }
    QString text(int row, int column) const { return cell(row, column, Qt::DisplayRole).toString(); }
    QStringList column(int column) const {
        QStringList texts;
        for (int row = 0; row < rowCount(); ++row) texts << text(row, column);
        return texts;
    }
    QString details() const { return qobject_cast<QPlainTextEdit*>(getControl(ID_DETAILS))->toPlainText(); }
    // A click on the column's title, as the user makes it.
    void clickTitle(int column) {
        QHeaderView* header = requests()->header();
        // Clicks the middle of the column's section, in the header viewport's coordinates.
        QPoint middle(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, middle);
    }
    QString address() const { return qobject_cast<QLabel*>(getControl(ID_ADDRESS))->text(); }
};

// Processes window events until `done` holds; false after 20 s.
bool processEventsUntil(const std::function<bool()>& done) {
    // Bounded at 20 s, so a dialog that never reaches the state fails the test instead of hanging
    // it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // Lines and rows from other threads reach the widgets only while events are processed. The
        // short sleep keeps the loop from spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}


// A program directory of its own: cfg/init.txt, www/, error.log and the autostart entry.
class MainDialogTest : public ::testing::Test {
protected:
    // XDG_CONFIG_HOME is redirected so the autostart entry lands inside the temporary directory.
    // The current directory is switched so that cfg/, www/ and error.log resolve there.
    void SetUp() override {
        previousDirectory = YSystem::getCurrentDirectory().str();
        // Remembers whether the variable was set at all, so TearDown can unset it instead of
        // setting it empty.
        if (const char* config = std::getenv("XDG_CONFIG_HOME")) previousConfig = config;
        setenv("XDG_CONFIG_HOME", directory.file("config").c_str(), 1);
        directory.write("www/index.html", "<p>served by the dialog</p>\n");
        // If the switch fails, the test ends here, before any dialog reads the wrong directory.
        ASSERT_TRUE(YSystem::setCurrentDirectory(directory.path().c_str()));
    }
    // Restores the directory and the variable, so later tests see the process as it was.
    void TearDown() override {
        YSystem::setCurrentDirectory(previousDirectory.c_str());
        if (previousConfig)
            setenv("XDG_CONFIG_HOME", previousConfig->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }
    void writeSettings(const std::string& host, unsigned port, const std::string& extra = "") {
        // extra comes first, so lines such as foreign=line sit before the three settings.
        directory.write("cfg/init.txt", extra + "httpHost=" + host + "\nhttpPort=" + std::to_string(port) + "\ndocPath=www\n");
    }
    std::string autostartFile() const { return directory.file("config/autostart/zorvane.desktop"); }

    TempDirectory directory;
    std::string previousDirectory;
    std::optional<std::string> previousConfig;
};

struct WrongFieldCase {
    const char* name;
    const char* host;
    const char* port;
    int marked;
};
// Each row leaves exactly one field wrong. The port field is marked both for 0 and for empty text.
const WrongFieldCase wrongFieldCases[] = {
    {"empty host", "", "8080", MainDialog::ID_HOST},
    {"port 0", "127.0.0.1", "0", MainDialog::ID_PORT},
    {"empty port", "127.0.0.1", "", MainDialog::ID_PORT},
};
}

TEST_F(MainDialogTest, StartWithWrongFieldsMarksThemAndLeavesTheServerAlone) {
    // A free port, so a start that skipped the checks would really bind and show up in isRunning.
    writeSettings("127.0.0.1", freePort());
    for (const WrongFieldCase& row : wrongFieldCases) {
        SCOPED_TRACE(row.name);
        TestDialog dialog(false, false);
        // Each row gets a new dialog; create builds its controls from the settings file.
        dialog.create();
        dialog.edit(MainDialog::ID_HOST)->setText(row.host);
        dialog.edit(MainDialog::ID_PORT)->setText(row.port);
        // Start validates first. The expected result: one information box, only the wrong field
        // marked, no server, an empty status and Start still enabled.
        dialog.command(MainDialog::ID_START);

        ASSERT_EQ(dialog.messages.size(), 1u);
        EXPECT_EQ(dialog.messages[0].first, "Please check marked fields.");
        EXPECT_EQ(dialog.messages[0].second, "Information");
        EXPECT_TRUE(dialog.isMarked(row.marked));
        EXPECT_FALSE(dialog.isMarked(MainDialog::ID_DOCUMENT_PATH));
        EXPECT_FALSE(dialog.getServer().isRunning());
        EXPECT_EQ(dialog.status(), "");
        EXPECT_TRUE(dialog.button(MainDialog::ID_START)->isEnabled());
    }
}

TEST_F(MainDialogTest, StartServesAndStopSwapsTheButtonsBack) {
    unsigned port = freePort();
    writeSettings("127.0.0.1", port);
    TestDialog dialog(false, false);
    dialog.create();
    // Without autostart the window shows at once. It has a fixed size (minimum equal to maximum)
    // and an icon.
    EXPECT_TRUE(dialog.getWindow()->isVisible());
    EXPECT_EQ(dialog.getWindow()->windowTitle(), "Zorvane V0.9");
    EXPECT_EQ(dialog.getWindow()->minimumSize(), dialog.getWindow()->maximumSize());
    EXPECT_FALSE(dialog.getWindow()->windowIcon().isNull());
    EXPECT_TRUE(dialog.button(MainDialog::ID_START)->isEnabled());
    EXPECT_FALSE(dialog.button(MainDialog::ID_STOP)->isEnabled());

    dialog.command(MainDialog::ID_START);
    // The starting text is set before command returns. Stop is enabled only when the server's
    // running report arrives through the event loop.
    EXPECT_EQ(dialog.status(), "Webserver starting ...");
    ASSERT_TRUE(processEventsUntil([&] { return dialog.button(MainDialog::ID_STOP)->isEnabled(); }));
    EXPECT_FALSE(dialog.button(MainDialog::ID_START)->isEnabled());
    EXPECT_TRUE(processEventsUntil([&] { return dialog.status() == "Webserver running ..."; }));
    // The relative docPath=www is served from the program's directory.
    std::string response = httpExchange(port, "GET /index.html HTTP/1.0\r\n\r\n");
    EXPECT_EQ(response.rfind("HTTP/1.1 200", 0), 0u) << response;
    EXPECT_EQ(responseBody(response), "<p>served by the dialog</p>\n");

    // Stopping mirrors starting: the text is set at once, and the buttons swap back when the stop
    // report arrives.
    dialog.command(MainDialog::ID_STOP);
    EXPECT_EQ(dialog.status(), "Webserver stopping ...");
    ASSERT_TRUE(processEventsUntil([&] { return dialog.button(MainDialog::ID_START)->isEnabled(); }));
    EXPECT_FALSE(dialog.button(MainDialog::ID_STOP)->isEnabled());
    EXPECT_TRUE(processEventsUntil([&] { return dialog.status() == "Webserver stopped"; }));
    EXPECT_TRUE(processEventsUntil([&] { return !dialog.getServer().isRunning(); }));
    // A clean start and stop ask the user nothing.
    EXPECT_TRUE(dialog.messages.empty());
}

TEST_F(MainDialogTest, AutostartServesHiddenAndExitStopsTheServer) {
    unsigned port = freePort();
    writeSettings("127.0.0.1", port);
    // Autostart with a tray: the window stays hidden, the tray tip follows the status, and the
    // server runs without any command.
    TestDialog dialog(true, true);
    dialog.create();
    EXPECT_FALSE(dialog.getWindow()->isVisible());
    EXPECT_EQ(dialog.getTrayTip(), "Webserver starting ...");
    ASSERT_TRUE(processEventsUntil([&] { return dialog.getTrayTip() == "Webserver running ..."; }));
    EXPECT_TRUE(dialog.button(MainDialog::ID_STOP)->isEnabled());
    EXPECT_EQ(httpExchange(port, "GET / HTTP/1.0\r\n\r\n").rfind("HTTP/1.1 200", 0), 0u);
    // Serving does not bring the window up.
    EXPECT_FALSE(dialog.getWindow()->isVisible());
    // The site's address: a link beside the buttons, and the tray menu's first entry.
    std::string address = "http://127.0.0.1:" + std::to_string(port) + "/";
    // The address label gets the local address once the server runs.
    EXPECT_TRUE(processEventsUntil([&] { return dialog.address().toStdString().find(address) != std::string::npos; }))
        << dialog.address().toStdString();
    // Open in Browser passes the local address to openAddress, which records it in opened.
    dialog.choose("Open in Browser");
    EXPECT_EQ(dialog.opened, std::vector<std::string>{address});

    // The exit item stops the server, hides the tray icon and calls quitApplication once.
    dialog.choose("Exit Zorvane V0.9");
    ASSERT_TRUE(processEventsUntil([&] { return dialog.hasExited(); }));
    EXPECT_EQ(dialog.quits, 1);
    EXPECT_FALSE(dialog.getServer().isRunning());
    EXPECT_FALSE(dialog.getWindow()->findChild<QSystemTrayIcon*>()->isVisible());
    // Relative to the fixture's directory; the settings file is still there after exit.
    EXPECT_TRUE(YSystem::existsFile("cfg/init.txt"));
}

TEST_F(MainDialogTest, StatusLineAndTooltipFollowStatusAndErrorLines) {
    writeSettings("127.0.0.1", freePort());
    TestDialog dialog(false, true);
    dialog.create();
    // Before any status arrives, the tray tip is the window's title.
    EXPECT_EQ(dialog.getTrayTip(), "Zorvane V0.9");
    QStringList items;
    // Separators are written as "-", so the whole menu can be compared as one list.
    for (QAction* action : dialog.trayMenu()->actions()) items << (action->isSeparator() ? "-" : action->text());
    EXPECT_EQ(items, QStringList({"Open in Browser", "Configuration", "Requests", "Website of Zorvane", "-",
                                  "Exit Zorvane V0.9"}));

    // Lines from a server thread reach the widgets on the window thread.
    std::string longLine(70, 'x');
    // Lines logged on another thread reach the widgets only when the window thread processes
    // events, so the status is still empty right after join.
    std::thread serverThread([&] {
        logMessage(longLine.c_str(), 1);
        logMessage("Client connected: 127.0.0.1", 2);
        logMessage("Cannot bind: address in use", -1);
        logMessage("second failure", -1);
    });
    serverThread.join();
    EXPECT_EQ(dialog.status(), "");
    // The errors come last of the four lines, and the status ends on the general error text, not
    // on either error's own message.
    ASSERT_TRUE(processEventsUntil([&] { return dialog.status() == "An error occurred. Plese see log."; }));
    EXPECT_EQ(dialog.getTrayTip(), "An error occurred. Plese see log.");
    EXPECT_EQ(dialog.getStatusText(), "An error occurred. Plese see log.");

    // Each error is also appended, with its date, to error.log; the status lines are not.
    std::string log = readFile("error.log");
    std::regex dated("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d: Cannot bind: address in use\n"
                     "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d: second failure\n");
    EXPECT_TRUE(std::regex_match(log, dated)) << log;

    // Logged on the window thread itself, the line takes effect at once, without any event
    // processing.
    logMessage(longLine.c_str(), 1);
    EXPECT_EQ(dialog.status().toStdString(), longLine);
    // The tray tip keeps at most 63 characters, so the 70-character line is cut there, while the
    // status keeps it whole.
    EXPECT_EQ(dialog.getTrayTip().toStdString(), longLine.substr(0, 63));
    // A level-0 line leaves the status as it was.
    logMessage("Create HTTP server: Host=x, Port=1", 0);
    EXPECT_EQ(dialog.status().toStdString(), longLine);
}

TEST_F(MainDialogTest, FailedStartIsLoggedAndShownWithoutSwappingButtons) {
    // BusyPort holds a port for the whole test, so the start cannot bind it.
    BusyPort busy;
    writeSettings("127.0.0.1", busy.port);
    TestDialog dialog(false, false);
    dialog.create();
    dialog.command(MainDialog::ID_START);
    // The failed start is shown once through showException. It is also logged, and it leaves Start
    // enabled and Stop disabled.
    EXPECT_EQ(dialog.exceptions.size(), 1u);
    EXPECT_EQ(dialog.status(), "An error occurred. Plese see log.");
    // If no exception was recorded, the search is for "?" instead, so the check does not index an
    // empty vector.
    EXPECT_NE(readFile("error.log").find(dialog.exceptions.empty() ? "?" : dialog.exceptions[0]), std::string::npos);
    EXPECT_TRUE(dialog.button(MainDialog::ID_START)->isEnabled());
    EXPECT_FALSE(dialog.button(MainDialog::ID_STOP)->isEnabled());
    EXPECT_FALSE(dialog.getServer().isRunning());

    // Who holds the port (this test), and a free one offered beside the message.
    ASSERT_FALSE(dialog.exceptions.empty());
    // The message names the process holding the port, which here is the test itself.
    std::string holder = "(PID " + std::to_string(getpid()) + ")";
    EXPECT_NE(dialog.exceptions[0].find(holder), std::string::npos) << dialog.exceptions[0];
    QAbstractButton* usePort = dialog.button(MainDialog::ID_USE_PORT);
    ASSERT_FALSE(usePort->isHidden());
    // The button reads "Use port " followed by the number; the number is taken from after that
    // prefix.
    unsigned offered = usePort->text().mid(QString("Use port ").size()).toUInt();
    EXPECT_GT(offered, busy.port);
    // One click both fills the port field and starts the server; afterwards the button is hidden
    // again.
    usePort->click();
    ASSERT_TRUE(processEventsUntil([&] { return dialog.getServer().isRunning(); }));
    EXPECT_EQ(dialog.edit(MainDialog::ID_PORT)->text().toUInt(), offered);
    EXPECT_EQ(httpExchange(offered, "GET /index.html HTTP/1.0\r\n\r\n").rfind("HTTP/1.1 200", 0), 0u);
    EXPECT_TRUE(usePort->isHidden());
}

namespace {
// Fixed client, method, size and duration; the tests vary only status, target and messages.
RequestRecord requestRecord(int status, const char* target, std::vector<YString> messages = {}) {
    RequestRecord r;
    r.time = std::chrono::system_clock::now();
    r.client = "127.0.0.1";
    r.method = "GET";
    r.target = target;
    r.status = status;
    r.bytes = 10;
    r.milliseconds = 0.5;
    r.messages = std::move(messages);
    return r;
}
}

// Rows come from server threads and reach the table in batches; errors are marked, the table
// keeps the newest thousand, and Clear empties it.
TEST_F(MainDialogTest, RequestViewShowsRowsMarksErrorsAndClears) {
    writeSettings("127.0.0.1", freePort());
    TestDialog dialog(false, true);
    dialog.create();
    // No server runs: records are handed straight to requestDone from a worker thread and appear
    // only after events are processed.
    std::thread worker([&] {
        dialog.requestDone(requestRecord(200, "/page1"));
        dialog.requestDone(requestRecord(404, "/page2"));
        dialog.requestDone(requestRecord(500, "/page3"));
    });
    worker.join();
    ASSERT_TRUE(processEventsUntil([&] { return dialog.rowCount() == 3; }));
    const bool marked[] = {false, true, true};
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        // With no sort chosen, rows keep their arrival order. The 404 and 500 rows carry
        // ERROR_ROLE; the 200 row does not.
        EXPECT_EQ(dialog.cell(row, RequestTableModel::TIME, RequestTableModel::ERROR_ROLE).toBool(), marked[row]);
        EXPECT_EQ(dialog.text(row, RequestTableModel::TARGET), QString("/page%1").arg(row + 1));
        EXPECT_EQ(dialog.text(row, RequestTableModel::METHOD), "GET");
        EXPECT_EQ(dialog.text(row, RequestTableModel::CLIENT), "127.0.0.1");
        EXPECT_EQ(dialog.text(row, RequestTableModel::BYTES), "10");
        EXPECT_EQ(dialog.text(row, RequestTableModel::MILLISECONDS), "0.5");
        // Red for 4xx and 5xx, on every column.
        QVariant colour = dialog.cell(row, RequestTableModel::BYTES, Qt::ForegroundRole);
        EXPECT_EQ(colour.isValid(), marked[row]);
        if (marked[row]) {
            EXPECT_EQ(colour.value<QColor>(), QColor(192, 0, 0));
        }
    }
    EXPECT_EQ(dialog.text(1, RequestTableModel::STATUS), "404");
    // 1200 more rows make 1203 in all. The checks below imply that the kept rows run from /page300
    // to /page1299, which is 1000 rows.
    for (int n = 0; n < 1200; ++n) dialog.requestDone(requestRecord(200, YFormattedString("/page%d", 100 + n).c_str()));
    ASSERT_TRUE(processEventsUntil([&] {
        // Waits for the last target instead of a count, because the count reaches its limit before
        // the last rows arrive.
        return dialog.rowCount() > 0 && dialog.text(dialog.rowCount() - 1, RequestTableModel::TARGET) == "/page1299";
    }));
    EXPECT_EQ(dialog.rowCount(), MainDialog::REQUEST_ROWS);
    EXPECT_EQ(dialog.text(0, RequestTableModel::TARGET), "/page300");
    // Choosing Requests brings the window up.
    dialog.choose("Requests");
    EXPECT_TRUE(dialog.getWindow()->isVisible());
    // Counting from /page300, row 5 is /page305; selecting it fills the details pane.
    dialog.requests()->setCurrentIndex(dialog.requests()->model()->index(5, 0));
    EXPECT_NE(dialog.details().indexOf("/page305"), -1);
    // Clear empties the table and the details pane together.
    dialog.button(MainDialog::ID_CLEAR)->click();
    EXPECT_EQ(dialog.rowCount(), 0);
    EXPECT_EQ(dialog.details(), "");
}

// A row whose script raised messages gets a colour of its own (an error status keeps its red)
// and a marker, and carries the text: its tooltip, and the details pane once selected.
TEST_F(MainDialogTest, RequestViewMarksRowsWithPhpMessages) {
    writeSettings("127.0.0.1", freePort());
    TestDialog dialog(false, true);
    dialog.create();
    // The fatal list has two entries, the first spanning four lines; each entry stays one string
    // in MESSAGES_ROLE.
    const QStringList warning = {"PHP Warning:  Undefined variable $x in /site/a.php on line 3"};
    const QStringList fatal = {"PHP Fatal error:  Uncaught Error: Call to undefined function f() in /site/b.php:2\n"
                               "Stack trace:\n#0 {main}\n  thrown in /site/b.php on line 2",
                               "... and 2 more PHP messages, left out here"};
    auto texts = [](const QStringList& list) {
        std::vector<YString> out;
        for (const QString& text : list) out.emplace_back(text.toStdString());
        return out;
    };
    std::thread worker([&] {
        dialog.requestDone(requestRecord(200, "/plain.php", {}));
        dialog.requestDone(requestRecord(200, "/a.php", texts(warning)));
        dialog.requestDone(requestRecord(500, "/b.php", texts(fatal)));
    });
    worker.join();
    ASSERT_TRUE(processEventsUntil([&] { return dialog.rowCount() == 3; }));
    const int plain = 0, warned = 1, failed = 2;
    // Reads any role of a cell, from the time column unless a column is given.
    auto role = [&](int row, int role, int column = RequestTableModel::TIME) { return dialog.cell(row, column, role); };
    EXPECT_TRUE(role(plain, RequestTableModel::MESSAGES_ROLE).toStringList().isEmpty());
    EXPECT_FALSE(role(plain, Qt::ToolTipRole).isValid());
    EXPECT_FALSE(role(plain, Qt::DecorationRole).isValid());
    EXPECT_EQ(role(warned, RequestTableModel::MESSAGES_ROLE).toStringList(), warning);
    // The tooltip joins the messages with "\n" and is set on the target column as well, not only
    // the first.
    EXPECT_EQ(role(warned, Qt::ToolTipRole, RequestTableModel::TARGET).toString(), warning.join('\n'));
    EXPECT_FALSE(role(warned, Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_EQ(role(failed, RequestTableModel::MESSAGES_ROLE).toStringList(), fatal);
    EXPECT_EQ(role(failed, Qt::ToolTipRole).toString(), fatal.join('\n'));
    EXPECT_FALSE(role(failed, Qt::DecorationRole).value<QIcon>().isNull());
    // The 500 row keeps ERROR_ROLE, while a warning on a 200 row does not make it an error row.
    EXPECT_TRUE(role(failed, RequestTableModel::ERROR_ROLE).toBool());
    EXPECT_FALSE(role(warned, RequestTableModel::ERROR_ROLE).toBool());
    // Neither the plain colour nor the red of errors.
    QVariant amber = role(warned, Qt::ForegroundRole, RequestTableModel::STATUS);
    EXPECT_TRUE(amber.isValid());
    EXPECT_FALSE(role(plain, Qt::ForegroundRole).isValid());
    // The warned row's colour differs from the red of the failed row.
    EXPECT_NE(amber.value<QColor>(), role(failed, Qt::ForegroundRole).value<QColor>());

    auto* pane = qobject_cast<QPlainTextEdit*>(dialog.getControl(MainDialog::ID_DETAILS));
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(pane->isReadOnly());
    auto select = [&](int row) { dialog.requests()->setCurrentIndex(dialog.requests()->model()->index(row, 0)); };
    select(failed);
    // The details end with a "PHP messages" heading and the row's messages joined by "\n".
    EXPECT_TRUE(dialog.details().endsWith("\nPHP messages\n" + fatal.join('\n') + "\n")) << dialog.details().toStdString();
    select(warned);
    EXPECT_TRUE(dialog.details().endsWith("\nPHP messages\n" + warning.join('\n') + "\n")) << dialog.details().toStdString();
    select(plain);
    // A row without messages has no such heading but still shows its request, here through the
    // client address.
    EXPECT_EQ(dialog.details().indexOf("PHP messages"), -1);
    EXPECT_NE(dialog.details().indexOf("127.0.0.1"), -1);
    select(warned);
    // Clear empties the pane even while a row is selected.
    dialog.button(MainDialog::ID_CLEAR)->click();
    EXPECT_EQ(dialog.details(), "");
}

namespace {
// A local time in March 2026.
std::chrono::system_clock::time_point at(int day, int hour, int minute, int second) {
    // tm_year counts from 1900 and tm_mon from 0. tm_isdst -1 lets mktime decide daylight saving,
    // so the local time given is the one used.
    std::tm broken{};
    broken.tm_year = 2026 - 1900;
    broken.tm_mon = 2;
    broken.tm_mday = day;
    broken.tm_hour = hour;
    broken.tm_min = minute;
    broken.tm_sec = second;
    broken.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&broken));
}

// Sets all four sortable values of the record explicitly.
RequestRecord sortRecord(const char* target, int status, uint64_t bytes, double milliseconds,
                         std::chrono::system_clock::time_point time) {
    RequestRecord r = requestRecord(status, target);
    r.bytes = bytes;
    r.milliseconds = milliseconds;
    r.time = time;
    return r;
}

struct SortCase {
    const char* name;
    int column;
    // The targets in ascending order.
    QStringList ascending;
};
}

// Clicking a column's title sorts by it, numbers as numbers and the time as time (not as the
// text shown); the second click reverses, the third goes back to the order of arrival. New rows
// take their place in the order chosen.
TEST_F(MainDialogTest, RequestViewSortsByClickingAColumnTitle) {
    writeSettings("127.0.0.1", freePort());
    TestDialog dialog(false, true);
    dialog.create();
    // As text, "100" < "20" < "9", "10.0" < "2.5", and "00:00:01" < "23:59:59".
    dialog.requestDone(sortRecord("/b", 404, 100, 2.5, at(1, 23, 59, 59)));
    dialog.requestDone(sortRecord("/a", 200, 9, 10.0, at(2, 0, 0, 1)));
    dialog.requestDone(sortRecord("/c", 1000, 20, 0.3, at(1, 23, 59, 58)));
    ASSERT_TRUE(processEventsUntil([&] { return dialog.rowCount() == 3; }));
    const QStringList arrival = {"/b", "/a", "/c"};
    // Worked: by time, /c (23:59:58 on day 1) < /b (23:59:59 on day 1) < /a (00:00:01 on day 2).
    // By bytes, 9 < 20 < 100 gives /a, /c, /b. By status, 200 < 404 < 1000.
    const SortCase rows[] = {
        {"time", RequestTableModel::TIME, {"/c", "/b", "/a"}},
        {"status", RequestTableModel::STATUS, {"/a", "/b", "/c"}},
        {"bytes", RequestTableModel::BYTES, {"/a", "/c", "/b"}},
        {"milliseconds", RequestTableModel::MILLISECONDS, {"/c", "/b", "/a"}},
        {"target", RequestTableModel::TARGET, {"/a", "/b", "/c"}},
    };
    for (const SortCase& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from arrival order, which holds only if the third click of the row
        // before cleared the sort.
        ASSERT_EQ(dialog.column(RequestTableModel::TARGET), arrival);
        dialog.clickTitle(row.column);
        EXPECT_EQ(dialog.column(RequestTableModel::TARGET), row.ascending);
        dialog.clickTitle(row.column);
        // Descending is the ascending list reversed.
        QStringList descending(row.ascending.rbegin(), row.ascending.rend());
        EXPECT_EQ(dialog.column(RequestTableModel::TARGET), descending);
        dialog.clickTitle(row.column);
    }

    // One click leaves the view sorted by bytes, ascending.
    dialog.clickTitle(RequestTableModel::BYTES);
    dialog.requestDone(sortRecord("/d", 200, 15, 1.0, at(1, 12, 0, 0)));
    ASSERT_TRUE(processEventsUntil([&] { return dialog.rowCount() == 4; }));
    // The new row with 15 bytes lands between 9 and 20, not at the end.
    EXPECT_EQ(dialog.column(RequestTableModel::TARGET), QStringList({"/a", "/d", "/c", "/b"}));
    EXPECT_EQ(dialog.column(RequestTableModel::BYTES), QStringList({"9", "15", "20", "100"}));
}

namespace {
struct FilterCase {
    const char* text;
    QStringList targets;
};
}

// The filter field keeps the rows whose method, target, client or status contains the text, in
// any case, or those of a status class; rows that arrive while it is set are filtered too.
TEST_F(MainDialogTest, RequestViewFiltersByTextAndStatusClass) {
    writeSettings("127.0.0.1", freePort());
    TestDialog dialog(false, true);
    dialog.create();
    auto record = [](const char* method, const char* target, int status, const char* client) {
        RequestRecord r = requestRecord(status, target);
        r.method = method;
        r.client = client;
        return r;
    };
    dialog.requestDone(record("GET", "/index.html", 200, "127.0.0.1"));
    dialog.requestDone(record("POST", "/form.php", 302, "::1"));
    dialog.requestDone(record("GET", "/missing.html", 404, "127.0.0.1"));
    dialog.requestDone(record("GET", "/Big.PHP", 500, "10.0.0.7"));
    dialog.requestDone(record("GET", "/x4xx", 200, "127.0.0.1"));
    ASSERT_TRUE(processEventsUntil([&] { return dialog.rowCount() == 5; }));
    // Worked: "30" matches the status 302. "4xx" matches only /missing.html, so /x4xx is left out
    // although its target holds those letters. " HTML " is trimmed and matched in any case.
    const FilterCase rows[] = {
        {"", {"/index.html", "/form.php", "/missing.html", "/Big.PHP", "/x4xx"}},
        {"post", {"/form.php"}},
        {"php", {"/form.php", "/Big.PHP"}},
        {"::1", {"/form.php"}},
        {"10.0.0", {"/Big.PHP"}},
        {"404", {"/missing.html"}},
        {"30", {"/form.php"}},
        {"4xx", {"/missing.html"}},
        {"5XX", {"/Big.PHP"}},
        {"2xx", {"/index.html", "/x4xx"}},
        {"3xx", {"/form.php"}},
        {" HTML ", {"/index.html", "/missing.html"}},
        {"nothing like it", {}},
    };
    QLineEdit* filter = dialog.edit(MainDialog::ID_FILTER);
    ASSERT_NE(filter, nullptr);
    for (const FilterCase& row : rows) {
        SCOPED_TRACE(row.text);
        // Each setText filters at once, so no event processing is needed before the column is
        // read.
        filter->setText(row.text);
        EXPECT_EQ(dialog.column(RequestTableModel::TARGET), row.targets);
    }

    filter->setText("4xx");
    // With 4xx set, only the 403 row of the three passes; /404-page has status 200, so it is left
    // out despite its target.
    dialog.requestDone(record("GET", "/secret", 403, "127.0.0.1"));
    dialog.requestDone(record("GET", "/fine", 200, "127.0.0.1"));
    dialog.requestDone(record("GET", "/404-page", 200, "127.0.0.1"));
    ASSERT_TRUE(processEventsUntil([&] { return dialog.rowCount() == 2; }));
    EXPECT_EQ(dialog.column(RequestTableModel::TARGET), QStringList({"/missing.html", "/secret"}));
    filter->clear();
    // Clearing the filter shows all 5 + 3 = 8 rows.
    EXPECT_EQ(dialog.rowCount(), 8);
}

namespace {
// The head lines of a raw response, each followed by "\n", as the details pane shows a block.
QString headBlock(const std::string& response) {
    // Keeps everything up to and including the CRLF after the last header line. For example, "GET
    // / HTTP/1.1\r\nHost: x\r\n\r\n" becomes "GET / HTTP/1.1\nHost: x\n" once each CRLF is
    // replaced by "\n".
    std::string head = response.substr(0, response.find("\r\n\r\n") + 2);
    for (size_t at; (at = head.find("\r\n")) != std::string::npos;) head.replace(at, 2, "\n");
    return QString::fromStdString(head);
}

struct DetailsCase {
    const char* name;
    const char* request;
    const char* target;
    const char* status;
    QStringList messages;
};
}

// With the server running, a selected row shows the request's head as sent, the answer's header
// block as the client received it, and the PHP messages of that request.
TEST_F(MainDialogTest, RequestViewDetailsShowBothHeadsAndThePhpMessages) {
    unsigned port = freePort();
    writeSettings("127.0.0.1", port);
    // Maps .php to the PHPBuildIn handler. With display_errors and log_errors Off, the warning
    // shows neither in the page nor in PHP's own log, yet the test expects it among the request's
    // messages.
    directory.write("cfg/cgi.txt", ".php;PHPBuildIn\n");
    directory.write("cfg/php.ini", "display_errors = Off\nlog_errors = Off\nerror_reporting = E_ALL\noutput_buffering = 0\n");
    // Reading $missing raises the warning. The status 201, the extra header and the cookie make
    // the answer's head differ from a static file's.
    directory.write("www/warn.php", "<?php echo $missing; http_response_code(201); header('X-Script: warned');\n"
                                    "setcookie('flavour', 'oat'); echo 'made';");
    TestDialog dialog(false, true);
    dialog.create();
    dialog.command(MainDialog::ID_START);
    ASSERT_TRUE(processEventsUntil([&] { return dialog.getServer().isRunning(); }));
    // The warning names the script by its full path under the served directory.
    std::string root = YSystem::getCurrentDirectory().str() + "/www";
    const DetailsCase rows[] = {
        {"static file", "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Probe: static\r\n\r\n", "/index.html",
         "HTTP/1.1 200 OK", {}},
        {"PHP script", "GET /warn.php?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: probe/1.0\r\nX-Probe: php\r\n\r\n",
         "/warn.php?x=1", "HTTP/1.1 201 Created",
         {QString::fromStdString("PHP Warning:  Undefined variable $missing in " + root + "/warn.php on line 1")}},
        {"error page", "GET /nothing.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "/nothing.html", "HTTP/1.1 404 Not Found", {}},
    };
    for (const DetailsCase& row : rows) {
        SCOPED_TRACE(row.name);
        std::string response = httpExchange(port, row.request);
        ASSERT_EQ(response.rfind(row.status, 0), 0u) << response;
        int at = -1;
        // Finds the row by target in the view's order; the row appears only after events are
        // processed.
        ASSERT_TRUE(processEventsUntil([&] { return (at = dialog.column(RequestTableModel::TARGET).indexOf(row.target)) >= 0; }));
        dialog.requests()->setCurrentIndex(dialog.requests()->model()->index(at, 0));
        // The request head as sent must appear after a line break and be followed by "\nAnswer: ".
        QString expected = headBlock(row.request) + "\nAnswer: ";
        QString details = dialog.details();
        EXPECT_TRUE(details.startsWith("Request from 127.0.0.1 at ")) << details.toStdString();
        EXPECT_NE(details.indexOf("\n" + expected), -1) << details.toStdString();
        QString answer = headBlock(response);
        // The answer's head block follows the duration line, which ends in " ms". The 4 is the
        // length of " ms\n", so after holds only what comes after the answer's head.
        int answerAt = details.indexOf(" ms\n" + answer);
        EXPECT_NE(answerAt, -1) << details.toStdString() << "\n---\n" << answer.toStdString();
        QString after = details.mid(answerAt + 4 + answer.size());
        // Nothing follows for rows without messages; the PHP row ends with the messages heading
        // and its one warning.
        EXPECT_EQ(after, row.messages.isEmpty() ? QString() : "\nPHP messages\n" + row.messages.join('\n') + "\n");
    }
    dialog.command(MainDialog::ID_STOP);
    EXPECT_TRUE(processEventsUntil([&] { return !dialog.getServer().isRunning(); }));
}

TEST_F(MainDialogTest, ExitSavesTheSettingsAndTheAutostartEntry) {
    // foreign=line stays in the file while the dialog runs but is gone once it saves.
    writeSettings("127.0.0.1", 8080, "foreign=line\n");
    {
        TestDialog dialog(false, true);
        dialog.create();
        EXPECT_FALSE(dialog.button(MainDialog::ID_AUTOSTART)->isChecked());
        dialog.edit(MainDialog::ID_HOST)->setText("");  // saved as it stands, checked or not
        dialog.edit(MainDialog::ID_PORT)->setText("9090");
        dialog.folder = "/srv/site";
        // Browse takes the folder from chooseFolder and writes it into the document path field.
        dialog.command(MainDialog::ID_BROWSE);
        EXPECT_EQ(dialog.edit(MainDialog::ID_DOCUMENT_PATH)->text(), "/srv/site");
        dialog.button(MainDialog::ID_AUTOSTART)->setChecked(true);
        // Nothing has been saved before exit, so the foreign line is still in the file.
        EXPECT_TRUE(readFile("cfg/init.txt").find("foreign=line") != std::string::npos);

        dialog.command(MainDialog::ID_EXIT);
        EXPECT_TRUE(dialog.hasExited());
        EXPECT_EQ(dialog.quits, 1);
    }
    // Only the three known settings are written, in this order, with the foreign line dropped.
    EXPECT_EQ(readFile("cfg/init.txt"), "httpHost=\nhttpPort=9090\ndocPath=/srv/site\n");
    std::string entry = readFile(autostartFile());
    // The autostart entry runs this program's own path, quoted, followed by -autostart.
    EXPECT_NE(entry.find("Exec=\"" + YSystem::getProgramPath().str() + "\" -autostart\n"), std::string::npos) << entry;

    TestDialog dialog(false, true);
    dialog.create();
    // The empty host that was saved comes back as localhost.
    EXPECT_EQ(dialog.edit(MainDialog::ID_HOST)->text(), "localhost");
    EXPECT_TRUE(dialog.button(MainDialog::ID_AUTOSTART)->isChecked());
    dialog.button(MainDialog::ID_AUTOSTART)->setChecked(false);
    // endSession saves as well; with autostart turned off it removes the entry.
    dialog.endSession();
    EXPECT_TRUE(dialog.hasExited());
    EXPECT_FALSE(YSystem::existsPath(autostartFile().c_str()));
}

TEST_F(MainDialogTest, ClosingHidesWithATrayAndExitsWithoutOne) {
    writeSettings("127.0.0.1", 8080);
    for (bool withTray : {true, false}) {
        SCOPED_TRACE(withTray ? "with tray" : "without tray");
        TestDialog dialog(false, withTray);
        dialog.create();
        dialog.edit(MainDialog::ID_PORT)->setText("8181");
        // With a tray, closing only hides the window and saves nothing; without a tray it exits
        // and saves the edited port.
        dialog.getWindow()->close();
        EXPECT_FALSE(dialog.getWindow()->isVisible());
        EXPECT_EQ(dialog.hasExited(), !withTray);
        EXPECT_EQ(readFile("cfg/init.txt").find("httpPort=8181") != std::string::npos, !withTray);
        if (withTray) {
            // Reopened from the tray, the edit still holds 8181, because the window was only
            // hidden.
            dialog.choose("Configuration");
            EXPECT_TRUE(dialog.getWindow()->isVisible());
            EXPECT_EQ(dialog.edit(MainDialog::ID_PORT)->text(), "8181");
        }
    }
}

TEST_F(MainDialogTest, SettingsThatCannotBeSavedAreSaidInTheStatusLineAndTheErrorLog) {
    writeSettings("127.0.0.1", 8080, "");
    TestDialog dialog(false, true);
    dialog.create();
    // Read at the start, then taken away: the file cannot be written any more.
    std::filesystem::remove(directory.file("cfg/init.txt"));
    // A directory at the file's path makes the save fail.
    directory.makeDirectory("cfg/init.txt");
    dialog.edit(MainDialog::ID_PORT)->setText("9090");
    dialog.command(MainDialog::ID_EXIT);
    EXPECT_TRUE(dialog.hasExited());
    // The failure is reported in the status line and in error.log, and the exit still completes.
    EXPECT_EQ(dialog.getStatusText().str().rfind("The settings could not be saved to ", 0), 0u) << dialog.getStatusText().str();
    EXPECT_NE(readFile("error.log").find("The settings could not be saved to "), std::string::npos);
}

TEST_F(MainDialogTest, UnreadableSettingsAreNeverWrittenOver) {
    directory.makeDirectory("cfg/init.txt");  // exists, cannot be read as a file
    TestDialog dialog(false, true);
    dialog.create();
    // A settings path that cannot be read is reported once, and the dialog exits without saving.
    // The directory therefore stays, and no autostart entry is written.
    EXPECT_EQ(dialog.exceptions.size(), 1u);
    EXPECT_TRUE(dialog.hasExited());
    EXPECT_TRUE(YSystem::isDirectory("cfg/init.txt"));
    EXPECT_FALSE(YSystem::existsPath(autostartFile().c_str()));
}

// The two switches come from the settings file and go back to it with the other fields; a
// switch that is off leaves no line.
TEST_F(MainDialogTest, LiveReloadAndReachableAreLoadedAndSavedWithTheSettings) {
    struct Row {
        const char* name;
        bool liveReload;
        bool reachable;
    };
    const Row rows[] = {
        {"neither", false, false},
        {"live reload", true, false},
        {"reachable", false, true},
        {"both", true, true},
    };
    // A switch that is on writes "=1"; a switch that is off writes no line.
    auto lines = [](bool liveReload, bool reachable) {
        return std::string(liveReload ? "liveReload=1\n" : "") + (reachable ? "reachableFromNetwork=1\n" : "");
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        writeSettings("127.0.0.1", 8080, lines(row.liveReload, row.reachable));
        TestDialog dialog(false, true);
        dialog.create();
        EXPECT_EQ(dialog.button(MainDialog::ID_LIVE_RELOAD)->text(), "Live reload: pages reload when their files change");
        EXPECT_EQ(dialog.button(MainDialog::ID_REACHABLE)->text(), "Reachable from other devices on this network");
        EXPECT_EQ(dialog.button(MainDialog::ID_LIVE_RELOAD)->isChecked(), row.liveReload);
        EXPECT_EQ(dialog.button(MainDialog::ID_REACHABLE)->isChecked(), row.reachable);
        // The user turns both the other way.
        dialog.button(MainDialog::ID_LIVE_RELOAD)->click();
        dialog.button(MainDialog::ID_REACHABLE)->click();
        dialog.command(MainDialog::ID_EXIT);
        ASSERT_TRUE(dialog.hasExited());
        // The switch lines come after the three main settings.
        EXPECT_EQ(readFile("cfg/init.txt"),
                  "httpHost=127.0.0.1\nhttpPort=8080\ndocPath=www\n" + lines(!row.liveReload, !row.reachable));
    }
}

// While the server runs reachable from the network it listens on all addresses (loopback shows
// it: ::1 answers though the host is 127.0.0.1), and the dialog says so under the buttons, lists
// the addresses as links and shows the QR code of the first. Stopped, or started without the
// switch, it shows none of it and ::1 is refused.
TEST_F(MainDialogTest, ReachableFromTheNetworkShowsTheAddressesAndAQRCode) {
    unsigned port = freePort();
    writeSettings("127.0.0.1", port, "reachableFromNetwork=1\n");
    TestDialog dialog(false, true);
    dialog.create();
    auto runs = [&](bool running) {
        return processEventsUntil([&] { return dialog.button(MainDialog::ID_STOP)->isEnabled() == running; });
    };
    const std::string request = "GET /index.html HTTP/1.0\r\n\r\n";
    dialog.command(MainDialog::ID_START);
    ASSERT_TRUE(runs(true));
    // httpExchangeOn picks the loopback family, and both families must serve the page.
    EXPECT_EQ(responseBody(httpExchangeOn(Loopback::IPv6, port, request)), "<p>served by the dialog</p>\n");
    EXPECT_EQ(responseBody(httpExchangeOn(Loopback::IPv4, port, request)), "<p>served by the dialog</p>\n");
    // The host stays the name the site is shown under on this machine.
    EXPECT_NE(dialog.address().toStdString().find("http://127.0.0.1:" + std::to_string(port) + "/"), std::string::npos);

    std::string first = "http://198.51.100.7:" + std::to_string(port) + "/";
    std::string second = "http://[2001:db8::7]:" + std::to_string(port) + "/";
    EXPECT_EQ(dialog.label(MainDialog::ID_NETWORK_NOTE)->text(),
              "Listening on all addresses; other devices on this network can open:");
    QString links = dialog.label(MainDialog::ID_NETWORK_ADDRESSES)->text();
    for (const std::string& url : {first, second})
        EXPECT_TRUE(links.contains(QString::fromStdString("<a href=\"" + url + "\">" + url + "</a>"))) << links.toStdString();
    // Emitting linkActivated acts as a click on the second link, which goes through openAddress.
    Q_EMIT dialog.label(MainDialog::ID_NETWORK_ADDRESSES)->linkActivated(QString::fromStdString(second));
    EXPECT_EQ(dialog.opened, std::vector<std::string>{second});

    QPixmap code = dialog.label(MainDialog::ID_QR_CODE)->pixmap();
    ASSERT_FALSE(code.isNull());
    // Inside its place, at least two pixels a module.
    EXPECT_LE(code.height(), dialog.label(MainDialog::ID_QR_CODE)->height());
    EXPECT_LE(code.width(), dialog.label(MainDialog::ID_QR_CODE)->width());
    EXPECT_GE(code.width(), 2 * (25 + 8));
    std::string picture = directory.file("dialog-code.png");
    // Saved as an image so readQRCode can decode it; the code must carry the first address.
    ASSERT_TRUE(code.save(QString::fromStdString(picture)));
    EXPECT_EQ(readQRCode(picture), first);

    dialog.command(MainDialog::ID_STOP);
    ASSERT_TRUE(runs(false));
    // Stopping clears the note, the links and the code.
    EXPECT_EQ(dialog.label(MainDialog::ID_NETWORK_NOTE)->text(), "");
    EXPECT_EQ(dialog.label(MainDialog::ID_NETWORK_ADDRESSES)->text(), "");
    EXPECT_TRUE(dialog.label(MainDialog::ID_QR_CODE)->pixmap().isNull());

    dialog.button(MainDialog::ID_REACHABLE)->click();
    dialog.command(MainDialog::ID_START);
    ASSERT_TRUE(runs(true));
    EXPECT_EQ(httpExchangeOn(Loopback::IPv6, port, request), "refused");
    EXPECT_EQ(responseBody(httpExchangeOn(Loopback::IPv4, port, request)), "<p>served by the dialog</p>\n");
    EXPECT_EQ(dialog.label(MainDialog::ID_NETWORK_NOTE)->text(), "");
    EXPECT_EQ(dialog.label(MainDialog::ID_NETWORK_ADDRESSES)->text(), "");
    EXPECT_TRUE(dialog.label(MainDialog::ID_QR_CODE)->pixmap().isNull());
    dialog.command(MainDialog::ID_STOP);
    ASSERT_TRUE(runs(false));
}

TEST_F(MainDialogTest, ReachableWithoutANetworkAddressSaysSo) {
    writeSettings("127.0.0.1", freePort(), "reachableFromNetwork=1\n");
    TestDialog dialog(false, true);
    // Set before create, so findNetworkAddresses returns nothing from its very first call.
    dialog.noNetwork = true;
    dialog.create();
    dialog.command(MainDialog::ID_START);
    ASSERT_TRUE(processEventsUntil([&] { return dialog.button(MainDialog::ID_STOP)->isEnabled(); }));
    // With no address found, the note says so, and there are neither links nor a code.
    EXPECT_EQ(dialog.label(MainDialog::ID_NETWORK_NOTE)->text(),
              "Listening on all addresses, but no network address was found.");
    EXPECT_EQ(dialog.label(MainDialog::ID_NETWORK_ADDRESSES)->text(), "");
    EXPECT_TRUE(dialog.label(MainDialog::ID_QR_CODE)->pixmap().isNull());
    dialog.command(MainDialog::ID_STOP);
    ASSERT_TRUE(processEventsUntil([&] { return !dialog.getServer().isRunning(); }));
}

// The switches, the network lines and the QR code's place take room no other control uses, and
// stay inside the window.
TEST_F(MainDialogTest, TheNetworkControlsOverlapNoOther) {
    writeSettings("127.0.0.1", 8080);
    TestDialog dialog(false, true);
    dialog.create();
    QWidget* window = dialog.getWindow();
    for (int id : {MainDialog::ID_LIVE_RELOAD, MainDialog::ID_REACHABLE, MainDialog::ID_NETWORK_NOTE,
                   MainDialog::ID_NETWORK_ADDRESSES, MainDialog::ID_QR_CODE}) {
        SCOPED_TRACE(id);
        // Each control must lie inside the window's rectangle and must not overlap any visible
        // direct child other than itself.
        QRect place = dialog.getControl(id)->geometry();
        EXPECT_TRUE(window->rect().contains(place));
        for (QWidget* other : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // Hidden widgets take no room, so they may share a place.
            if (other == dialog.getControl(id) || other->isHidden()) continue;
            EXPECT_FALSE(place.intersects(other->geometry())) << other->objectName().toStdString();
        }
    }
}
