// quintar-analyzer: the desktop application.

#include "gui/interchange/interchange_commands.h"
#include "gui/shell/gui_doc.h"
#include "gui/shell/kuv_app.h"
#include "gui/shell/main_frame.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDialog>
#include <QTimer>

#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
{
    // A file-size limit makes a write fail with EFBIG instead of ending the program; the
    // packet log and the save report that failure.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication qapp(argc, argv);
    QApplication::setApplicationName("quintar-analyzer");
    QApplication::setOrganizationName("quintar");

    QCommandLineParser parser;
    parser.setApplicationDescription("Protocol analyzer and network-management tool for LonWorks networks");
    parser.addHelpOption();
    const QCommandLineOption simulator("simulator", "Work with the built-in analyzer simulator (no Welcome dialog).");
    const QCommandLineOption screenshot("screenshot", "Save a picture of the main window to FILE after SECONDS.",
                                        "FILE");
    const QCommandLineOption delay("screenshot-after", "Seconds before the screenshot (default 5).", "SECONDS", "5");
    const QCommandLineOption record("record", "Start a new recording with automatic fetching at start-up.");
    const QCommandLineOption window(
        "window", "Open the document's window NAME (an entry of the Window menu) at start-up.", "NAME");
    parser.addOptions({simulator, screenshot, delay, record, window});
    parser.process(qapp);

    CKuvApp app;
    CStartOptions options;
    options.simulator = parser.isSet(simulator);
    if (parser.isSet(screenshot)) {
        // Unattended: the About box of the start-up closes by itself.
        app.m_execDialog = [](QDialog& dialog) {
            if (dialog.inherits("CAboutDlg"))
                QTimer::singleShot(1500, &dialog, &QDialog::accept);
            return dialog.exec();
        };
    }
    if (!app.InitInstance(options))
        return 1;
    if (parser.isSet(record))
        app.StartRecordingWithAutoFetch();
    if (parser.isSet(window) && !app.MainFrame()->ShowWindowNamed(parser.value(window))) {
        std::fprintf(stderr, "quintar-analyzer: no window \"%s\" in the Window menu\n",
                     qPrintable(parser.value(window)));
        app.ExitInstance();
        return 2;
    }

    if (parser.isSet(screenshot)) {
        const QString file = parser.value(screenshot);
        QTimer::singleShot(static_cast<int>(parser.value(delay).toDouble() * 1000), &app, [&app, file] {
            if (app.MainFrame())
                app.MainFrame()->grab().save(file);
            // Unattended: end without asking to save.
            for (CGuiDoc* doc : app.Documents())
                doc->Doc().SetModifiedFlag(false);
            QApplication::quit();
        });
    }
    const int rc = QApplication::exec();
    app.ExitInstance();
    return rc;
}
