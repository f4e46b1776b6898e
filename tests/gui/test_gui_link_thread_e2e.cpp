// The window stays live while the application talks to the analyzer: against the
// simulator's line model at 115200 baud with more traffic than the line can fetch, a
// timer of the test keeps firing and a second window keeps repainting while Auto Get
// runs and while a scan runs; Cancel of a long fetch keeps what arrived, and every
// record the simulator handed out is in the document.

#include "tests/gui/gui_fixture.h"
#include "tests/gui/window_probes.h"

#include "core/app/command_registry.h"
#include "core/capture/kuv_doc.h"
#include "core/link/analyzer_link.h"
#include "core/netmgmt/node_db.h"
#include "core/capture/find_criteria.h"
#include "gui/find/packet_commands.h"
#include "gui/packets/kuv_view.h"
#include "gui/report/report_commands.h"
#include "core/report/report_log.h"
#include "gui/netmgmt/scan_dlg.h"
#include "gui/shell/command_table.h"
#include "gui/shell/gui_doc.h"
#include "gui/shell/kuv_app.h"
#include "gui/shell/link_jobs.h"
#include "gui/shell/main_frame.h"
#include "gui/shell/qt_profile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <functional>

class TestGuiLinkThread : public QObject {
    Q_OBJECT

private:
    CTestEnvironment m_env;
    std::unique_ptr<CKuvApp> m_app;
    std::function<int(QDialog&)> m_onDialog;
    std::function<void(QMessageBox&)> m_onBox;  // sees each message box before it is answered

    CMainFrame& Frame() { return *m_app->MainFrame(); }
    CKuvDoc& Doc() { return Frame().ActiveDocument()->Doc(); }
    CKuvView* View() { return PacketView(*Frame().ActiveDocument()); }
    // through the gate: the link thread is idle when the test talks to the link itself
    CAnalyzerLink* Link() { return m_app->Context().GetLink(); }

    qlonglong Counter(const QString& name) { return SimCounter(*m_app, name); }

    size_t Fetched() { return Doc().GetPacketList().GetCount() + Doc().GetDroppedRecords(); }

    // A new recording until more than moreThan packets wait (however fast the machine),
    // then stopped; false when they never came or the recording did not stop.
    bool RecordAndStop(int moreThan)
    {
        Frame().RouteCommand(ECommandId::NewRecording);
        const bool filled = QTest::qWaitFor(
            [&] { return Link()->GetStatus(true) && Link()->GetStatusBlock().packetsInBuffer > moreThan; }, 60000);
        Frame().RouteCommand(ECommandId::StopRecording);
        return filled && !Link()->IsRecording();
    }

    // Find criteria no packet of the demo network meets: Get until Find runs to the end.
    void FindNothing()
    {
        FindCriteria& criteria = PacketFindCriteria(*View());
        criteria = FindCriteria();
        criteria.m_findSourceSubnet = true;
        criteria.m_sourceSubnet = 250;
    }

    // Get all until the analyzer holds no packet.
    void FetchTheRest()
    {
        for (int i = 0; i < 20 && Link()->GetStatus(true) && Link()->GetStatusBlock().packetsInBuffer > 0; ++i)
            Frame().RouteCommand(ECommandId::GetAll);
    }

private slots:
    void initTestCase()
    {
        m_app = StartOnLineModel(m_env, KUV_SIM_PATH, 500, [this](QDialog& d) {
            if (auto* box = qobject_cast<QMessageBox*>(&d)) {
                if (m_onBox)
                    m_onBox(*box);
                return static_cast<int>(QMessageBox::Ok);
            }
            return m_onDialog ? m_onDialog(d) : static_cast<int>(QDialog::Rejected);
        });
        QVERIFY(m_app);
    }

    void cleanupTestCase()
    {
        if (m_app)
            ForgetChanges(*m_app);
        m_app.reset();
    }

