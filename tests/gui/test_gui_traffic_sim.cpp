// "Traffic against configuration" in the desktop application: the faults network's
// scenario recorded from kuv-sim with the command line, opened as one document with its
// nodes, checked from the Consistency Report command; the saved report equals quintar
// check --traffic, and the object browser shows the findings of a node and a variable.
// With QUINTAR_TRAFFIC_SHOTS=DIR the dialog, the report and the browser are saved there.

#include "tests/e2e/capture_sim_process.h"
#include "tests/e2e/traffic_scenario.h"
#include "tests/gui/gui_fixture.h"

#include "core/app/app_context.h"
#include "core/capture/kuv_doc.h"
#include "core/report/report_log.h"
#include "gui/browser/browser_frame.h"
#include "gui/browser/ob_browser_view.h"
#include "gui/browser/properties_view.h"
#include "gui/report/log_view.h"
#include "gui/report/report_commands.h"
#include "gui/shell/command_table.h"
#include "gui/shell/gui_doc.h"
#include "gui/shell/kuv_app.h"
#include "gui/shell/main_frame.h"

#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QProcess>
#include <QSpinBox>
#include <QTest>

// Takes one recorded scenario through the desktop program and the command line program and demands
// the same report from both. The single slot is a chain: the simulator feeds
// traffic_scenario::Run, the resulting node and capture files are merged into combined.kuv, the
// application opens that, and its saved report is the reference for the command line runs. Each
// stage needs the files or the open document of the one before, so the order is fixed.
// traffic_scenario::Findings() supplies the expected lines for the report and for the browser's
// node and variable properties.
class TestTrafficWithSimulator : public QObject {
    Q_OBJECT

    CTestEnvironment m_env;

    // Runs the command line program to its end and returns its standard output alone. On a timeout
    // the result is empty and *status stays as it was, so callers start it with a value that no
    // expected result has, such as -1. The settings folder is the one the scenario's own commands
    // use, apart from the user's.
    QByteArray Cli(const QStringList& args, int* status)
    {
        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", m_env.Path("cli"));
        cli.setProcessEnvironment(env);
        cli.start(QUINTAR_CLI_PATH, args);
        if (!cli.waitForFinished(60000))
            return {};
        *status = cli.exitCode();
        return cli.readAllStandardOutput();
    }

    // Saves a picture of a window when pictures are asked for.
    static void Shot(QWidget& widget, const char* name) { SaveShot(widget, "QUINTAR_TRAFFIC_SHOTS", name); }

    // Looks at direct children only and returns the first whose column 0 starts with prefix, so
    // text after a name does no harm. A null item gives null, which lets the caller check just the
    // result.
    static QTreeWidgetItem* Child(QTreeWidgetItem* item, const QString& prefix)
    {
        for (int i = 0; item && i < item->childCount(); ++i)
            if (item->child(i)->text(0).startsWith(prefix))
                return item->child(i);
        return nullptr;
    }

