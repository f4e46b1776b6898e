// A scan of the simulator's demo network from the Scan dialog, in the application as
// scripts/run starts it (the built-in simulator, no network file): the node list holds what
// quintar scan finds on the same network, uploaded alike, the router and the two nodes
// behind it on the second channel included.
// With QUINTAR_SCAN_SHOTS=DIR the packet window during the upload, recording the scan's
// traffic, and the node list are saved there (guide-scan-progress.png, guide-nodes.png).

#include "tests/e2e/capture_sim_process.h"
#include "tests/e2e/cli_process.h"
#include "tests/gui/gui_fixture.h"

#include "core/app/app_context.h"
#include "core/capture/kuv_doc.h"
#include "core/netmgmt/node_db.h"
#include "gui/netmgmt/scan_dlg.h"
#include "gui/shell/command_table.h"
#include "gui/shell/gui_doc.h"
#include "gui/shell/kuv_app.h"
#include "gui/shell/main_frame.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

namespace {

// Neuron ID and upload state of every node, sorted.
QStringList Nodes(const CNeuronList& nodes)
{
    QStringList out;
    for (int i = 0; i < nodes.GetCount(); ++i)
        out << QString::fromStdString(nodes.GetAt(i)->GetNeuronIdText()) + " " +
                   QString::number(nodes.GetAt(i)->GetUploadState());
    out.sort();
    return out;
}

}  // namespace

class TestScanWithSimulator : public QObject {
    Q_OBJECT

    CTestEnvironment m_env;

    static void Shot(QWidget& widget, const QString& name, QWidget* over = nullptr)
    {
        SaveShot(widget, "QUINTAR_SCAN_SHOTS", name, over);
    }

private slots:
    void demoNetworkFromTheScanDialog()
    {
        // What the command line finds on the demo network.
        CCaptureSim sim;
        QVERIFY(sim.Start({"--exit-after", "200"}));
        const std::string dir = m_env.Path("").toStdString();
        const SCliRun run = RunQuintar({"scan", "--port", sim.Path(), "-o", dir + "cli.kuv"}, dir, 0, 120);
        QVERIFY2(run.status == 0, run.err.c_str());
        sim.Stop();
        QStringList expected;
        {
            CAppContext context;
            CKuvDoc doc(context);
            std::string error;
            QVERIFY2(doc.LoadFile(dir + "cli.kuv", error), error.c_str());
            expected = Nodes(doc.GetNodeList());
        }
        for (const char* behindTheRouter : {"0500112233FE 255", "0412345678B5 255", "0412345678D6 255"})
            QVERIFY2(expected.contains(behindTheRouter), behindTheRouter);

        CMainFrame* frame = nullptr;
        QStringList history;
        int result = -1;
        auto app = StartOnSimulator(m_env, "", [&](QDialog& d) {
            if (qobject_cast<QMessageBox*>(&d))
                return static_cast<int>(QMessageBox::Ok);
            auto* dlg = qobject_cast<CScanDlg*>(&d);
            if (!dlg)
                return static_cast<int>(QDialog::Rejected);
            // The window with the dialog over it, once the upload is under way.
            bool shot = false;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, dlg, [&] {
                if (!shot && dlg->StatusEdit()->text().startsWith("Loading: Node   4")) {
                    shot = true;
                    Shot(*frame, "guide-scan-progress.png", dlg);
                }
            });
            poll.start(20);
            dlg->ScanButton()->click();
            QTimer::singleShot(100000, dlg, &QDialog::reject);
            result = dlg->exec();
            history = dlg->StatusHistory();
            return result;
        });
        QVERIFY(app);
        frame = app->MainFrame();
        frame->resize(1360, 850);
        // Recording while it scans, so that the packet window shows the scan's traffic.
        for (ECommandId id : {ECommandId::NewRecording, ECommandId::AutoGet}) {
            frame->UpdateCommandUI();
            QVERIFY(frame->Action(id)->isEnabled());
            frame->Action(id)->trigger();
        }
        frame->RouteCommand(ECommandId::ScanNetwork);
        QCOMPARE(result, static_cast<int>(QDialog::Accepted));
        QCOMPARE(history.last(), QString("OK"));
        CGuiDoc* doc = frame->ActiveDocument();
        QVERIFY(doc);
        QCOMPARE(Nodes(doc->Doc().GetNodeList()), expected);
        // the status bar sums the run up as quintar scan does
        QString summary;
        for (const QString& line : QString::fromStdString(run.out).split('\n'))
            if (line.contains(" uploaded, "))
                summary = line;
        QVERIFY2(summary.startsWith(QString::number(expected.size()) + " nodes, "), qPrintable(summary));
        QCOMPARE(frame->statusBar()->currentMessage(), summary);

        frame->Action(ECommandId::AutoGet)->trigger();
        frame->RouteCommand(ECommandId::WindowNodes);
        Shot(*frame, "guide-nodes.png");
        doc->Doc().SetModifiedFlag(false);
    }
};

QTEST_MAIN(TestScanWithSimulator)
#include "test_gui_scan_sim.moc"