    void autoGetKeepsTheWindowLive()
    {
        CLagProbe probe;
        CPaintCounter other;
        m_app->StartRecordingWithAutoFetch();
        // long enough for a few whole batches; on a loaded machine they may take longer
        QTest::qWait(5000);
        QTRY_VERIFY2_WITH_TIMEOUT(Fetched() > 300, qPrintable(QString::number(Fetched())), 60000);
        QVERIFY2(probe.MaxLagMs() < kLagBoundMs, qPrintable(QString::number(probe.MaxLagMs())));
        QVERIFY2(probe.Ticks() > 100, qPrintable(QString::number(probe.Ticks())));
        QVERIFY2(other.Paints() > 20, qPrintable(QString::number(other.Paints())));
        qInfo("Auto Get: longest lag %.0f ms, %d repaints, %zu packets", probe.MaxLagMs(), other.Paints(), Fetched());

        // Auto Get off and the recording stopped: the last batch comes in.
        Frame().RouteCommand(ECommandId::AutoGet);
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->IsFetching(), 30000);
        Frame().UpdateCommandUI();
        QVERIFY(Frame().Action(ECommandId::StopRecording)->isEnabled());
        Frame().RouteCommand(ECommandId::StopRecording);
        QVERIFY(!Link()->IsRecording());
    }

    void cancelOfALongFetchKeepsWhatArrived()
    {
        // a buffer of several batches, the recording stopped
        QVERIFY(RecordAndStop(800));
        const size_t before = Fetched();
        QVERIFY(Link()->GetStatus(true));
        const size_t waiting = Link()->GetStatusBlock().packetsInBuffer;
        CCancelFetchProgress cancel(Frame());
        Frame().RouteCommand(ECommandId::GetAll);
        QVERIFY(cancel.Cancelled());
        const size_t kept = Fetched() - before;
        QVERIFY2(kept > 0 && kept < waiting, qPrintable(QString("%1 of %2").arg(kept).arg(waiting)));
        QCOMPARE(Doc().GetLastFetchEnd(), EFetchEnd::Cancelled);

        // The rest, then the document holds every record the simulator handed out.
        FetchTheRest();
        QCOMPARE(Link()->GetStatusBlock().packetsInBuffer, uint16_t(0));
        QCOMPARE(qlonglong(Fetched()), Counter("records fetched"));
    }

    void getUntilFindKeepsTheWindowLiveAndCancelKeepsWhatArrived()
    {
        // a buffer of packets, the recording stopped
        QVERIFY(RecordAndStop(1500));
        QVERIFY(Link()->GetStatus(true));
        const size_t waiting = Link()->GetStatusBlock().packetsInBuffer;
        const size_t before = Fetched();

        // nothing to find: the fetch runs until Cancel
        FindNothing();
        Frame().UpdateCommandUI();
        QVERIFY(Frame().Action(ECommandId::GetUntilFind)->isEnabled());
        CLagProbe probe;
        CPaintCounter other;
        CCancelFetchProgress cancel(Frame());
        Frame().RouteCommand(ECommandId::GetUntilFind);
        QVERIFY(cancel.Cancelled());
        QVERIFY2(probe.MaxLagMs() < kLagBoundMs, qPrintable(QString::number(probe.MaxLagMs())));
        QVERIFY2(probe.Ticks() > 50, qPrintable(QString::number(probe.Ticks())));
        QVERIFY2(other.Paints() > 10, qPrintable(QString::number(other.Paints())));
        const size_t kept = Fetched() - before;
        QVERIFY2(kept > 0 && kept < waiting, qPrintable(QString("%1 of %2").arg(kept).arg(waiting)));
        // the rest is still in the analyzer
        QVERIFY(Link()->GetStatus(true));
        QCOMPARE(size_t(Link()->GetStatusBlock().packetsInBuffer), waiting - kept);
        qInfo("Get until Find: longest lag %.0f ms, %d repaints, %zu of %zu packets", probe.MaxLagMs(), other.Paints(),
              kept, waiting);

        // the packet view's fetch past its end, then the rest: the document holds every
        // record the simulator handed out
        CKuvView* view = View();
        view->SelectPacket(int(Doc().GetPacketList().GetCount()) - 1);
        const size_t count = Doc().GetPacketList().GetCount();
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Down);
        QTRY_VERIFY(!m_app->IsFetching());
        QCOMPARE(Doc().GetPacketList().GetCount(), count + 1);
        FetchTheRest();
        QCOMPARE(Link()->GetStatusBlock().packetsInBuffer, uint16_t(0));
        QCOMPARE(qlonglong(Fetched()), Counter("records fetched"));
    }

    // Closing the document while Get until Find runs waits for the packet on its way and
    // takes it in: the document held every record the simulator handed out when it closed.
    void closingDuringGetUntilFindLosesNothing()
    {
        QVERIFY(RecordAndStop(600));
        FindNothing();
        Frame().UpdateCommandUI();
        QVERIFY(Frame().Action(ECommandId::GetUntilFind)->isEnabled());
        qlonglong held = -1;
        size_t waiting = 0;
        m_onBox = [&](QMessageBox& box) {
            if (box.objectName() == "saveModified") {
                held = qlonglong(Fetched());
                waiting = Link()->GetStatusBlock().packetsInBuffer;
            }
        };
        QTimer::singleShot(1500, this, [this] { Frame().RouteCommand(ECommandId::FileClose); });
        Frame().RouteCommand(ECommandId::GetUntilFind);
        m_onBox = nullptr;
        QVERIFY(held > 0);
        QVERIFY(waiting > 0);  // closed before the end
        QCOMPARE(held, Counter("records fetched"));
        QVERIFY(!Frame().ActiveDocument());
        Frame().RouteCommand(ECommandId::FileNew);
        QVERIFY(Frame().ActiveDocument());
    }

    void scanKeepsTheWindowLive()
    {
        Doc().GetScanOptions().loadUnknownOnly = false;
        double lag = -1;
        int paints = 0;
        int result = -1;
        m_onDialog = [&](QDialog& d) {
            auto* dlg = qobject_cast<CScanDlg*>(&d);
            if (!dlg)
                return static_cast<int>(QDialog::Rejected);
            CLagProbe probe;
            CPaintCounter other;
            dlg->ScanButton()->click();
            QTimer::singleShot(120000, dlg, &QDialog::reject);
            result = dlg->exec();
            lag = probe.MaxLagMs();
            paints = other.Paints();
            return result;
        };
        Frame().RouteCommand(ECommandId::ScanNetwork);
        m_onDialog = nullptr;
        QCOMPARE(result, static_cast<int>(QDialog::Accepted));
        QVERIFY(Doc().GetNodeList().GetCount() > 0);
        int uploaded = 0;
        for (int i = 0; i < Doc().GetNodeList().GetCount(); ++i)
            uploaded += Doc().GetNodeList().GetAt(i)->GetUploadState() == 255;
        QVERIFY(uploaded > 0);
        QVERIFY2(lag >= 0 && lag < kLagBoundMs, qPrintable(QString::number(lag)));
        QVERIFY2(paints > 20, qPrintable(QString::number(paints)));
        qInfo("scan: longest lag %.0f ms, %d repaints", lag, paints);
    }

    // The Consistency Report's Query Status requests run on the link thread: a node that
    // does not answer keeps the window waiting for nothing.
    void consistencyReportKeepsTheWindowLive()
    {
        QVERIFY(Doc().GetNodeList().GetCount() > 1);
        SimControl(*m_app, "mute 0");
        CReportLog* log = m_app->Context().GetReportLog();
        const size_t before = log->GetLines().size();
        m_onDialog = [](QDialog& d) {
            return static_cast<int>(qobject_cast<CConsistencyDlg*>(&d) ? QDialog::Accepted : QDialog::Rejected);
        };
        CLagProbe probe;
        CPaintCounter other;
        Frame().RouteCommand(ECommandId::ConsistencyReport);
        m_onDialog = nullptr;
        SimControl(*m_app, "unmute 0");
        const std::vector<std::string> lines(log->GetLines().begin() + long(before), log->GetLines().end());
        QVERIFY(lines.size() > 2);
        QCOMPARE(lines.front(), std::string("--- Start Test ---"));
        QCOMPARE(lines.back(), std::string("--- End of Test ---"));
        QVERIFY(std::count(lines.begin(), lines.end(), "1Query_Status failed") >= 1);
        QVERIFY2(probe.MaxLagMs() < kLagBoundMs, qPrintable(QString::number(probe.MaxLagMs())));
        QVERIFY2(probe.Ticks() > 50, qPrintable(QString::number(probe.Ticks())));
        QVERIFY2(other.Paints() > 10, qPrintable(QString::number(other.Paints())));
        qInfo("consistency report: longest lag %.0f ms, %d repaints, %zu lines", probe.MaxLagMs(), other.Paints(),
              lines.size());
    }

    // With the status older than the link's cache, the enabling rules ask for it on the
    // link thread: evaluating them does not wait, and the commands settle as before.
    void enablingRulesAskForAnExpiredStatusOnTheLinkThread()
    {
        Frame().Timer().stop();
        Frame().RouteCommand(ECommandId::WindowPackets);
        PacketFindCriteria(*PacketView(*Frame().ActiveDocument())).m_findCrcError = true;
        Frame().RouteCommand(ECommandId::NewRecording);
        QTRY_VERIFY_WITH_TIMEOUT(Link()->GetStatus(true) && Link()->GetStatusBlock().packetsInBuffer > 0, 10000);
        QTest::qWait(1000);  // longer than the cache of 800 ms
        QVERIFY(!m_app->LinkJobs()->IsBusy());
        Frame().UpdateCommandUI();
        // the status request went to the link thread
        QVERIFY(m_app->LinkJobs()->IsBusy());
        QTRY_VERIFY(!m_app->LinkJobs()->IsBusy());
        for (ECommandId id : {ECommandId::Get100, ECommandId::GetAll, ECommandId::GetUntilFind})
            QVERIFY2(Frame().Action(id)->isEnabled(), CommandName(id));
        Frame().RouteCommand(ECommandId::StopRecording);
        Frame().Timer().start();
    }

