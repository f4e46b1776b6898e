// A live session against the simulator, as a field engineer runs one: the link lost and
// reconnected while recording, names for packets captured before a scan, following new
// packets on and off, the trigger and analyzer-filter panes, the Level Analysis message.
//
// With QUINTAR_LIVE_SHOTS=DIR the main window is saved there with the link-loss message
// and "Not connected" pane, and with the trigger pane.

#include "tests/gui/gui_fixture.h"

#include "tests/e2e/sim_networks.h"

#include "core/capture/kuv_doc.h"
#include "core/filters/filt_def.h"
#include "core/capture/filter_doc.h"
#include "core/filters/lon_filter.h"
#include "core/link/analyzer_link.h"
#include "core/netmgmt/node_commands.h"
#include "core/netmgmt/node_db.h"
#include "core/packet/lon_packet.h"
#include "gui/interchange/interchange_commands.h"
#include "gui/netmgmt/node_info_dlg.h"
#include "gui/netmgmt/scan_dlg.h"
#include "gui/packets/kuv_view.h"
#include "gui/shell/child_frame.h"
#include "gui/shell/command_table.h"
#include "gui/shell/gui_doc.h"
#include "gui/shell/kuv_app.h"
#include "gui/shell/main_frame.h"
#include "gui/shell/sim_process.h"
#include "gui/stats/stats_view.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolBar>
#include <QTest>
#include <QTimer>

#include <deque>
#include <functional>
#include <set>

class TestGuiLiveWithSimulator : public QObject {
    Q_OBJECT

private:
    CTestEnvironment m_env;
    std::unique_ptr<CKuvApp> m_app;
    std::deque<std::function<int(QDialog&)>> m_steps;
    QStringList m_boxes;
    int m_update = 0;

    CMainFrame& Frame() { return *m_app->MainFrame(); }
    CKuvDoc& Doc() { return Frame().ActiveDocument()->Doc(); }
    CAnalyzerLink& Link() { return *m_app->Context().GetLink(); }

    // The window, with a message box drawn over it where it stands on the screen.
    static void Shot(QWidget& widget, const char* name, QWidget* over = nullptr)
    {
        SaveShot(widget, "QUINTAR_LIVE_SHOTS", name, over);
    }

    // The application on the simulator; quiet: the small network without traffic of its
    // own, else the demo network.
    void Start(bool quiet)
    {
        m_app = StartOnSimulator(m_env, quiet ? sim_networks::LiveNetwork() : "", [this](QDialog& d) {
            if (!m_steps.empty()) {
                auto step = std::move(m_steps.front());
                m_steps.pop_front();
                return step(d);
            }
            if (auto* box = qobject_cast<QMessageBox*>(&d)) {
                m_boxes << box->text();
                return static_cast<int>(QMessageBox::Ok);
            }
            return static_cast<int>(QDialog::Rejected);
        });
        QVERIFY(m_app);
        Frame().resize(1100, 640);
    }

    // "S" a Sensor update, "M" a Meter update.
    void Send(const QString& order) { SendUpdates(*m_app, order, &m_update); }

    void Trigger(ECommandId id)
    {
        Frame().UpdateCommandUI();
        QVERIFY2(Frame().Action(id)->isEnabled(), qPrintable(QString::number(CommandNumber(id))));
        Frame().Action(id)->trigger();
    }

    // Runs a command whose dialog the next step handles.
    void Run(ECommandId id, std::function<int(QDialog&)> step)
    {
        m_steps.push_back(std::move(step));
        Trigger(id);
        QVERIFY(m_steps.empty());
    }

    // Get all packets until the analyzer holds none.
    void FetchAll()
    {
        for (int i = 0; i < 50 && Link().GetStatus(true) && Link().GetStatusBlock().packetsInBuffer > 0; ++i) {
            Frame().UpdateCommandUI();
            Frame().Action(ECommandId::GetAll)->trigger();
        }
        Frame().UpdatePanes();
    }

    // An address filter on one source subnet, kept in the document.
    CLON_Filter* SourceFilter(CKuvDoc& doc, const char* name, int subnet)
    {
        std::unique_ptr<CLON_Filter> filter = CreateFilter(doc, CLON_Filter::kAddressFilter);
        filter->m_name = name;
        filter->m_sourceSubnet = subnet;
        return KeepNewFilter(doc, std::move(filter));
    }

private slots:
    void initTestCase() { qputenv("KUV_SIM", KUV_SIM_PATH); }

    void cleanup()
    {
        if (m_app)
            ForgetChanges(*m_app);
        m_steps.clear();
        m_boxes.clear();
        m_app.reset();
    }

