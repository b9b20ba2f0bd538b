#include "shell/DesktopMode.h"

#include <csignal>
#include <cstring>

#include <QApplication>
#include <QMessageBox>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QThread>

#include "core/YException.h"
#include "core/YSignalPipe.h"
#include "shell/MainDialog.h"

namespace {
bool hasArgument(int argc, char** argv, const char* wanted) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], wanted) == 0) return true;
    return false;
}

// At logon the panel may come up after us; give its notification area a few seconds. The
// platforms without any screen never get one.
bool waitForTray(bool startedAtLogon) {
    QString platform = QGuiApplication::platformName();
    bool screenless = platform == "offscreen" || platform == "minimal";
    int tries = startedAtLogon && !screenless ? 20 : 0;
    while (!QSystemTrayIcon::isSystemTrayAvailable() && tries-- > 0) QThread::msleep(500);
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void runDialog(bool startAtOnce) {
    MainDialog dialog(startAtOnce, waitForTray(startAtOnce));
    YSignalPipe signalPipe({SIGTERM, SIGINT});
    QSocketNotifier notifier(signalPipe.readDescriptor(), QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        while (signalPipe.takeSignal() != 0) {
        }
        dialog.endSession();
    });
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, [&](QSessionManager&) { dialog.endSession(); });
    dialog.create();
    if (!dialog.hasExited()) QApplication::exec();
}
}

int runDesktop(int argc, char** argv) {
    QApplication application(argc, argv);
    // Message boxes shown while the dialog is hidden must not end the program.
    application.setQuitOnLastWindowClosed(false);
    try {
        runDialog(hasArgument(argc, argv, "-autostart"));
    } catch (const YException& e) {
        QMessageBox::critical(nullptr, "Error", QString::fromUtf8(e.toString().c_str()));
    }
    return 0;
}

void showStillRunning(int argc, char** argv) {
    QApplication application(argc, argv);
    // Qt breaks lines at the line feed alone; a carriage return would show as a stray glyph.
    QMessageBox::information(nullptr, "Info", QString(STILL_RUNNING_MESSAGE).replace("\r\n", "\n"));
}
