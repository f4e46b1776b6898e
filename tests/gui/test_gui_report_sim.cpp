// The consistency report of the desktop application on the simulator's demo network:
// scanned with the core scan, checked from the menu, saved from the report window, and
// compared with quintar check on the same capture.

#include "tests/gui/gui_fixture.h"

#include "core/capture/kuv_doc.h"
#include "core/device/analyzer_node.h"
#include "gui/device/welcome_dlg.h"
#include "core/link/analyzer_link.h"
#include "core/netmgmt/net_mgmt.h"
#include "core/capture/scan_run.h"
#include "gui/report/log_view.h"
#include "gui/report/report_commands.h"
#include "core/report/report_log.h"
#include "gui/shell/about_dlg.h"
#include "gui/shell/command_table.h"
#include "gui/shell/gui_doc.h"
#include "gui/shell/kuv_app.h"
#include "gui/shell/main_frame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

// Drives the application without a user: m_execDialog answers each modal dialog by its type and
// m_chooseText supplies the report's file name. One long slot starts the program on the simulator,
// uploads the network into the open document, saves that document as a capture and runs the check
// from the menu. The command-line program then checks the saved capture in a process of its own,
// and both texts must agree byte for byte. The steps depend on each other: the capture must be on
// disk before the second process starts, and the report log, which the upload also writes to, must
// be empty before the check.
class TestReportWithSimulator : public QObject {
    Q_OBJECT

    CTestEnvironment m_env;

private slots:
    void initTestCase() { qputenv("KUV_SIM", KUV_SIM_PATH); }

    void scanCheckAndCompareWithTheCommandLine()
    {
        // Start-up reads its settings from this file, so one left by an earlier run could change
        // what the dialogs offer.
        QFile::remove(m_env.ProfilePath());
        CKuvApp app;
        // The dialog handler holds a reference to this flag and reads it at each check: false for
        // the first run, which is compared with --no-states, true for the second.
        bool checkStates = false;
        app.m_execDialog = [&checkStates](QDialog& d) {
            if (auto* welcome = qobject_cast<CWelcomeDlg*>(&d)) {
                welcome->DeviceCombo()->setCurrentIndex(welcome->DeviceCombo()->findText("KUV simulator"));
                welcome->accept();
                return int(QDialog::Accepted);
            }
            if (qobject_cast<CAboutDlg*>(&d))
                return int(QDialog::Accepted);
            if (auto* check = qobject_cast<CConsistencyDlg*>(&d)) {
                check->CheckStates()->setChecked(checkStates);
                return int(QDialog::Accepted);
            }
            return int(QDialog::Rejected);
        };
        const QString reportFile = m_env.Path("report.txt");
        app.m_chooseText = [&reportFile](const QString&) { return reportFile; };
        CStartOptions options;
        options.profilePath = m_env.ProfilePath();
        options.showAbout = true;  // the About box identifies the analyzer
        QVERIFY(app.InitInstance(options));
        QVERIFY(app.IsSimulatorRun());
        CGuiDoc* doc = app.Documents().value(0);
        QVERIFY(doc);

        // The network-management requests of the link, as the CLI installs them.
        CAnalyzerLink* link = app.Context().GetLink();
        QVERIFY(link && link->IsConnected());
        CNetMgmt::InstallLocalRequest(*link, app.Context().Timers());
        analyzer_node::InstallPreparation(*link, app.Context());
        CScanRun scan(doc->Doc());
        QCOMPARE(scan.OnScanUpload(scan.GetControls()), CScanRun::ECommand::Started);
        QElapsedTimer timer;
        timer.start();
        CScanRun::ETick tick = CScanRun::ETick::Running;
        // The scan advances only through Tick(), so the test has to keep calling it. After 60
        // seconds the loop gives up with tick still at Running, and the check below then fails
        // with the scan's status text.
        while (tick != CScanRun::ETick::Finished && tick != CScanRun::ETick::Failed && timer.elapsed() < 60000)
            tick = scan.Tick();
        QVERIFY2(tick == CScanRun::ETick::Finished, scan.GetStatusText().c_str());
        OnScanDialogOk(doc->Doc());
        QVERIFY(doc->Doc().GetNodeList().GetCount() > 1);
        const QString capture = m_env.Path("demo.kuv");
        std::string error;
        QVERIFY2(doc->Doc().SaveFile(capture.toStdString(), error), error.c_str());

        // The upload wrote its own lines; the check's report starts afresh.
        app.Context().GetReportLog()->Clear();
        CMainFrame& frame = *app.MainFrame();
        QVERIFY(frame.QueryCommand(ECommandId::ConsistencyReport).enabled);
        frame.RouteCommand(ECommandId::ConsistencyReport);
        QVERIFY(qobject_cast<CLogView*>(frame.ActiveView()));
        frame.RouteCommand(ECommandId::PrintToTextfile);
        // Opened without QIODevice::Text, so the bytes stay as written and the checks below see
        // the \r\n line ends.
        QFile f(reportFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray saved = f.readAll();
        f.close();
        QVERIFY(saved.startsWith("--- Start Test ---\r\n"));
        QVERIFY(saved.endsWith("--- End of Test ---\r\n"));

        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Gives the second process a configuration folder inside the test's own directory, so that
        // the settings of the user who runs the test don't reach it.
        env.insert("XDG_CONFIG_HOME", m_env.Path("cli"));
        cli.setProcessEnvironment(env);
        cli.start(QUINTAR_CLI_PATH, {"check", capture, "--no-states"});
        QVERIFY(cli.waitForFinished(30000));
        QCOMPARE(cli.exitCode(), 1);  // the demo network has findings
        QCOMPARE(saved, cli.readAllStandardOutput());

        // With the node states the simulator's unconfigured nodes are reported too; runs
        // append to the report.
        frame.RouteCommand(ECommandId::ClearReport);
        checkStates = true;
        frame.RouteCommand(ECommandId::ConsistencyReport);
        const CReportLog& log = *app.Context().GetReportLog();
        const auto& lines = log.GetLines();
        QVERIFY(std::find(lines.begin(), lines.end(), "1Neuron-Status: APPL_UNCNFG") != lines.end());
        QCOMPARE(lines.back(), std::string("--- End of Test ---"));
        // A modified document asks before it closes; with the flag cleared there is nothing to
        // ask.
        app.Documents().value(0)->Doc().SetModifiedFlag(false);
    }
};

QTEST_MAIN(TestReportWithSimulator)
#include "test_gui_report_sim.moc"