    void linkLostWhileRecordingThenReconnected()
    {
        Start(false);
        CMainFrame& frame = Frame();
        Trigger(ECommandId::NewRecording);
        Trigger(ECommandId::AutoGet);
        QTRY_VERIFY_WITH_TIMEOUT(Doc().GetPacketList().GetCount() >= 5, 15000);
        QVERIFY(!frame.LinkPane()->isVisible());
        QVERIFY(!frame.Action(ECommandId::Reconnect)->isEnabled());

        // The simulator goes away under the running capture.
        QWidget* focused = QApplication::focusWidget();
        QProcess& sim = m_app->Simulator()->Process();
        sim.kill();
        QVERIFY(sim.waitForFinished(5000));
        QTRY_VERIFY_WITH_TIMEOUT(frame.LinkLossBox() && frame.LinkLossBox()->isVisible(), 5000);
        QMessageBox* box = frame.LinkLossBox();
        QVERIFY(box->windowModality() == Qt::NonModal);
        QVERIFY(box->testAttribute(Qt::WA_ShowWithoutActivating));
        // The offscreen platform activates every window it shows; a desktop honours the
        // attribute, and the operator's field keeps the focus.
        if (QGuiApplication::platformName() != "offscreen")
            QCOMPARE(QApplication::focusWidget(), focused);
        QVERIFY2(box->text().startsWith("The connection to the analyzer on the KUV simulator (/dev/"),
                 qPrintable(box->text()));
        QVERIFY2(box->text().contains(" was lost: "), qPrintable(box->text()));
        QVERIFY(frame.LinkPane()->isVisible());
        QCOMPARE(frame.LinkPane()->text(), QString("Not connected"));
        QVERIFY(m_boxes.isEmpty());  // nothing modal
        Shot(frame, "live-link-lost.png", box);

        // Told once: closed, it does not come back while the link stays lost.
        const size_t kept = Doc().GetPacketList().GetCount();
        box->close();
        QTest::qWait(2500);
        QVERIFY(!frame.LinkLossBox());
        QVERIFY(frame.LinkPane()->isVisible());
        QCOMPARE(Doc().GetPacketList().GetCount(), kept);
        frame.UpdateCommandUI();
        QVERIFY(frame.Action(ECommandId::Reconnect)->isEnabled());
        QVERIFY(!frame.Action(ECommandId::NewRecording)->isEnabled());
        QVERIFY(frame.Action(ECommandId::AutoGet)->isChecked());

        // Reconnect: a new simulator, recording again, Auto Get goes on.
        Trigger(ECommandId::Reconnect);
        QTRY_VERIFY2_WITH_TIMEOUT(frame.statusBar()->currentMessage().startsWith("Connected again"),
                                  qPrintable(frame.statusBar()->currentMessage()), 10000);
        QVERIFY(Link().IsConnected());
        QVERIFY(Link().IsRecording());
        QVERIFY(m_app->Simulator()->IsRunning());
        QVERIFY(!frame.LinkPane()->isVisible());
        QVERIFY2(frame.statusBar()->currentMessage().startsWith("Connected again to the KUV simulator"),
                 qPrintable(frame.statusBar()->currentMessage()));
        frame.UpdateCommandUI();
        QVERIFY(!frame.Action(ECommandId::Reconnect)->isEnabled());
        QVERIFY(frame.Action(ECommandId::AutoGet)->isChecked());
        QTRY_VERIFY_WITH_TIMEOUT(Doc().GetPacketList().GetCount() >= kept + 3, 15000);

        // Nothing fetched was lost: what was kept plus what the new simulator recorded.
        Trigger(ECommandId::AutoGet);
        Trigger(ECommandId::StopRecording);
        FetchAll();
        const long recorded = SimCounter(*m_app, "frames recorded");
        QVERIFY(recorded > 0);
        QCOMPARE(Doc().GetPacketList().GetCount(), kept + static_cast<size_t>(recorded));
        QVERIFY(!frame.LinkLossBox());
    }

