// The commands that wait for the analyzer in an event loop of their own keep the window
// live behind a running fetch batch: against the simulator's line model at 115200 baud
// with Auto Get running, a timer of the test keeps firing and a second window keeps
// repainting while Activate and Deactivate Filters, the analyzer node dialog and
// Options' Test connection talk to the analyzer, and their results are as before; a
// document closed meanwhile closes once the command has returned.

#include "tests/gui/gui_fixture.h"
#include "tests/gui/window_probes.h"

#include "core/capture/kuv_doc.h"
#include "core/capture/filter_doc.h"
#include "core/link/analyzer_link.h"
#include "gui/device/connect_opt_dlg.h"
#include "gui/netmgmt/analyzer_node_dlg.h"
#include "gui/shell/about_dlg.h"
#include "gui/shell/child_frame.h"
#include "gui/shell/command_table.h"
#include "gui/shell/gui_doc.h"
#include "gui/shell/kuv_app.h"
#include "gui/shell/link_jobs.h"
#include "gui/shell/main_frame.h"
#include "gui/shell/options_dlg.h"
#include "gui/shell/qt_profile.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <functional>

class TestGuiLinkDialogs : public QObject {
    Q_OBJECT

private:
    CTestEnvironment m_env;
    std::unique_ptr<CKuvApp> m_app;
    std::function<int(QDialog&)> m_onDialog;

    CMainFrame& Frame() { return *m_app->MainFrame(); }
    CKuvDoc& Doc() { return Frame().ActiveDocument()->Doc(); }
    // through the gate: the link thread is idle when the test talks to the link itself
    CAnalyzerLink* Link() { return m_app->Context().GetLink(); }

    // Auto Get off, its last batch in, the recording stopped.
    void StopAutoGet()
    {
        Frame().RouteCommand(ECommandId::AutoGet);
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->IsFetching(), 30000);
        Frame().RouteCommand(ECommandId::StopRecording);
        QTRY_VERIFY_WITH_TIMEOUT(!Link()->IsRecording(), 30000);
    }

    size_t Fetched() { return Doc().GetPacketList().GetCount() + Doc().GetDroppedRecords(); }