#ifdef FAKE_LDV_DIR
    // Last: a new application on a network interface whose driver never completes a
    // read, so that the start-up's request for the analyzer node's Neuron ID waits for
    // its whole deadline. The window is up and live meanwhile.
    void startUpAgainstASlowLinkKeepsTheWindowLive()
    {
        cleanupTestCase();
        QVERIFY(QDir().mkpath(m_env.Path("lonworks")));
        {
            QFile devices(m_env.Path("lonworks/devices.ini"));
            QVERIFY(devices.open(QIODevice::WriteOnly));
            devices.write("[LON1]\ndevice name=LON1\n");
        }
        qputenv("LDV_LIBRARY_PATH", FAKE_LDV_DIR "/fake_ldv");
        QElapsedTimer clock;
        clock.start();
        m_app = StartApp(m_env, "LON1");
        QVERIFY(m_app);
        const qint64 started = clock.elapsed();
        // the window is up; the connection is made on the link thread
        QVERIFY(Frame().isVisible());
        QVERIFY(m_app->IsConnecting());
        QCOMPARE(Frame().statusBar()->currentMessage(), QString("Connecting to LON1 ..."));
        CLagProbe probe;
        CPaintCounter other;
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->IsConnecting(), 30000);
        const qint64 connecting = clock.elapsed() - started;
        qunsetenv("LDV_LIBRARY_PATH");
        QVERIFY2(connecting > 500, qPrintable(QString::number(connecting)));
        QVERIFY2(probe.MaxLagMs() < kLagBoundMs, qPrintable(QString::number(probe.MaxLagMs())));
        QVERIFY2(probe.Ticks() > 40, qPrintable(QString::number(probe.Ticks())));
        QVERIFY2(other.Paints() > 8, qPrintable(QString::number(other.Paints())));
        QCOMPARE(Frame().statusBar()->currentMessage(), QString("Ready"));
        qInfo("start-up: InitInstance %lld ms, connection %lld ms, longest lag %.0f ms", started, connecting,
              probe.MaxLagMs());
        // as before: the interface is open, the analyzer node's Neuron ID is not known
        QVERIFY(Link()->IsConnected());
        QCOMPARE(Link()->GetOwnNeuronIdText(), std::string("000000000000"));
    }
#endif
};

QTEST_MAIN(TestGuiLinkThread)
#include "test_gui_link_thread_e2e.moc"