    void packetsCapturedBeforeAScanGetNames()
    {
        Start(true);
        Trigger(ECommandId::NewRecording);
        Send("SMSSM");
        QTRY_VERIFY_WITH_TIMEOUT((FetchAll(), Doc().GetPacketList().GetCount() >= 5), 5000);
        const SPacketLookups lookups = Doc().GetPacketLookups();
        for (const auto& packet : Doc().GetPacketList())
            QVERIFY(!packet->FindNode(kWhichSource, lookups.nodes));  // no nodes known yet
        CMyChildWnd* statsFrame = ShowStatisticsWindow(Frame());
        QVERIFY(statsFrame);
        auto* stats = qobject_cast<CStatsView*>(statsFrame->widget());
        QVERIFY(stats);
        QVERIFY(Frame().ShowWindowOfKind(EWindowKind::Packets));

        // The scan uploads Sensor, Meter and Display.
        Run(ECommandId::ScanNetwork, [](QDialog& d) {
            auto* dlg = qobject_cast<CScanDlg*>(&d);
            if (!dlg)
                return static_cast<int>(QDialog::Rejected);
            dlg->ScanButton()->click();
            QTimer::singleShot(30000, dlg, &QDialog::reject);
            return dlg->exec();
        });
        QVERIFY(Doc().GetNodeList().GetCount() >= 3);
        Send("S");
        FetchAll();

        // Every packet from a node, old and new, finds it now: what a packet kept is what
        // a fresh lookup finds. (The analyzer's own node 1/123 is no node of the list.)
        std::vector<const CNeuron*> kept;
        int fromNodes = 0, named = 0;
        for (const auto& packet : Doc().GetPacketList()) {
            kept.push_back(packet->FindNode(kWhichSource, lookups.nodes));
            const int subnet = packet->GetSubnet(kWhichSource), node = packet->GetNode(kWhichSource);
            if ((subnet == 1 && (node == 5 || node == 8)) || (subnet == 2 && node == 3)) {
                ++fromNodes;
                named += kept.back() != nullptr;
            }
        }
        QVERIFY(fromNodes >= 6);
        QCOMPARE(named, fromNodes);
        Doc().ResetNodeCaches();
        size_t i = 0;
        for (const auto& packet : Doc().GetPacketList())
            QCOMPARE(packet->FindNode(kWhichSource, lookups.nodes), kept[i++]);

        // The statistics count each sender once: no row of a bare address beside the row
        // that names it.
        QStringList rows, namedAddresses;
        for (const SStatsCount& row : stats->Stats().BySource()) {
            const QString name = QString::fromStdString(row.name);
            rows << name;
            const qsizetype open = name.lastIndexOf(" (");
            if (open > 0 && name.endsWith(')'))
                namedAddresses << name.mid(open + 2, name.size() - open - 3);
        }
        QVERIFY2(namedAddresses.size() >= 2, qPrintable(rows.join(" | ")));
        for (const QString& address : namedAddresses)
            QVERIFY2(!rows.contains(address), qPrintable(rows.join(" | ")));
    }

    void followingNewPacketsOnAndOff()
    {
        Start(true);
        Trigger(ECommandId::NewRecording);
        Trigger(ECommandId::AutoGet);
        CKuvView* view = PacketView(*Frame().ActiveDocument());
        QVERIFY(view);
        QAction* follow = Frame().Action(ECommandId::FollowPackets);
        Frame().UpdateCommandUI();
        QVERIFY(follow->isChecked());
        QVERIFY(Frame().AnalyzerBar()->actions().contains(follow));
        Send("SSSSSS");
        QTRY_COMPARE_WITH_TIMEOUT(view->SelectedIndex(), 5, 5000);

        // A click on an older packet stops following: new packets leave it selected.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(40, view->RowHeight() + 4));
        QCOMPARE(view->SelectedIndex(), 1);
        Frame().UpdateCommandUI();
        QVERIFY(!follow->isChecked());
        const int scrolled = view->verticalScrollBar()->value();
        Send("MMMM");
        QTRY_COMPARE_WITH_TIMEOUT(static_cast<int>(Doc().GetPacketList().GetCount()), 10, 5000);
        QTest::qWait(1200);
        QCOMPARE(view->SelectedIndex(), 1);
        QCOMPARE(view->verticalScrollBar()->value(), scrolled);
        QCOMPARE(view->Rows(), 10);

        // End follows again.
        QTest::keyClick(view, Qt::Key_End);
        QCOMPARE(view->SelectedIndex(), 9);
        Frame().UpdateCommandUI();
        QVERIFY(follow->isChecked());
        Send("SS");
        QTRY_COMPARE_WITH_TIMEOUT(view->SelectedIndex(), 11, 5000);

        // The toggle itself.
        Trigger(ECommandId::FollowPackets);
        QVERIFY(!view->IsFollowing());
        Trigger(ECommandId::FollowPackets);
        QVERIFY(view->IsFollowing());
        Trigger(ECommandId::AutoGet);
    }