private slots:
    void initTestCase()
    {
        m_app = StartOnLineModel(m_env, KUV_SIM_PATH, 500, [this](QDialog& d) {
            if (qobject_cast<QMessageBox*>(&d))
                return static_cast<int>(QMessageBox::Ok);
            return m_onDialog ? m_onDialog(d) : static_cast<int>(QDialog::Rejected);
        });
        QVERIFY(m_app);
    }

    void cleanupTestCase()
    {
        if (m_app)
            for (CGuiDoc* doc : m_app->Documents())
                doc->Doc().SetModifiedFlag(false);
        m_app.reset();
    }

    // Activate and Deactivate Filters while a batch is being fetched: the command does not
    // wait for the batch, the analyzer holds the table after, and the pane says so.
    void filterCommandsDuringAutoGetKeepTheWindowLive()
    {
        CKuvDoc& doc = Doc();
        CLON_Filter* any = KeepNewFilter(doc, CreateFilter(doc, CLON_Filter::kAddressFilter));
        doc.GetFilterSet().AddGroupEntry(&doc, any);
        m_app->StartRecordingWithAutoFetch();
        QTRY_VERIFY_WITH_TIMEOUT(m_app->LinkJobs()->IsThreadBusy(), 10000);
        double lag = 0;
        int paints = 0;
        int least = 0;
        for (ECommandId id : {ECommandId::ActivateFilters, ECommandId::DeactivateFilters}) {
            const bool activate = id == ECommandId::ActivateFilters;
            QTRY_VERIFY_WITH_TIMEOUT(m_app->LinkJobs()->IsThreadBusy(), 10000);
            {
                CLagProbe probe;
                CPaintCounter other;
                Frame().UpdateCommandUI();
                QVERIFY(Frame().Action(id)->isEnabled());
                Frame().RouteCommand(id);
                QCOMPARE(doc.IsFiltersActive(), activate);
                QTRY_COMPARE_WITH_TIMEOUT(m_app->Context().GetAnalyzerFilters().held, activate, 30000);
                lag = std::max(lag, probe.MaxLagMs());
                paints += other.Paints();
                least += other.LeastPaints();
            }
            Frame().UpdatePanes();
            QCOMPARE(Frame().AnalyzerFiltersPane()->text(),
                     activate ? QString::fromStdString("Analyzer filters: " + doc.GetTitle()) : QString());
            // what the analyzer says of its table (the gate waits for the batch)
            QVERIFY(Link()->GetStatus(true));
            QCOMPARE(Link()->GetStatusBlock().filters != 0, activate);
        }
        QVERIFY2(lag < kLagBoundMs, qPrintable(QString::number(lag)));
        QVERIFY2(paints >= least, qPrintable(QString("%1 of %2").arg(paints).arg(least)));
        qInfo("filters during Auto Get: longest lag %.0f ms, %d repaints", lag, paints);

        // A second document closed while its Activate waits behind a batch closes once
        // the command has returned; the analyzer's table stays named by its title.
        Frame().RouteCommand(ECommandId::FileNew);
        CGuiDoc* second = Frame().ActiveDocument();
        QVERIFY(second && &second->Doc() != &doc);
        CKuvDoc& other = second->Doc();
        other.GetFilterSet().AddGroupEntry(&other,
                                           KeepNewFilter(other, CreateFilter(other, CLON_Filter::kAddressFilter)));
        other.SetModifiedFlag(false);
        const std::string title = other.GetTitle();
        const int documents = m_app->Documents().size();
        QTRY_VERIFY_WITH_TIMEOUT(m_app->LinkJobs()->IsThreadBusy(), 10000);
        bool waitedOpen = false;
        QTimer::singleShot(20, [&] {
            waitedOpen = m_app->LinkJobs()->IsWaiting();
            second->Frames().first()->close();
        });
        Frame().RouteCommand(ECommandId::ActivateFilters);
        QVERIFY(waitedOpen);
        QTRY_COMPARE_WITH_TIMEOUT(m_app->Documents().size(), documents - 1, 10000);
        Frame().UpdatePanes();
        QCOMPARE(Frame().AnalyzerFiltersPane()->text(),
                 QString::fromStdString("Analyzer filters: " + title + " (closed)"));

        StopAutoGet();
        doc.GetFilterSet().RemoveAll();
    }

    // The analyzer node dialog reads its rows and Set writes them behind a running batch:
    // the window stays live, Set takes no second Set nor a close while it waits, and the
    // node holds what was set.
    void analyzerNodeDialogDuringAutoGetKeepsTheWindowLive()
    {
        CTransactionTimers& timers = m_app->Context().Timers();
        const CTransactionTimers timersBefore = timers;
        m_app->StartRecordingWithAutoFetch();
        double lag = 0;
        int paints = 0;
        int least = 0;
        const auto behindABatch = [&](const std::function<void()>& step) {
            QTRY_VERIFY_WITH_TIMEOUT(m_app->LinkJobs()->IsThreadBusy(), 10000);
            CLagProbe probe;
            CPaintCounter other;
            step();
            lag = std::max(lag, probe.MaxLagMs());
            paints += other.Paints();
            least += other.LeastPaints();
        };
        std::unique_ptr<CAnalyzerNodeDlg> dlg;
        behindABatch([&] { dlg = std::make_unique<CAnalyzerNodeDlg>(Doc(), true, m_app->MainFrame()); });
        const std::array<uint8_t, 6> id = m_app->LinkJobs()->State().ownNeuronId;
        QCOMPARE(dlg->NeuronIdLabel()->text(),
                 QString(QByteArray(reinterpret_cast<const char*>(id.data()), 6).toHex().toUpper()));
        const CDomainRow row0 = dlg->Params().Row(0);
        QCOMPARE(dlg->SubnetEdit(0)->text(), QString::number(row0.subnet));
        QVERIFY(row0.subnet > 0 && row0.node > 0);

        // The analyzer's node moves to the next node number of its subnet.
        dlg->show();
        dlg->NodeEdit(0)->setText(QString::number(row0.node + 1));
        dlg->RetryEdit()->setText("5");
        bool busyMeanwhile = false;
        QTimer::singleShot(50, dlg.get(), [&] {
            busyMeanwhile = dlg->IsBusy() && !dlg->isEnabled();
            dlg->OnSet();
            dlg->reject();
        });
        behindABatch([&] { dlg->OnSet(); });
        QVERIFY(busyMeanwhile);
        QCOMPARE(dlg->result(), static_cast<int>(QDialog::Accepted));
        QCOMPARE(static_cast<int>(timers.retry), 5);

        // What the node holds now; then its own node number again.
        CAnalyzerNodeDlg again(Doc(), false);
        QCOMPARE(again.SubnetEdit(0)->text(), QString::number(row0.subnet));
        QCOMPARE(again.NodeEdit(0)->text(), QString::number(row0.node + 1));
        QCOMPARE(again.DomainCombo(0)->currentText(), QString::fromStdString(row0.text));
        again.NodeEdit(0)->setText(QString::number(row0.node));
        again.OnSet();
        QCOMPARE(again.result(), static_cast<int>(QDialog::Accepted));
        timers = timersBefore;
        CAnalyzerNodeDlg restored(Doc(), false);
        QCOMPARE(restored.NodeEdit(0)->text(), QString::number(row0.node));

        QVERIFY2(lag < kLagBoundMs, qPrintable(QString::number(lag)));
        QVERIFY2(paints >= least, qPrintable(QString("%1 of %2").arg(paints).arg(least)));
        qInfo("analyzer node dialog during Auto Get: longest lag %.0f ms, %d repaints", lag, paints);
        StopAutoGet();
    }

    // Options' Test connection reopens the port behind a running batch, and OK after a
    // change of port reopens it again: the window stays live, the About box names the
    // analyzer as before, and the recording goes on.
    void optionsReopenDuringAutoGetKeepsTheWindowLive()
    {
        QString before;
        m_onDialog = [&](QDialog& d) {
            if (auto* about = qobject_cast<CAboutDlg*>(&d))
                before = about->FirmwareText();
            return static_cast<int>(QDialog::Accepted);
        };
        Frame().RouteCommand(ECommandId::AppAbout);
        QVERIFY(!before.isEmpty());

        m_app->StartRecordingWithAutoFetch();
        QString after;
        double lag = -1;
        int paints = 0;
        int least = 0;
        m_onDialog = [&](QDialog& d) {
            if (auto* about = qobject_cast<CAboutDlg*>(&d)) {
                after = about->FirmwareText();
                return static_cast<int>(QDialog::Accepted);
            }
            auto* options = qobject_cast<COptionsDlg*>(&d);
            if (!options || !options->ConnectionPage())
                return static_cast<int>(QDialog::Rejected);
            options->show();
            options->Tree()->setCurrentItem(options->Tree()->topLevelItem(1));
            [&] { QTRY_VERIFY_WITH_TIMEOUT(m_app->LinkJobs()->IsThreadBusy(), 10000); }();
            CLagProbe probe;
            CPaintCounter other;
            QTest::mouseClick(options->ConnectionPage()->findChild<QPushButton*>("testConnection"), Qt::LeftButton);
            lag = probe.MaxLagMs();
            paints = other.Paints();
            least = other.LeastPaints();
            options->reject();
            return options->result();
        };
        Frame().RouteCommand(ECommandId::Options);
        m_onDialog = nullptr;
        QCOMPARE(after, before);
        QVERIFY2(lag >= 0 && lag < kLagBoundMs, qPrintable(QString::number(lag)));
        QVERIFY2(paints >= least, qPrintable(QString("%1 of %2").arg(paints).arg(least)));
        qInfo("Test connection during Auto Get: longest lag %.0f ms, %d repaints", lag, paints);
        // the recording goes on after the reopen: packets keep coming
        const size_t fetched = Fetched();
        QTRY_VERIFY_WITH_TIMEOUT(Fetched() > fetched, 20000);
        StopAutoGet();
    }
};

QTEST_MAIN(TestGuiLinkDialogs)
#include "test_gui_link_dialogs_e2e.moc"