    // Collects the values of the rows labelled "Traffic:" in display order, one string per row. An
    // item without findings gives an empty list.
    static QStringList TrafficRows(CPropertiesView* props)
    {
        QStringList rows;
        for (int i = 0; i < props->topLevelItemCount(); ++i)
            if (props->topLevelItem(i)->text(0) == "Traffic:")
                rows << props->topLevelItem(i)->text(1);
        return rows;
    }

private slots:
    void reportAndBrowserShowTheScenariosFindings()
    {
        CCaptureSim sim;
        // Has to run before traffic_scenario::Run, which records from it; sim stays in scope until
        // the slot ends.
        QVERIFY(sim.Start({"--network", traffic_scenario::NetworkFile(), "--exit-after", "300"}));
        const std::string dir = m_env.Path("").toStdString();
        // Run takes a command prefix as text, so the settings folder is passed through env here,
        // where Cli sets it in the process environment.
        const std::string cli = "env XDG_CONFIG_HOME=" + m_env.Path("cli").toStdString() + " " QUINTAR_CLI_PATH;
        std::string why;
        QVERIFY2(traffic_scenario::Run(sim, cli, dir, why), why.c_str());
        const QString nodes = m_env.Path("nodes.kuv");
        const QString capture = m_env.Path("capture.kuv");

        // One document with the packets and the scanned nodes, as after a scan while recording.
        const QString combined = m_env.Path("combined.kuv");
        {
            // The inner block ends this context and document before the application opens the
            // file. doc refers to context, so context is declared first and destroyed last.
            CAppContext context;
            CKuvDoc doc(context);
            std::string error;
            QVERIFY2(doc.LoadFile(capture.toStdString(), error), error.c_str());
            // Follows LoadFile, so that the packets of the capture are joined by the nodes of the
            // other file; SaveFile then writes both.
            QVERIFY2(doc.UseNodesOfFile(nodes.toStdString(), error), error.c_str());
            QVERIFY2(doc.SaveFile(combined.toStdString(), error), error.c_str());
        }

        auto app = StartApp(m_env);
        QVERIFY(app);
        bool sawTraffic = false;
        int kinds = 0;
        // Set after StartApp has finished, because from here on a dialog other than the
        // consistency one is rejected.
        app->m_execDialog = [&](QDialog& d) {
            if (auto* check = qobject_cast<CConsistencyDlg*>(&d)) {
                // Assigned on each showing instead of only being set to true, so that the second
                // report at the end can turn it back to false.
                sawTraffic = check->Traffic() != nullptr;
                kinds = static_cast<int>(check->TrafficKinds().size());
                // Unticked to match the command lines below, which pass --traffic and no other
                // check option.
                check->CheckStates()->setChecked(false);
                if (check->Traffic())
                    Shot(*check, "guide-traffic-options.png");
                return int(QDialog::Accepted);
            }
            return int(QDialog::Rejected);
        };
        const QString reportFile = m_env.Path("report.txt");
        app->m_chooseText = [&reportFile](const QString&) { return reportFile; };

        CMainFrame& frame = *app->MainFrame();
        CGuiDoc* doc = app->OpenDocumentFile(combined);
        QVERIFY(doc);
        QCOMPARE(doc->Doc().GetPacketList().GetCount(), size_t(traffic_scenario::kPackets));
        // Lines logged while starting and opening would otherwise be in the saved text and break
        // the comparison byte for byte.
        app->Context().GetReportLog()->Clear();
        frame.RouteCommand(ECommandId::ConsistencyReport);
        QVERIFY(sawTraffic);
        // The number of traffic kinds the dialog offers; a kind added to the dialog changes it.
        QCOMPARE(kinds, 9);
        QVERIFY(qobject_cast<CLogView*>(frame.ActiveView()));
        if (!qEnvironmentVariable("QUINTAR_TRAFFIC_SHOTS").isEmpty()) {
            frame.resize(1300, 560);
            frame.show();
            Shot(frame, "guide-traffic-report.png");
        }
        // The file name comes from m_chooseText above, so no chooser opens.
        frame.RouteCommand(ECommandId::PrintToTextfile);
        QFile f(reportFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray saved = f.readAll();
        f.close();

        // The same bytes from the command line, on the combined file and on the two files.
        int status = -1;
        QCOMPARE(Cli({"check", combined, "--traffic"}, &status), saved);
        // Status 1 is the expected result here: the check ran and had findings to report.
        QCOMPARE(status, 1);
        // Capture and nodes given as separate files must lead to the same bytes as the merged
        // document.
        QCOMPARE(Cli({"check", capture, "--traffic", "--nodes", nodes}, &status), saved);
        // The line end is part of the search text, so a finding does not match when it is merely
        // the start of a longer line.
        for (const std::string& line : traffic_scenario::Findings())
            QVERIFY2(saved.contains(QByteArray::fromStdString(ReportSavedLine(line) + "\r\n")), line.c_str());

        // The object browser: the meter and its nvoPower carry the wrong length, the lamp
        // the lines that name it.
        QCOMPARE(frame.ActiveDocument(), doc);
        frame.RouteCommand(ECommandId::WindowBrowser);
        auto* browser = qobject_cast<CBrowserChildFrWnd*>(frame.ActiveView());
        QVERIFY(browser);
        CObBrowserView* tree = browser->Tree();
        QTreeWidgetItem* root = tree->topLevelItem(0);
        // Child sees only items already in the tree, so each level is expanded before it is
        // searched.
        tree->Expand(root);
        QTreeWidgetItem* meter = Child(root, "METER001");
        QVERIFY(meter);
        tree->MakeCurrent(meter);
        // The fifth finding without its first character, which the browser does not show. The
        // index depends on the order of traffic_scenario::Findings().
        const QString wrongLength = QString::fromStdString(traffic_scenario::Findings()[4].substr(1));
        QCOMPARE(TrafficRows(browser->Properties()), QStringList{wrongLength});
        tree->Expand(meter);
        QTreeWidgetItem* vars = meter->child(0);
        tree->Expand(vars);
        QTreeWidgetItem* power = Child(vars, "nvoPower");
        QVERIFY(power);
        tree->MakeCurrent(power);
        QCOMPARE(TrafficRows(browser->Properties()), QStringList{wrongLength});
        QTreeWidgetItem* lamp = Child(root, "LAMPACT1");
        QVERIFY(lamp);
        tree->MakeCurrent(lamp);
        QCOMPARE(TrafficRows(browser->Properties()).size(), 3);  // silent output, wrong length, lossy binding
        if (!qEnvironmentVariable("QUINTAR_TRAFFIC_SHOTS").isEmpty()) {
            browser->showMaximized();
            root->setExpanded(true);
            tree->setCurrentItem(lamp);
            // Lets the maximised window lay itself out and paint before the scroll position is set
            // and the picture taken.
            QTest::qWait(100);
            browser->Properties()->scrollToBottom();
            Shot(frame, "guide-traffic-browser.png");
        }
        // The counter-case: a node without findings must show none, so the rows belong to the
        // selected node and not to the whole report.
        QTreeWidgetItem* supervisor = Child(root, "SUPERVIS");
        QVERIFY(supervisor);
        tree->MakeCurrent(supervisor);
        QCOMPARE(TrafficRows(browser->Properties()), QStringList{});

        // Nodes without packets: no traffic choices.
        QVERIFY(app->OpenDocumentFile(nodes));
        // Acts on the nodes file just opened. sawTraffic is still true from the first report, so
        // false proves that the dialog came up again, this time without the traffic part.
        frame.RouteCommand(ECommandId::ConsistencyReport);
        QVERIFY(!sawTraffic);
        // The dialog handler would reject a question about unsaved changes, so no document is left
        // modified for the shutdown.
        for (CGuiDoc* d : app->Documents())
            d->Doc().SetModifiedFlag(false);
    }
};

QTEST_MAIN(TestTrafficWithSimulator)
#include "test_gui_traffic_sim.moc"