    void triggerAndAnalyzerFilterPanes()
    {
        Start(true);
        CMainFrame& frame = Frame();
        CGuiDoc* first = frame.ActiveDocument();
        CKuvDoc& doc = first->Doc();
        QVERIFY(!frame.TriggerPane()->isVisible());
        QVERIFY(!frame.AnalyzerFiltersPane()->isVisible());

        // Show Sensor's frames; trigger on the second of Meter's, which Show does not keep.
        CFiltDef* show = doc.GetFilterSet().AddGroupEntry(&doc, SourceFilter(doc, "from Sensor", 1));
        CFiltDef* trigger = doc.GetFilterSet().AddGroupEntry(&doc, SourceFilter(doc, "from Meter", 2));
        trigger->SetAction(CFiltDef::kTrigger);
        QVERIFY(show->IsShow());
        doc.SetOccurrenceCount(2);
        doc.SetPostTriggerCount(1);
        Trigger(ECommandId::ActivateFilters);
        frame.UpdatePanes();
        QCOMPARE(frame.AnalyzerFiltersPane()->text(), QString("Analyzer filters: Untitled"));
        QVERIFY(!frame.TriggerPane()->isVisible());  // not recording

        Trigger(ECommandId::NewRecording);
        QTRY_COMPARE_WITH_TIMEOUT(frame.TriggerPane()->text(), QString("Trigger armed (occurrence 2)"), 3000);
        QVERIFY(frame.TriggerPane()->isVisible());
        Send("SM");
        QTest::qWait(1200);
        QCOMPARE(frame.TriggerPane()->text(), QString("Trigger armed (occurrence 2)"));
        Send("SMS");  // the second M is the trigger frame, the S after it the post-trigger packet
        QTRY_VERIFY_WITH_TIMEOUT(!Link().IsRecording(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(frame.TriggerPane()->text(), QString("Triggered at packet 3"), 3000);
        FetchAll();
        Shot(frame, "live-trigger.png");
        QString kept;
        for (const auto& packet : doc.GetPacketList())
            kept +=
                QString(packet->GetSubnet(kWhichSource) == 1 ? "S" : "M") + ((packet->GetMarks() & 0x02) ? "*" : "");
        QCOMPARE(kept, QString("SSM*S"));
        frame.UpdatePanes();
        QCOMPARE(frame.TriggerPane()->text(), QString("Triggered at packet 3"));
        frame.UpdateCommandUI();
        QVERIFY(frame.Action(ECommandId::ShowTrigger)->isEnabled());

        // Another document sees whose table the analyzer holds, and may deactivate it.
        Trigger(ECommandId::FileNew);
        CGuiDoc* second = frame.ActiveDocument();
        QVERIFY(second && second != first);
        frame.UpdatePanes();
        QCOMPARE(frame.AnalyzerFiltersPane()->text(), QString("Analyzer filters: Untitled (another document)"));
        frame.UpdateCommandUI();
        QVERIFY(!frame.Action(ECommandId::ActivateFilters)->isEnabled());
        QVERIFY(frame.Action(ECommandId::DeactivateFilters)->isEnabled());
        Trigger(ECommandId::DeactivateFilters);
        frame.UpdatePanes();
        QVERIFY(!frame.AnalyzerFiltersPane()->isVisible());
        QVERIFY(!frame.TriggerPane()->isVisible());  // no table, no trigger
        QVERIFY(Link().GetStatus(true));
        QCOMPARE(Link().GetStatusBlock().filters, uint8_t(0));

        // A group without a trigger entry: the pane stays empty while recording.
        CKuvDoc& other = second->Doc();
        other.GetFilterSet().AddGroupEntry(&other, SourceFilter(other, "from Sensor", 1));
        Trigger(ECommandId::ActivateFilters);
        Trigger(ECommandId::NewRecording);
        QTest::qWait(1200);
        QVERIFY(!frame.TriggerPane()->isVisible());
        QCOMPARE(frame.AnalyzerFiltersPane()->text(), QString("Analyzer filters: Untitled"));

        // Level Analysis while recording says what to do.
        std::uint8_t identity[14] = {0x04, 0, 0, 0, 0, 0x05, 'S'};
        other.GetNodeList().AddNeuron(identity);
        other.SetCurrentNode(other.GetNodeList().GetAt(0));
        QStringList status;
        Run(ECommandId::NodeInfo, [&status](QDialog& d) {
            auto* dlg = qobject_cast<CNodeInfoDlg*>(&d);
            if (!dlg)
                return static_cast<int>(QDialog::Rejected);
            const int level = static_cast<int>(ENodeCommand::LevelAnalysis);
            dlg->CommandCombo()->setCurrentIndex(level);
            emit dlg->CommandCombo()->activated(level);
            for (int i = 0; i < dlg->StatusList()->count(); ++i)
                status << dlg->StatusList()->item(i)->text();
            return static_cast<int>(QDialog::Accepted);
        });
        QCOMPARE(status, (QStringList{"Analyzer is recording", "Stop the recording first"}));
        Trigger(ECommandId::StopRecording);
    }
};

QTEST_MAIN(TestGuiLiveWithSimulator)
#include "test_gui_live_e2e.moc"
